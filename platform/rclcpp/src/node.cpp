#include "rclcpp/node.hpp"

#include <algorithm>
#include <utility>

#include "names.hpp"
#include "node_impl.hpp"
#include "process_state.hpp"

namespace rclcpp {
namespace {

std::string type_reason(const std::string& name, ParameterType declared, ParameterType given) {
  return "Wrong parameter type, parameter {" + name + "} is of type {" + to_string(declared) +
         "}, setting it to {" + to_string(given) + "} is not allowed.";
}

}  // namespace

Node::Node(const std::string& node_name, const NodeOptions& options)
    : Node(node_name, "", options) {}

Node::Node(const std::string& node_name, const std::string& namespace_, const NodeOptions& options)
    : impl_(std::make_unique<Impl>()) {
  const detail::Arguments global = detail::process_state().arguments();
  const detail::Arguments local = detail::parse_arguments(options.arguments());
  const detail::Arguments empty;
  const detail::Arguments& inherited = options.use_global_arguments() ? global : empty;

  detail::validate_node_name(node_name);
  const std::string given_namespace = detail::absolute_namespace(namespace_);
  detail::validate_namespace(given_namespace);

  impl_->name = local.node_name.value_or(inherited.node_name.value_or(node_name));
  impl_->namespace_ =
      local.node_namespace.value_or(inherited.node_namespace.value_or(given_namespace));
  detail::validate_node_name(impl_->name);
  detail::validate_namespace(impl_->namespace_);
  impl_->fully_qualified_name = detail::fully_qualified_name_of(impl_->name, impl_->namespace_);
  impl_->logger_name = detail::logger_name_of(impl_->name, impl_->namespace_);

  impl_->name_remaps = local.name_remaps;
  impl_->name_remaps.insert(impl_->name_remaps.end(), inherited.name_remaps.begin(),
                            inherited.name_remaps.end());
  for (const auto* args : {&inherited, &local}) {
    for (const auto& rule : args->parameter_rules) {
      if (detail::node_pattern_matches(rule.node_pattern, impl_->fully_qualified_name)) {
        impl_->parameter_rules.push_back(rule);
      }
    }
  }
  impl_->queue = std::make_shared<detail::CallbackQueue>(detail::process_state().waker());
  impl_->parameter_services =
      detail::start_parameter_services(*this, impl_->fully_qualified_name, impl_->queue);
}

Node::~Node() = default;

const char* Node::get_name() const {
  return impl_->name.c_str();
}
const char* Node::get_namespace() const {
  return impl_->namespace_.c_str();
}
const char* Node::get_fully_qualified_name() const {
  return impl_->fully_qualified_name.c_str();
}
Logger Node::get_logger() const {
  return rclcpp::get_logger(impl_->logger_name);
}

const ParameterValue& Node::declare_parameter(
    const std::string& name, const ParameterValue& default_value,
    const rcl_interfaces::msg::ParameterDescriptor& parameter_descriptor, bool ignore_override) {
  if (name.empty()) {
    throw exceptions::InvalidParametersException("parameter name must not be empty");
  }
  ParameterValue value = default_value;
  if (!ignore_override) {
    for (const auto& rule : impl_->parameter_rules) {
      if (rule.name == name) value = rule.value;
    }
  }
  Impl::Declared declared{value, parameter_descriptor};
  declared.descriptor.name = name;
  if (!declared.descriptor.dynamic_typing) {
    const ParameterType type =
        default_value.get_type() == PARAMETER_NOT_SET ? value.get_type() : default_value.get_type();
    if (value.get_type() != type) {
      throw exceptions::InvalidParameterTypeException(name,
                                                      type_reason(name, type, value.get_type()));
    }
    declared.descriptor.type = type;
  }
  std::lock_guard<std::mutex> lock(impl_->parameters_mutex);
  auto [it, inserted] = impl_->parameters.emplace(name, std::move(declared));
  if (!inserted) {
    throw exceptions::ParameterAlreadyDeclaredException("parameter '" + name +
                                                        "' has already been declared");
  }
  return it->second.value;
}

bool Node::has_parameter(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->parameters_mutex);
  return impl_->parameters.count(name) > 0;
}

Parameter Node::get_parameter(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->parameters_mutex);
  auto it = impl_->parameters.find(name);
  if (it == impl_->parameters.end()) {
    throw exceptions::ParameterNotDeclaredException(name);
  }
  return Parameter(name, it->second.value);
}

rcl_interfaces::msg::SetParametersResult Node::set_parameter(const Parameter& parameter) {
  const std::string& name = parameter.get_name();
  rcl_interfaces::msg::SetParametersResult result;
  std::lock_guard<std::mutex> lock(impl_->parameters_mutex);
  auto it = impl_->parameters.find(name);
  if (it == impl_->parameters.end()) {
    throw exceptions::ParameterNotDeclaredException("parameter '" + name +
                                                    "' cannot be set because it was not declared");
  }
  const auto& descriptor = it->second.descriptor;
  if (descriptor.read_only) {
    result.reason = "Trying to set a read-only parameter: " + name;
  } else if (!descriptor.dynamic_typing && parameter.get_type() != descriptor.type) {
    result.reason =
        type_reason(name, static_cast<ParameterType>(descriptor.type), parameter.get_type());
  } else {
    result.successful = true;
    for (const auto& registered : impl_->on_set_callbacks) {
      const auto handle = registered.lock();
      if (handle && result.successful) result = handle->callback({parameter});
    }
    if (result.successful) it->second.value = parameter.get_parameter_value();
  }
  return result;
}

Node::OnSetParametersCallbackHandle::SharedPtr Node::add_on_set_parameters_callback(
    OnSetParametersCallbackType callback) {
  auto handle = std::make_shared<OnSetParametersCallbackHandle>();
  handle->callback = std::move(callback);
  std::lock_guard<std::mutex> lock(impl_->parameters_mutex);
  auto& callbacks = impl_->on_set_callbacks;
  callbacks.erase(std::remove_if(callbacks.begin(), callbacks.end(),
                                 [](const auto& registered) { return registered.expired(); }),
                  callbacks.end());
  impl_->on_set_callbacks.insert(impl_->on_set_callbacks.begin(), handle);
  return handle;
}

std::vector<rcl_interfaces::msg::SetParametersResult> Node::set_parameters(
    const std::vector<Parameter>& parameters) {
  std::vector<rcl_interfaces::msg::SetParametersResult> results;
  for (const auto& parameter : parameters) {
    results.push_back(set_parameter(parameter));
  }
  return results;
}

std::string Node::resolve_service_name(const std::string& name) const {
  return detail::resolve_service_name(name, impl_->name, impl_->namespace_, impl_->name_remaps);
}

std::shared_ptr<detail::CallbackQueue> Node::callback_queue() const {
  return impl_->queue;
}

}  // namespace rclcpp

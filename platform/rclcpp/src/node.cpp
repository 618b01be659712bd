#include "rclcpp/node.hpp"

#include <cmath>
#include <limits>

#include "names.hpp"
#include "node_impl.hpp"
#include "process_state.hpp"

namespace rclcpp {
namespace {

// rclcpp tells a type refusal from the others by this start of its reason.
constexpr char kWrongType[] = "Wrong parameter type";

std::string type_reason(const std::string& name, ParameterType declared, ParameterType given) {
  return std::string(kWrongType) + ", parameter {" + name + "} is of type {" + to_string(declared) +
         "}, setting it to {" + to_string(given) + "} is not allowed.";
}

std::string range_reason(const std::string& name, const char* range_type) {
  return "Parameter {" + name + "} doesn't comply with " + range_type + " range.";
}

// Equal within 100 units in the last place, as rclcpp compares a value with a range's ends.
bool nearly_equal(double x, double y) {
  return std::abs(x - y) <= std::numeric_limits<double>::epsilon() * std::abs(x + y) * 100.0;
}

bool in_range(const rcl_interfaces::msg::IntegerRange& range, int64_t value) {
  if (value == range.from_value || value == range.to_value) return true;
  if (value < range.from_value || value > range.to_value) return false;
  return range.step == 0 || static_cast<uint64_t>(value - range.from_value) % range.step == 0;
}

bool in_range(const rcl_interfaces::msg::FloatingPointRange& range, double value) {
  if (nearly_equal(value, range.from_value) || nearly_equal(value, range.to_value)) return true;
  if (value < range.from_value || value > range.to_value) return false;
  if (range.step == 0.0) return true;
  const double steps = std::round((value - range.from_value) / range.step);
  return nearly_equal(value, range.from_value + steps * range.step);
}

// The descriptor's type and range, as rclcpp checks them before any callback.
rcl_interfaces::msg::SetParametersResult check_against(
    const rcl_interfaces::msg::ParameterDescriptor& descriptor, const ParameterValue& value) {
  rcl_interfaces::msg::SetParametersResult result;
  const auto declared = static_cast<ParameterType>(descriptor.type);
  if (!descriptor.dynamic_typing && value.get_type() != declared) {
    result.reason = type_reason(descriptor.name, declared, value.get_type());
  } else if (!descriptor.integer_range.empty() && value.get_type() == PARAMETER_INTEGER &&
             !in_range(descriptor.integer_range[0], value.get<PARAMETER_INTEGER>())) {
    result.reason = range_reason(descriptor.name, "integer");
  } else if (!descriptor.floating_point_range.empty() && value.get_type() == PARAMETER_DOUBLE &&
             !in_range(descriptor.floating_point_range[0], value.get<PARAMETER_DOUBLE>())) {
    result.reason = range_reason(descriptor.name, "floating point");
  } else {
    result.successful = true;
  }
  return result;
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
    declared.descriptor.type =
        default_value.get_type() == PARAMETER_NOT_SET ? value.get_type() : default_value.get_type();
  }
  std::lock_guard<std::recursive_mutex> lock(impl_->parameters_mutex);
  if (impl_->parameters.count(name) > 0) {
    throw exceptions::ParameterAlreadyDeclaredException("parameter '" + name +
                                                        "' has already been declared");
  }
  const auto result = admit(declared.descriptor, Parameter(name, value));
  if (!result.successful) {
    if (result.reason.rfind(kWrongType, 0) == 0) {
      throw exceptions::InvalidParameterTypeException(name, result.reason);
    }
    throw exceptions::InvalidParameterValueException("parameter '" + name +
                                                     "' could not be set: " + result.reason);
  }
  return impl_->parameters.emplace(name, std::move(declared)).first->second.value;
}

bool Node::has_parameter(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(impl_->parameters_mutex);
  return impl_->parameters.count(name) > 0;
}

Parameter Node::get_parameter(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(impl_->parameters_mutex);
  return Parameter(name, impl_->declared(name).value);
}

rcl_interfaces::msg::ParameterDescriptor Node::describe_parameter(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(impl_->parameters_mutex);
  return impl_->declared(name).descriptor;
}

rcl_interfaces::msg::SetParametersResult Node::set_parameter(const Parameter& parameter) {
  const std::string& name = parameter.get_name();
  std::lock_guard<std::recursive_mutex> lock(impl_->parameters_mutex);
  auto it = impl_->parameters.find(name);
  if (it == impl_->parameters.end()) {
    throw exceptions::ParameterNotDeclaredException("parameter '" + name +
                                                    "' cannot be set because it was not declared");
  }
  rcl_interfaces::msg::SetParametersResult result;
  if (it->second.descriptor.read_only) {
    result.reason = "parameter '" + name + "' cannot be set because it is read-only";
    return result;
  }
  result = admit(it->second.descriptor, parameter);
  if (result.successful) it->second.value = parameter.get_parameter_value();
  return result;
}

std::vector<rcl_interfaces::msg::SetParametersResult> Node::set_parameters(
    const std::vector<Parameter>& parameters) {
  std::vector<rcl_interfaces::msg::SetParametersResult> results;
  for (const auto& parameter : parameters) {
    results.push_back(set_parameter(parameter));
  }
  return results;
}

Node::OnSetParametersCallbackHandle::SharedPtr Node::add_on_set_parameters_callback(
    OnSetParametersCallbackType callback) {
  auto handle = std::make_shared<OnSetParametersCallbackHandle>();
  handle->callback = std::move(callback);
  std::lock_guard<std::recursive_mutex> lock(impl_->parameters_mutex);
  impl_->on_set_callbacks.insert(impl_->on_set_callbacks.begin(), handle);
  return handle;
}

// With the parameters' lock held.
rcl_interfaces::msg::SetParametersResult Node::admit(
    const rcl_interfaces::msg::ParameterDescriptor& descriptor, const Parameter& parameter) {
  auto result = check_against(descriptor, parameter.get_parameter_value());
  auto& callbacks = impl_->on_set_callbacks;
  for (auto it = callbacks.begin(); result.successful && it != callbacks.end();) {
    if (auto handle = it->lock()) {
      result = handle->callback({parameter});
      ++it;
    } else {
      it = callbacks.erase(it);
    }
  }
  return result;
}

std::string Node::resolve_service_name(const std::string& name) const {
  return detail::resolve_service_name(name, impl_->name, impl_->namespace_, impl_->name_remaps);
}

// Topic names follow the rules of service names; only the error says which kind it was.
std::string Node::resolve_topic_name(const std::string& name) const {
  try {
    return resolve_service_name(name);
  } catch (const exceptions::InvalidServiceNameError& error) {
    throw exceptions::InvalidTopicNameError(error.name_value.c_str(), error.error_msg.c_str(),
                                            error.invalid_index);
  }
}

std::shared_ptr<detail::CallbackQueue> Node::callback_queue() const {
  return impl_->queue;
}

}  // namespace rclcpp

#ifndef RCLCPP__NODE_HPP_
#define RCLCPP__NODE_HPP_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rcl_interfaces/msg/parameter_descriptor.hpp"
#include "rcl_interfaces/msg/set_parameters_result.hpp"
#include "rclcpp/callback_group.hpp"
#include "rclcpp/client.hpp"
#include "rclcpp/exceptions.hpp"
#include "rclcpp/logger.hpp"
#include "rclcpp/node_interfaces/node_parameters_interface.hpp"
#include "rclcpp/node_options.hpp"
#include "rclcpp/parameter.hpp"
#include "rclcpp/parameter_value.hpp"
#include "rclcpp/publisher.hpp"
#include "rclcpp/qos.hpp"
#include "rclcpp/service.hpp"
#include "rclcpp/subscription.hpp"

namespace rclcpp {

class Executor;

// A ROS node: its name after remapping, its parameters and its services and clients. Its
// callbacks (service requests, client responses, parameter requests of other processes) run
// one at a time on the executor spinning it.
class Node : public std::enable_shared_from_this<Node> {
public:
  using SharedPtr = std::shared_ptr<Node>;
  using WeakPtr = std::weak_ptr<Node>;
  using OnSetParametersCallbackHandle = node_interfaces::OnSetParametersCallbackHandle;
  using OnSetParametersCallbackType = OnSetParametersCallbackHandle::OnSetParametersCallbackType;

  // InvalidNodeNameError, InvalidNamespaceError for names that ROS 2 refuses; RCLError when
  // rclcpp::init() has not run.
  explicit Node(const std::string& node_name, const NodeOptions& options = NodeOptions());
  Node(const std::string& node_name, const std::string& namespace_,
       const NodeOptions& options = NodeOptions());
  virtual ~Node();

  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const char* get_name() const;
  const char* get_namespace() const;
  const char* get_fully_qualified_name() const;
  Logger get_logger() const;

  // The override from the command line or a parameters file replaces the default unless
  // ignore_override; an override of another type than the default's throws
  // InvalidParameterTypeException unless the descriptor allows dynamic typing, a value outside
  // the descriptor's range or refused by an on-set callback InvalidParameterValueException
  // (and nothing is declared).
  const ParameterValue& declare_parameter(
      const std::string& name, const ParameterValue& default_value,
      const rcl_interfaces::msg::ParameterDescriptor& parameter_descriptor =
          rcl_interfaces::msg::ParameterDescriptor(),
      bool ignore_override = false);

  template <typename ParameterT>
  auto declare_parameter(const std::string& name, const ParameterT& default_value,
                         const rcl_interfaces::msg::ParameterDescriptor& parameter_descriptor =
                             rcl_interfaces::msg::ParameterDescriptor(),
                         bool ignore_override = false) {
    try {
      return declare_parameter(name, ParameterValue(default_value), parameter_descriptor,
                               ignore_override)
          .template get<ParameterT>();
    } catch (const ParameterTypeException& ex) {
      throw exceptions::InvalidParameterTypeException(name, ex.what());
    }
  }

  bool has_parameter(const std::string& name) const;
  // ParameterNotDeclaredException for a name never declared (also for the two below).
  Parameter get_parameter(const std::string& name) const;
  rcl_interfaces::msg::ParameterDescriptor describe_parameter(const std::string& name) const;
  // Refused, with rclcpp's reason, when the parameter is read-only, the value of another type
  // or outside the range, or an on-set callback refuses it.
  rcl_interfaces::msg::SetParametersResult set_parameter(const Parameter& parameter);
  std::vector<rcl_interfaces::msg::SetParametersResult> set_parameters(
      const std::vector<Parameter>& parameters);

  // Runs before each value is set (declarations included) once it has passed the descriptor's
  // checks, the last added first, until one refuses; kept while the handle is.
  OnSetParametersCallbackHandle::SharedPtr add_on_set_parameters_callback(
      OnSetParametersCallbackType callback);

  // InvalidServiceNameError for a name that ROS 2 refuses. The callback's signature picks
  // whether it answers on return or later (see Service). The profile's history bounds the
  // requests kept for the executor; the group is the node's default one whatever is given.
  template <typename ServiceT, typename CallbackT>
  typename Service<ServiceT>::SharedPtr create_service(const std::string& service_name,
                                                       CallbackT&& callback,
                                                       const QoS& qos = ServicesQoS(),
                                                       CallbackGroup::SharedPtr group = nullptr) {
    (void)group;
    auto service = std::make_shared<Service<ServiceT>>(
        callback_queue(), resolve_service_name(service_name), std::forward<CallbackT>(callback),
        detail::held_samples(qos));
    service->bind_self(service);
    return service;
  }

  // The profile's history bounds the answers kept for the executor.
  template <typename ServiceT>
  typename Client<ServiceT>::SharedPtr create_client(const std::string& service_name,
                                                     const QoS& qos = ServicesQoS(),
                                                     CallbackGroup::SharedPtr group = nullptr) {
    (void)group;
    return std::make_shared<Client<ServiceT>>(callback_queue(), resolve_service_name(service_name),
                                              detail::held_samples(qos));
  }

  // InvalidTopicNameError for a name that ROS 2 refuses.
  template <typename MessageT>
  typename Publisher<MessageT>::SharedPtr create_publisher(const std::string& topic_name,
                                                           const QoS& qos) {
    return std::make_shared<Publisher<MessageT>>(resolve_topic_name(topic_name), qos);
  }

  // The callback runs on the executor spinning this node (see Subscription).
  template <typename MessageT, typename CallbackT>
  typename Subscription<MessageT>::SharedPtr create_subscription(const std::string& topic_name,
                                                                 const QoS& qos,
                                                                 CallbackT&& callback) {
    return std::make_shared<Subscription<MessageT>>(
        callback_queue(), resolve_topic_name(topic_name), qos, std::forward<CallbackT>(callback));
  }

private:
  friend class Executor;
  struct Impl;

  // The descriptor's checks, then the on-set callbacks.
  rcl_interfaces::msg::SetParametersResult admit(
      const rcl_interfaces::msg::ParameterDescriptor& descriptor, const Parameter& parameter);
  std::string resolve_service_name(const std::string& name) const;
  std::string resolve_topic_name(const std::string& name) const;
  std::shared_ptr<detail::CallbackQueue> callback_queue() const;

  std::unique_ptr<Impl> impl_;
};

}  // namespace rclcpp

#endif  // RCLCPP__NODE_HPP_

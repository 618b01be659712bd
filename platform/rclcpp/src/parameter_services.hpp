#ifndef RCLCPP_STANDIN__PARAMETER_SERVICES_HPP_
#define RCLCPP_STANDIN__PARAMETER_SERVICES_HPP_

#include <memory>
#include <string>

#include "rclcpp/detail/service_transport.hpp"
#include "rclcpp/node.hpp"

namespace rclcpp {
namespace detail {

struct ParameterServices {
  std::unique_ptr<ServiceServer> get;
  std::unique_ptr<ServiceServer> set;
};

// Offers <node>/get_parameters and <node>/set_parameters to other processes; their requests
// run on the node's executor like any service of the node.
ParameterServices start_parameter_services(Node& node, const std::string& fully_qualified_name,
                                           std::shared_ptr<CallbackQueue> queue);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__PARAMETER_SERVICES_HPP_

#ifndef RCLCPP_STANDIN__PARAMETER_WIRE_HPP_
#define RCLCPP_STANDIN__PARAMETER_WIRE_HPP_

#include "rclcpp/parameter_value.hpp"
#include "wire.hpp"

// The node's parameter services, as other processes reach them:
//   <node>/get_parameters  request: name; reply: the value (type not set when undeclared).
//   <node>/set_parameters  request: name, value; reply: successful flag, reason.
namespace rclcpp {
namespace detail {

constexpr const char* kGetParametersType = "rclcpp_standin/srv/GetParameter";
constexpr const char* kSetParametersType = "rclcpp_standin/srv/SetParameter";

void write_parameter_value(WireWriter& out, const ParameterValue& value);
ParameterValue read_parameter_value(WireReader& in);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__PARAMETER_WIRE_HPP_

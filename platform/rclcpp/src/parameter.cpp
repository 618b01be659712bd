#include "rclcpp/parameter.hpp"

namespace rclcpp {

Parameter::Parameter(const std::string& name) : name_(name) {}
Parameter::Parameter(const std::string& name, const ParameterValue& value)
    : name_(name), value_(value) {}

}  // namespace rclcpp

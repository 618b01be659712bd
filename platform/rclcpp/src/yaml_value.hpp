#ifndef RCLCPP_STANDIN__YAML_VALUE_HPP_
#define RCLCPP_STANDIN__YAML_VALUE_HPP_

#include <yaml-cpp/yaml.h>

#include <string>

#include "rclcpp/parameter_value.hpp"

namespace rclcpp {
namespace detail {

// A YAML scalar or sequence as a parameter value, typed as ROS 2 types it: bools
// (true/false/yes/no/on/off in the usual cases), integers, doubles, and strings for quoted or
// other text; sequences of one such type give arrays. std::invalid_argument otherwise.
ParameterValue parameter_value_from_yaml(const YAML::Node& node);

// The same for a value written as text on a command line.
ParameterValue parameter_value_from_text(const std::string& text);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__YAML_VALUE_HPP_

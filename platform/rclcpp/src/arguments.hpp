#ifndef RCLCPP_STANDIN__ARGUMENTS_HPP_
#define RCLCPP_STANDIN__ARGUMENTS_HPP_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp/parameter_value.hpp"

namespace rclcpp {
namespace detail {

// One parameter value for the nodes whose fully qualified name matches node_pattern
// ("/**" for every node; "*" stands for one name token, "**" for any number).
struct ParameterRule {
  std::string node_pattern;
  std::string name;
  ParameterValue value;
};

// What the ROS arguments of a command line ask for.
struct Arguments {
  std::optional<std::string> node_name;
  std::optional<std::string> node_namespace;
  std::vector<std::pair<std::string, std::string>> name_remaps;
  std::vector<ParameterRule> parameter_rules;  // in command line order, later ones win
  std::optional<int> default_log_level;
  std::vector<std::pair<std::string, int>> logger_levels;
};

// Reads the "--ros-args ... [--]" sections; everything outside them is left alone. Throws
// RCLInvalidROSArgsError for a malformed rule, UnknownROSArgsError for arguments that are not
// ROS arguments, RCLError for a parameters file that cannot be read.
Arguments parse_arguments(const std::vector<std::string>& args);

// Whether a fully qualified node name matches a parameter rule's node pattern.
bool node_pattern_matches(const std::string& pattern, const std::string& fully_qualified_name);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__ARGUMENTS_HPP_

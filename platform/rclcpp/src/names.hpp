#ifndef RCLCPP_STANDIN__NAMES_HPP_
#define RCLCPP_STANDIN__NAMES_HPP_

#include <string>
#include <utility>
#include <vector>

namespace rclcpp {
namespace detail {

// The ROS 2 naming rules. Each check throws the matching rclcpp::exceptions error.
void validate_node_name(const std::string& name);
void validate_namespace(const std::string& namespace_);

// The absolute form of a node's namespace: "" is "/", a relative one gets a leading "/".
std::string absolute_namespace(const std::string& namespace_);

// A service name as written in code ("~/x", "x", "/x", "{node}/x") expanded for a node, checked
// and then remapped by the first matching rule (both sides expanded the same way).
// InvalidServiceNameError for a name that ROS 2 refuses.
std::string resolve_service_name(const std::string& name, const std::string& node_name,
                                 const std::string& node_namespace,
                                 const std::vector<std::pair<std::string, std::string>>& remaps);

// "cell1.sim_scene" for node sim_scene in /cell1.
std::string logger_name_of(const std::string& node_name, const std::string& node_namespace);

std::string fully_qualified_name_of(const std::string& node_name,
                                    const std::string& node_namespace);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__NAMES_HPP_

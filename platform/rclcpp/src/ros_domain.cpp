#include "ros_domain.hpp"

#include <cstdlib>
#include <string>

#include "process_state.hpp"
#include "rclcpp/exceptions.hpp"

namespace rclcpp {
namespace detail {

size_t domain_id_from_environment() {
  const char* value = std::getenv("ROS_DOMAIN_ID");
  if (value == nullptr || *value == '\0') return 0;
  const std::string text = value;
  // Digits only: no sign, blanks or other bases, which a plain number parse would let through.
  const bool digits = text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(text) > kMaxDomainId) {
    throw exceptions::RCLError("failed to initialize rcl: ROS_DOMAIN_ID is '" + text +
                               "', not a domain id (a whole number from 0 to " +
                               std::to_string(kMaxDomainId) + ")");
  }
  return std::stoul(text);
}

ignition::transport::NodeOptions ros_transport_options() {
  ignition::transport::NodeOptions options;
  options.SetPartition("ros2_domain_" + std::to_string(process_state().domain_id()));
  return options;
}

}  // namespace detail
}  // namespace rclcpp

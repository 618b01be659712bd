#ifndef RCLCPP_STANDIN__CLI__TYPE_SUPPORT_LOADER_HPP_
#define RCLCPP_STANDIN__CLI__TYPE_SUPPORT_LOADER_HPP_

#include <string>

#include "rclcpp/detail/message_codec.hpp"

namespace ros2_standin {

struct ServiceType {
  std::string name;  // "pkg/srv/Type"
  const rclcpp::detail::ServiceMembers* members = nullptr;
};

// Loads lib<pkg>__rosidl_typesupport_introspection_cpp.so from the AMENT_PREFIX_PATH prefixes,
// then LD_LIBRARY_PATH, then the system's library path, for "pkg/srv/Type" or "pkg/Type".
// std::runtime_error naming what was tried when it is not found.
ServiceType load_service_type(const std::string& type);

}  // namespace ros2_standin

#endif  // RCLCPP_STANDIN__CLI__TYPE_SUPPORT_LOADER_HPP_

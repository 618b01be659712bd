#ifndef RCLCPP__DETAIL__MESSAGE_CODEC_HPP_
#define RCLCPP__DETAIL__MESSAGE_CODEC_HPP_

#include <rosidl_runtime_c/message_type_support_struct.h>
#include <rosidl_runtime_c/service_type_support_struct.h>
#include <rosidl_typesupport_introspection_cpp/message_introspection.hpp>
#include <rosidl_typesupport_introspection_cpp/service_introspection.hpp>

#include <stdexcept>
#include <string>

namespace rclcpp {
namespace detail {

using rosidl_typesupport_introspection_cpp::MessageMembers;
using rosidl_typesupport_introspection_cpp::ServiceMembers;

// Bytes that do not decode as the expected message.
class MalformedMessage : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The introspection description behind a C++ introspection type support handle.
const ServiceMembers& service_members(const rosidl_service_type_support_t* type_support);

const MessageMembers& message_members(const rosidl_message_type_support_t* type_support);

// "pkg/srv/Type" for the described service, "pkg/msg/Type" for the described message.
std::string service_type_name(const ServiceMembers& members);
std::string message_type_name(const MessageMembers& members);

// Any rosidl C++ message to bytes and back, walking its members; the format is this library's
// own (little endian, lengths before strings and sequences). Decoding checks every length and
// bound and throws MalformedMessage.
std::string serialize_message(const MessageMembers& members, const void* message);
void deserialize_message(const std::string& bytes, const MessageMembers& members, void* message);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DETAIL__MESSAGE_CODEC_HPP_

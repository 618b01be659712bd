#ifndef RCLCPP_STANDIN__TOPIC_PROTOCOL_HPP_
#define RCLCPP_STANDIN__TOPIC_PROTOCOL_HPP_

#include <array>
#include <cstdint>
#include <string>

#include "service_protocol.hpp"

// How a ROS topic travels over the transport, under the services' prefix:
//   <prefix><ros name>.msg      a transport topic of raw bytes: type name, publisher guid,
//                               sequence (from 1, per publisher), message bytes.
//   <prefix><ros name>.latched  offered by each transient-local publisher; request: type name;
//                               reply: type name, publisher guid, how many, then each kept
//                               message as sequence and bytes, oldest first.
// A subscription takes a publisher's message only when its sequence is above the last it took.
namespace rclcpp {
namespace detail {

using PublisherGuid = std::array<uint8_t, kGuidSize>;

inline std::string message_topic(const std::string& topic_name) {
  return kTransportPrefix + topic_name + ".msg";
}

inline std::string latched_topic(const std::string& topic_name) {
  return kTransportPrefix + topic_name + ".latched";
}

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__TOPIC_PROTOCOL_HPP_

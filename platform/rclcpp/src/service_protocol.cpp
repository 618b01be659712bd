/*
 * Builds the transport name a requester's answers are pushed to, and recovers the ROS service name
 * from a submit topic.
 */
#include "service_protocol.hpp"

#include <cstring>

namespace rclcpp {
namespace detail {

std::string reply_topic(const std::string& service_name, const uint8_t (&guid)[kGuidSize]) {
  static const char* const kHex = "0123456789abcdef";
  std::string topic = kTransportPrefix + service_name + kReplySuffix;
  for (uint8_t byte : guid) {
    topic += kHex[byte >> 4];
    topic += kHex[byte & 0xf];
  }
  return topic;
}

std::string service_name_of_topic(const std::string& topic) {
  const size_t prefix = std::strlen(kTransportPrefix);
  const size_t suffix = std::strlen(kSubmitSuffix);
  // The size test comes first because it keeps the index and the suffix offset in range.
  // "/__ros/add.submit" yields "/add", while "/__ros.submit" yields "".
  if (topic.size() <= prefix + suffix || topic.compare(0, prefix, kTransportPrefix) != 0 ||
      topic[prefix] != '/' || topic.compare(topic.size() - suffix, suffix, kSubmitSuffix) != 0) {
    return "";
  }
  return topic.substr(prefix, topic.size() - prefix - suffix);
}

}  // namespace detail
}  // namespace rclcpp

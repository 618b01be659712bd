#ifndef RCLCPP_STANDIN__SERVICE_PROTOCOL_HPP_
#define RCLCPP_STANDIN__SERVICE_PROTOCOL_HPP_

#include <cstdint>
#include <string>

// How a ROS service travels over the transport. Each service is two transport services of
// raw bytes under a prefix no simulator uses:
//   <prefix><ros name>.submit  request: type name, requester guid, sequence, request bytes;
//                              reply: a SubmitStatus, then the ticket or the server's type.
//   <prefix><ros name>.result  request: a ticket; reply: a ResultStatus, then the response
//                              bytes or an error text.
// ROS names never contain '.', so no ROS name maps onto another's transport names.
namespace rclcpp {
namespace detail {

constexpr const char* kTransportPrefix = "/__ros";
constexpr const char* kSubmitSuffix = ".submit";
constexpr const char* kResultSuffix = ".result";

enum class SubmitStatus : uint8_t {
  kAccepted = 0,
  kWrongType = 1,
  kUnavailable = 2,
  kMalformed = 3
};
enum class ResultStatus : uint8_t { kPending = 0, kDone = 1, kFailed = 2, kUnknown = 3 };

inline std::string submit_topic(const std::string& service_name) {
  return kTransportPrefix + service_name + kSubmitSuffix;
}

inline std::string result_topic(const std::string& service_name) {
  return kTransportPrefix + service_name + kResultSuffix;
}

// The ROS service name behind a transport service name, or "" when it is not a submit topic.
std::string service_name_of_topic(const std::string& topic);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__SERVICE_PROTOCOL_HPP_

#ifndef RCLCPP_STANDIN__SERVICE_PROTOCOL_HPP_
#define RCLCPP_STANDIN__SERVICE_PROTOCOL_HPP_

#include <cstddef>
#include <cstdint>
#include <string>

// How a ROS service travels over the transport. Each service is two transport services of
// raw bytes under a prefix no simulator uses, and each requester offers one more:
//   <prefix><ros name>.submit  request: type name, requester guid, sequence, request bytes;
//                              reply: a SubmitStatus, then the ticket or the server's type.
//   <prefix><ros name>.reply.<requester guid in hex>
//                              the server pushes each answer here as soon as it is given;
//                              request: sequence, a ResultStatus (done or failed), then the
//                              response bytes or an error text; reply: empty bytes (the
//                              transport never answers a request whose reply type is Empty).
//   <prefix><ros name>.result  request: a ticket; reply: a ResultStatus, then the response
//                              bytes or an error text. The server keeps an answer until it was
//                              pushed or fetched here; a requester asks now and then, to learn
//                              of a server that went away or restarted.
// ROS names never contain '.', so no ROS name maps onto another's transport names.
namespace rclcpp {
namespace detail {

constexpr const char* kTransportPrefix = "/__ros";
constexpr const char* kSubmitSuffix = ".submit";
constexpr const char* kResultSuffix = ".result";
constexpr const char* kReplySuffix = ".reply.";
constexpr size_t kGuidSize = 16;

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

// Where the server pushes the answers for the requester with this guid.
std::string reply_topic(const std::string& service_name, const uint8_t (&guid)[kGuidSize]);

// The ROS service name behind a transport service name, or "" when it is not a submit topic.
std::string service_name_of_topic(const std::string& topic);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__SERVICE_PROTOCOL_HPP_

#ifndef RCLCPP_STANDIN__CLI__RAW_CALL_HPP_
#define RCLCPP_STANDIN__CLI__RAW_CALL_HPP_

#include <chrono>
#include <functional>
#include <string>

namespace ros2_standin {

struct RawCallOutcome {
  enum Kind { kAnswered, kUnavailable, kTimedOut, kFailed, kInterrupted };
  Kind kind = kFailed;
  std::string response;
  std::string error;
};

// One request to a service in bytes: waits up to timeout for the service (calling
// on_waiting once when it is not there at once), then up to timeout for the answer.
RawCallOutcome call_raw(const std::string& service_name, const std::string& type_name,
                        const std::string& request, std::chrono::duration<double> timeout,
                        const std::function<void()>& on_waiting);

}  // namespace ros2_standin

#endif  // RCLCPP_STANDIN__CLI__RAW_CALL_HPP_

#include "cli/raw_call.hpp"

#include <memory>
#include <optional>

#include "callback_queue.hpp"
#include "process_state.hpp"
#include "rclcpp/detail/service_transport.hpp"
#include "rclcpp/qos.hpp"
#include "rclcpp/utilities.hpp"

namespace ros2_standin {

RawCallOutcome call_raw(const std::string& service_name, const std::string& type_name,
                        const std::string& request, std::chrono::duration<double> timeout,
                        const std::function<void()>& on_waiting) {
  using std::chrono::steady_clock;
  const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout);
  auto waker = rclcpp::detail::process_state().waker();
  auto queue = std::make_shared<rclcpp::detail::CallbackQueue>(waker);
  // One call: the default depth holds its answer.
  rclcpp::detail::ServiceRequester requester(queue, service_name, type_name,
                                             rclcpp::ServicesQoS().depth());

  RawCallOutcome outcome;
  if (!requester.service_is_ready()) {
    on_waiting();
    if (!requester.wait_for_service(limit)) {
      outcome.kind = rclcpp::ok() ? RawCallOutcome::kUnavailable : RawCallOutcome::kInterrupted;
      return outcome;
    }
  }
  std::optional<RawCallOutcome> done;
  requester.send(request, [&done](const std::string& response, std::exception_ptr error) {
    RawCallOutcome result;
    if (error) {
      result.kind = RawCallOutcome::kFailed;
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& ex) {
        result.error = ex.what();
      }
    } else {
      result.kind = RawCallOutcome::kAnswered;
      result.response = response;
    }
    done = result;
  });
  const auto deadline = steady_clock::now() + limit;
  while (!done) {
    const uint64_t seen = waker->generation();
    if (auto callback = queue->take()) {
      callback();
      continue;
    }
    if (!rclcpp::ok()) {
      outcome.kind = RawCallOutcome::kInterrupted;
      return outcome;
    }
    const auto left = deadline - steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) {
      outcome.kind = RawCallOutcome::kTimedOut;
      return outcome;
    }
    waker->wait_changed(seen, left);
  }
  return *done;
}

}  // namespace ros2_standin

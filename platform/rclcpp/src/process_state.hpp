#ifndef RCLCPP_STANDIN__PROCESS_STATE_HPP_
#define RCLCPP_STANDIN__PROCESS_STATE_HPP_

#include <memory>
#include <mutex>

#include "arguments.hpp"
#include "callback_queue.hpp"

namespace rclcpp {
namespace detail {

// The default context: whether it runs, the global ROS arguments, and the waker of every
// executor of the process.
class ProcessState {
public:
  bool ok() const;
  // The global arguments; RCLError when the context is not running.
  Arguments arguments() const;
  std::shared_ptr<Waker> waker() const { return waker_; }

  // False when the context was already running.
  bool start(Arguments arguments);
  // False when it was not running.
  bool stop();

private:
  mutable std::mutex mutex_;
  bool running_ = false;
  Arguments arguments_;
  std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
};

ProcessState& process_state();

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__PROCESS_STATE_HPP_

#ifndef RCLCPP_STANDIN__PROCESS_STATE_HPP_
#define RCLCPP_STANDIN__PROCESS_STATE_HPP_

#include <cstddef>
#include <memory>
#include <mutex>

#include "arguments.hpp"
#include "callback_queue.hpp"

namespace rclcpp {
namespace detail {

// The default context: whether it runs, the global ROS arguments, its ROS 2 domain, and the
// waker of every executor of the process.
class ProcessState {
public:
  bool ok() const;
  // The global arguments; RCLError when the context is not running.
  Arguments arguments() const;
  // The domain of the last start; 0 before any.
  size_t domain_id() const;
  std::shared_ptr<Waker> waker() const { return waker_; }

  // False when the context was already running.
  bool start(Arguments arguments, size_t domain_id);
  // False when it was not running.
  bool stop();

private:
  mutable std::mutex mutex_;
  bool running_ = false;
  Arguments arguments_;
  size_t domain_id_ = 0;
  std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
};

ProcessState& process_state();

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__PROCESS_STATE_HPP_

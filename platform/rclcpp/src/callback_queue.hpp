#ifndef RCLCPP_STANDIN__CALLBACK_QUEUE_HPP_
#define RCLCPP_STANDIN__CALLBACK_QUEUE_HPP_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace rclcpp {
namespace detail {

// Wakes the executors of the process: a counter that changes whenever work may be ready.
class Waker {
public:
  uint64_t generation() const;
  void notify();
  // Returns when the counter differs from seen, or at the timeout (negative: no bound).
  void wait_changed(uint64_t seen, std::chrono::nanoseconds timeout) const;

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  uint64_t generation_ = 0;
};

// The callbacks of one node waiting for its executor, in arrival order.
class CallbackQueue {
public:
  explicit CallbackQueue(std::shared_ptr<Waker> waker) : waker_(std::move(waker)) {}

  void post(std::function<void()> callback);
  // An empty function when nothing waits.
  std::function<void()> take();

private:
  std::shared_ptr<Waker> waker_;
  std::mutex mutex_;
  std::deque<std::function<void()>> callbacks_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__CALLBACK_QUEUE_HPP_

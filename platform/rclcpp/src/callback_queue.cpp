/*
 * Holds callbacks in arrival order and wakes waiting threads through a generation counter. The
 * callback is stored before the counter moves, so a thread that reads generation(), then drains
 * the queue, then waits with that number returns at once if work arrived in between.
 */
#include "callback_queue.hpp"

#include <utility>

namespace rclcpp {
namespace detail {

uint64_t Waker::generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

void Waker::notify() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

void Waker::wait_changed(uint64_t seen, std::chrono::nanoseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  auto changed = [&] { return generation_ != seen; };
  if (timeout < std::chrono::nanoseconds(0)) {
    changed_.wait(lock, changed);
  } else {
    changed_.wait_for(lock, timeout, changed);
  }
}

void CallbackQueue::post(std::function<void()> callback) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.push_back(std::move(callback));
  }
  // Runs after the queue's lock is released, so the two locks are not nested.
  waker_->notify();
}

std::function<void()> CallbackQueue::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (callbacks_.empty()) {
    return {};
  }
  auto callback = std::move(callbacks_.front());
  callbacks_.pop_front();
  return callback;
}

}  // namespace detail
}  // namespace rclcpp

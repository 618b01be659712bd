#include "process_state.hpp"

#include <utility>

#include "rclcpp/exceptions.hpp"

namespace rclcpp {
namespace detail {

bool ProcessState::ok() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

Arguments ProcessState::arguments() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) {
    throw exceptions::RCLError(
        "the given context is not valid, either rclcpp::init() was not called or "
        "rclcpp::shutdown() was called");
  }
  return arguments_;
}

size_t ProcessState::domain_id() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return domain_id_;
}

bool ProcessState::start(Arguments arguments, size_t domain_id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return false;
    running_ = true;
    arguments_ = std::move(arguments);
    domain_id_ = domain_id;
  }
  waker_->notify();
  return true;
}

bool ProcessState::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return false;
    running_ = false;
  }
  waker_->notify();
  return true;
}

ProcessState& process_state() {
  // Never destroyed: executors and signal handling may still use it while the process exits.
  static ProcessState* state = new ProcessState;
  return *state;
}

}  // namespace detail
}  // namespace rclcpp

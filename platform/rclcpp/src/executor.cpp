#include "rclcpp/executor.hpp"

#include <stdexcept>

#include "node_impl.hpp"
#include "process_state.hpp"

namespace rclcpp {

Executor::~Executor() {
  std::lock_guard<std::mutex> lock(nodes_mutex_);
  for (const auto& weak : nodes_) {
    if (auto node = weak.lock()) node->impl_->in_executor = false;
  }
}

void Executor::add_node(Node::SharedPtr node, bool notify) {
  if (node->impl_->in_executor.exchange(true)) {
    throw std::runtime_error(std::string("Node '") + node->get_fully_qualified_name() +
                             "' has already been added to an executor.");
  }
  {
    std::lock_guard<std::mutex> lock(nodes_mutex_);
    nodes_.push_back(node);
  }
  if (notify) detail::process_state().waker()->notify();
}

void Executor::remove_node(Node::SharedPtr node, bool notify) {
  {
    std::lock_guard<std::mutex> lock(nodes_mutex_);
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
      if (it->lock() == node) {
        nodes_.erase(it);
        node->impl_->in_executor = false;
        break;
      }
    }
  }
  if (notify) detail::process_state().waker()->notify();
}

bool Executor::run_one() {
  Node::SharedPtr node;
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(nodes_mutex_);
    const size_t count = nodes_.size();
    for (size_t i = 0; i < count && !callback; ++i) {
      const size_t index = (next_node_ + i) % count;
      node = nodes_[index].lock();
      if (!node) continue;
      callback = node->impl_->queue->take();
      if (callback) next_node_ = index + 1;
    }
  }
  if (!callback) return false;
  callback();
  return true;
}

void Executor::spin_once(std::chrono::nanoseconds timeout) {
  const auto waker = detail::process_state().waker();
  const uint64_t seen = waker->generation();
  if (run_one() || !ok() || cancelled_) return;
  waker->wait_changed(seen, timeout);
  run_one();
}

void Executor::spin_some(std::chrono::nanoseconds max_duration) {
  const auto start = std::chrono::steady_clock::now();
  while (ok() && run_one()) {
    if (max_duration > std::chrono::nanoseconds(0) &&
        std::chrono::steady_clock::now() - start >= max_duration) {
      return;
    }
  }
}

void Executor::cancel() {
  cancelled_ = true;
  detail::process_state().waker()->notify();
}

namespace executors {

void SingleThreadedExecutor::spin() {
  cancelled_ = false;
  while (ok() && !cancelled_) {
    spin_once(std::chrono::nanoseconds(-1));
  }
}

}  // namespace executors

void spin(Node::SharedPtr node_ptr) {
  executors::SingleThreadedExecutor executor;
  executor.add_node(node_ptr);
  executor.spin();
  executor.remove_node(node_ptr);
}

void spin_some(Node::SharedPtr node_ptr) {
  executors::SingleThreadedExecutor executor;
  executor.add_node(node_ptr);
  executor.spin_some();
  executor.remove_node(node_ptr);
}

}  // namespace rclcpp

#ifndef RCLCPP__EXECUTOR_HPP_
#define RCLCPP__EXECUTOR_HPP_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "rclcpp/future_return_code.hpp"
#include "rclcpp/node.hpp"
#include "rclcpp/utilities.hpp"

namespace rclcpp {

// Runs the callbacks of its nodes on the thread that spins it, one at a time.
class Executor {
public:
  virtual ~Executor();

  // std::runtime_error when the node is already in an executor.
  void add_node(Node::SharedPtr node, bool notify = true);
  void remove_node(Node::SharedPtr node, bool notify = true);

  // Until the context is shut down or cancel() is called.
  virtual void spin() = 0;
  // Runs what is ready now, for at most max_duration when it is positive.
  void spin_some(std::chrono::nanoseconds max_duration = std::chrono::nanoseconds(0));
  // Runs one callback, waiting up to timeout for one (a negative timeout waits without bound).
  void spin_once(std::chrono::nanoseconds timeout = std::chrono::nanoseconds(-1));
  void cancel();

  template <typename FutureT, typename TimeRepT = int64_t, typename TimeT = std::milli>
  FutureReturnCode spin_until_future_complete(
      const FutureT& future,
      std::chrono::duration<TimeRepT, TimeT> timeout = std::chrono::duration<TimeRepT, TimeT>(-1)) {
    using std::chrono::steady_clock;
    // A future completed by another thread wakes nobody; look at it at least this often.
    constexpr std::chrono::nanoseconds kRecheck = std::chrono::milliseconds(10);
    const bool bounded = timeout >= timeout.zero();
    const auto deadline =
        steady_clock::now() +
        std::chrono::duration_cast<std::chrono::nanoseconds>(bounded ? timeout : timeout.zero());
    cancelled_ = false;
    while (ok() && !cancelled_) {
      if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        return FutureReturnCode::SUCCESS;
      }
      std::chrono::nanoseconds wait = kRecheck;
      if (bounded) {
        auto left = deadline - steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) {
          return FutureReturnCode::TIMEOUT;
        }
        wait = std::min<std::chrono::nanoseconds>(wait, left);
      }
      spin_once(wait);
    }
    if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      return FutureReturnCode::SUCCESS;
    }
    return FutureReturnCode::INTERRUPTED;
  }

protected:
  Executor() = default;
  // Runs one ready callback of the nodes; false when none was ready.
  bool run_one();

  std::atomic<bool> cancelled_{false};

private:
  std::mutex nodes_mutex_;
  std::vector<Node::WeakPtr> nodes_;
  size_t next_node_ = 0;
};

namespace executors {

class SingleThreadedExecutor : public Executor {
public:
  SingleThreadedExecutor() = default;
  void spin() override;
};

}  // namespace executors

void spin(Node::SharedPtr node_ptr);
void spin_some(Node::SharedPtr node_ptr);

template <typename FutureT, typename TimeRepT = int64_t, typename TimeT = std::milli>
FutureReturnCode spin_until_future_complete(
    Node::SharedPtr node_ptr, const FutureT& future,
    std::chrono::duration<TimeRepT, TimeT> timeout = std::chrono::duration<TimeRepT, TimeT>(-1)) {
  executors::SingleThreadedExecutor executor;
  executor.add_node(node_ptr);
  auto code = executor.spin_until_future_complete(future, timeout);
  executor.remove_node(node_ptr);
  return code;
}

}  // namespace rclcpp

#endif  // RCLCPP__EXECUTOR_HPP_

// Runs work for many children at once, and the work of one child in order.
#ifndef SIM_SCENE__CHILD_QUEUES_HPP_
#define SIM_SCENE__CHILD_QUEUES_HPP_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim_scene {

/// A fixed pool of worker threads over one queue per child. Every rule of a
/// hold concerns one child, so the work of one child runs one item at a time,
/// in the order it was submitted, while other children's work runs beside it.
class ChildQueues {
public:
  /// What `submit` did with an item.
  enum class Submitted {
    kQueued,    ///< It will run, or be abandoned at shutdown.
    kFull,      ///< `limit` requests are waiting already; it will not run.
    kStopping,  ///< Shutdown has begun; it will not run.
  };

  /// `workers` threads (at least one); at most `limit` requests waiting or
  /// running at once.
  ChildQueues(std::size_t workers, std::size_t limit);
  /// Stops as `stop` does.
  ~ChildQueues();

  ChildQueues(const ChildQueues&) = delete;
  ChildQueues& operator=(const ChildQueues&) = delete;

  /// Queues a request for `child`: `run` runs on a worker after every item
  /// submitted earlier for the same child; `abandon` runs instead, on the
  /// thread that stops the queues, when shutdown comes before its turn.
  Submitted submit(const std::string& child, std::function<void()> run,
                   std::function<void()> abandon);

  /// Queues work of the node's own for `child`, in the same order as
  /// requests, beyond the limit; at shutdown it is dropped unless running.
  void submitInternal(const std::string& child, std::function<void()> run);

  /// Takes nothing more, abandons what has not started and returns once the
  /// items under way have finished. Idempotent.
  void stop();

  std::size_t limit() const { return limit_; }

private:
  struct Item {
    std::function<void()> run;
    std::function<void()> abandon;  ///< Empty for the node's own work.
    bool counted;                   ///< Against the limit: a request.
  };

  void work();
  Submitted enqueue(const std::string& child, Item item);

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  bool stopping_ = false;
  std::size_t counted_ = 0;  ///< Requests waiting or running.
  /// Queued items per child; a child is present while it has any.
  std::map<std::string, std::deque<Item>> queues_;
  /// Children with items whose turn it is, none of them running now.
  std::deque<std::string> ready_;
  std::vector<std::thread> workers_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__CHILD_QUEUES_HPP_

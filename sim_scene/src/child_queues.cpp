/*
 * A child's name stands in ready_ once while it has work and none of it is running. A worker takes
 * the name, runs the front item and puts the name at the back if more is left, so children take
 * turns and one child's items never overlap. mutex_ guards this state, but callbacks run without
 * it, so a running item may submit more work.
 */
#include "child_queues.hpp"

#include <algorithm>
#include <utility>

namespace sim_scene {

ChildQueues::ChildQueues(std::size_t workers, std::size_t limit) : limit_(limit) {
  const std::size_t count = std::max<std::size_t>(workers, 1);
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_.emplace_back([this]() { work(); });
  }
}

ChildQueues::~ChildQueues() {
  stop();
}

ChildQueues::Submitted ChildQueues::submit(const std::string& child, std::function<void()> run,
                                           std::function<void()> abandon) {
  return enqueue(child, Item{std::move(run), std::move(abandon), true});
}

void ChildQueues::submitInternal(const std::string& child, std::function<void()> run) {
  enqueue(child, Item{std::move(run), nullptr, false});
}

ChildQueues::Submitted ChildQueues::enqueue(const std::string& child, Item item) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      return Submitted::kStopping;
    }
    // With a limit of 2, a third request gets kFull while two wait or run; the node's own work
    // passes and takes no place.
    if (item.counted && counted_ >= limit_) {
      return Submitted::kFull;
    }
    if (item.counted) {
      ++counted_;
    }
    // An existing entry means the child is in ready_ or running; adding its name again would let
    // two workers run it at once.
    auto [queue, fresh] = queues_.try_emplace(child);
    queue->second.push_back(std::move(item));
    if (!fresh) {
      // The child runs or waits for its turn already; this comes after.
      return Submitted::kQueued;
    }
    ready_.push_back(child);
  }
  ready_changed_.notify_one();
  return Submitted::kQueued;
}

void ChildQueues::stop() {
  std::vector<Item> abandoned;
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& [child, queue] : queues_) {
      // A child that is running keeps its entry until its worker is done.
      const bool running = std::find(ready_.begin(), ready_.end(), child) == ready_.end();
      // With three items queued and the first running, the first stays for its worker to pop and
      // the other two are abandoned.
      for (auto item = queue.begin() + (running ? 1 : 0); item != queue.end(); ++item) {
        abandoned.push_back(std::move(*item));
      }
      queue.erase(queue.begin() + (running ? 1 : 0), queue.end());
    }
    ready_.clear();
    // Taken under the lock, so a second stop finds no threads left to join.
    workers.swap(workers_);
  }
  ready_changed_.notify_all();
  for (Item& item : abandoned) {
    if (item.abandon) {
      item.abandon();
    }
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
}

void ChildQueues::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    ready_changed_.wait(lock, [this]() { return stopping_ || !ready_.empty(); });
    if (ready_.empty()) {
      return;
    }
    const std::string child = std::move(ready_.front());
    ready_.pop_front();
    // The item stays at the front of its queue while it runs, so that the
    // child's later items wait behind it.
    std::function<void()> run = std::move(queues_[child].front().run);
    const bool counted = queues_[child].front().counted;
    lock.unlock();
    run();
    lock.lock();
    if (counted) {
      --counted_;
    }
    // Looked up only now, since the map may have changed during the run; the finished item is
    // still at the front, even after a stop.
    auto queue = queues_.find(child);
    queue->second.pop_front();
    if (queue->second.empty()) {
      queues_.erase(queue);
    } else if (!stopping_) {
      ready_.push_back(child);
    }
  }
}

}  // namespace sim_scene

/*
 * One thread takes publishers off a queue in order and announces each that still exists, so
 * enqueue returns without waiting for the transport.
 */
#include "announcer.hpp"

#include <utility>

namespace sim_scene {

// thread_ is the last member declared, so the mutex, queue and flag exist before run() touches
// them.
Announcer::Announcer() : thread_([this]() { run(); }) {}

Announcer::~Announcer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Announcer::enqueue(std::weak_ptr<CommandPublisher> publisher) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(publisher));
  }
  wake_.notify_one();
}

void Announcer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this]() { return stopping_ || !queue_.empty(); });
    if (stopping_) {
      return;
    }
    std::weak_ptr<CommandPublisher> next = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while announcing, so enqueue and the destructor can get in meanwhile.
    lock.unlock();
    if (const std::shared_ptr<CommandPublisher> publisher = next.lock()) {
      publisher->ensureAnnounced();
    }
    lock.lock();
  }
}

}  // namespace sim_scene

// Announces command publishers on a thread of its own.
#ifndef SIM_SCENE__ANNOUNCER_HPP_
#define SIM_SCENE__ANNOUNCER_HPP_

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "command_publisher.hpp"

namespace sim_scene {

/// An announcement costs a discovery message sent under the transport's
/// lock, longer than the world takes to load a joint; made here, it keeps
/// the attach answer from waiting for it, and is done by the time the next
/// command usually comes. A command due earlier announces its publisher
/// itself, or waits for the announcement under way.
class Announcer {
public:
  Announcer();
  /// Ends after the announcement under way; the queued ones are dropped.
  ~Announcer();

  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  /// Announces `publisher` unless it is announced or gone by its turn.
  void enqueue(std::weak_ptr<CommandPublisher> publisher);

private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::weak_ptr<CommandPublisher>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__ANNOUNCER_HPP_

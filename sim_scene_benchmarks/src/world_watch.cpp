/*
 * Turns a world's clock and scene messages into conditions a benchmark can wait for. The
 * transport's callbacks update the state under one mutex and wake the waiters, which check their
 * own condition again. To time a reset, read rewinds() before asking for it and pass that count to
 * awaitRewind, so that a rewind heard before the wait begins is not missed.
 */
#include "world_watch.hpp"

#include <stdexcept>

namespace sim_scene_benchmarks {

WorldWatch::WorldWatch(const std::string& world)
    : clock_topic_("/world/" + world + "/clock"), scene_topic_("/world/" + world + "/scene/info") {
  if (!node_.Subscribe(clock_topic_, &WorldWatch::onClock, this) ||
      !node_.Subscribe(scene_topic_, &WorldWatch::onScene, this)) {
    throw std::runtime_error("cannot subscribe to the topics of world '" + world + "'");
  }
}

WorldWatch::~WorldWatch() {
  node_.Unsubscribe(clock_topic_);
  node_.Unsubscribe(scene_topic_);
}

long WorldWatch::rewinds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rewinds_;
}

std::optional<WorldWatch::TimePoint> WorldWatch::awaitRewind(long seen,
                                                             std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!heard_.wait_for(lock, timeout, [&] { return rewinds_ > seen; })) {
    return std::nullopt;
  }
  return rewound_at_;
}

// Before any rewind this is true at once. After one, sim_ns_ is surely set, since a rewind is
// counted only against an earlier time.
bool WorldWatch::awaitForwardSinceRewind(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return heard_.wait_for(lock, timeout, [&] { return rewinds_ == 0 || *sim_ns_ > rewound_to_ns_; });
}

bool WorldWatch::awaitAnnounced(const std::string& name, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return heard_.wait_for(lock, timeout, [&] { return announced_.count(name) > 0; });
}

void WorldWatch::onClock(const gz::msgs::Clock& clock) {
  // Taken before locking, so that waiting for the mutex does not delay the stamp.
  const auto now = std::chrono::steady_clock::now();
  const std::int64_t sim_ns = clock.sim().sec() * 1000000000LL + clock.sim().nsec();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first message has nothing to compare with, and an equal time is no rewind. Going from 5
    // s to 1 ms counts once; the next message at 2 ms is compared with 1 ms and counts as forward.
    if (sim_ns_ && sim_ns < *sim_ns_) {
      ++rewinds_;
      rewound_at_ = now;
      rewound_to_ns_ = sim_ns;
    }
    sim_ns_ = sim_ns;
  }
  heard_.notify_all();
}

void WorldWatch::onScene(const gz::msgs::Scene& scene) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const gz::msgs::Model& model : scene.model()) {
      // Names are never removed, so a model announced earlier satisfies awaitAnnounced at once,
      // even after a reset.
      announced_.insert(model.name());
    }
  }
  heard_.notify_all();
}

}  // namespace sim_scene_benchmarks

// What a world announces, heard as the node hears it: its clock, which goes
// back at a reset, and the models it adds on its scene/info topic.
#ifndef SIM_SCENE_BENCHMARKS__WORLD_WATCH_HPP_
#define SIM_SCENE_BENCHMARKS__WORLD_WATCH_HPP_

#include <gz/msgs/clock.pb.h>
#include <gz/msgs/scene.pb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <gz/transport/Node.hh>

namespace sim_scene_benchmarks {

class WorldWatch {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  /// Subscribes to the clock and the scene/info topic of `world`; throws
  /// std::runtime_error when it cannot. Nothing is latched: what the world
  /// announces before the subscriptions are connected is not heard.
  explicit WorldWatch(const std::string& world);
  ~WorldWatch();

  WorldWatch(const WorldWatch&) = delete;
  WorldWatch& operator=(const WorldWatch&) = delete;

  /// The times the clock was heard going back so far.
  long rewinds();
  /// When the clock was heard going back for the time after the first
  /// `seen` ones, waiting for it up to `timeout`.
  std::optional<TimePoint> awaitRewind(long seen, std::chrono::milliseconds timeout);
  /// Whether the clock was heard going forward since it last went back,
  /// waiting for it up to `timeout`. Until it has, a second reset shows the
  /// same time as the first (one step), and nothing that watches the clock
  /// can tell that it went back again.
  bool awaitForwardSinceRewind(std::chrono::milliseconds timeout);
  /// Whether the world announced a model named `name`, waiting for it up to
  /// `timeout`.
  bool awaitAnnounced(const std::string& name, std::chrono::milliseconds timeout);

private:
  void onClock(const gz::msgs::Clock& clock);
  void onScene(const gz::msgs::Scene& scene);

  std::string clock_topic_;
  std::string scene_topic_;
  std::mutex mutex_;
  std::condition_variable heard_;
  std::optional<std::int64_t> sim_ns_;
  std::int64_t rewound_to_ns_ = 0;
  long rewinds_ = 0;
  TimePoint rewound_at_;
  std::set<std::string> announced_;
  // Last: its callbacks use the members above.
  gz::transport::Node node_;
};

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__WORLD_WATCH_HPP_

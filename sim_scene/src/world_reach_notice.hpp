// Says when the node's world cannot be reached: no process of the node's
// transport partition has served it a few seconds after start.
#ifndef SIM_SCENE__WORLD_REACH_NOTICE_HPP_
#define SIM_SCENE__WORLD_REACH_NOTICE_HPP_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gz/transport/Node.hh>

#include "log_sink.hpp"

namespace sim_scene {

/// A world the node never meets (another partition, `GZ_IP` on loopback
/// while the world is on another machine, discovery blocked) shows no other
/// sign until an attach fails; this names what decides what the node sees.
/// It watches on a thread and a transport node of its own, looking for a
/// server of the world's `scene/info` or `entity/system/add`: one warning
/// when none has appeared within `kPatience` of start, one info line when
/// one appears after that, and nothing more.
class WorldReachNotice {
public:
  static constexpr std::chrono::seconds kPatience{3};

  WorldReachNotice(const std::string& world, const LogSink& log);
  /// Stops watching at once.
  ~WorldReachNotice();

  WorldReachNotice(const WorldReachNotice&) = delete;
  WorldReachNotice& operator=(const WorldReachNotice&) = delete;

  /// The warning, e.g. "No Gazebo process has served world 'bag_sorting'
  /// within 3 s (partition 'p', GZ_IP unset); see docs/many-worlds.md".
  static std::string unreachedLine(const std::string& world, const std::string& partition);
  static std::string foundLine(const std::string& world);

private:
  void run();
  bool served();
  /// Sleeps for `pause` or until teardown; false at teardown.
  bool pauseFor(std::chrono::milliseconds pause);

  const std::string world_;
  const LogSink& log_;
  gz::transport::Node node_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__WORLD_REACH_NOTICE_HPP_

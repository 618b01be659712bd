// How far a child is from the holder's link, from the poses the world
// publishes, and the attach it refuses beyond the attach distance.
#ifndef SIM_SCENE__REACH_GUARD_HPP_
#define SIM_SCENE__REACH_GUARD_HPP_

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gz/transport/Node.hh>

#include "joint.hpp"
#include "world_link.hpp"

namespace sim_scene {

/// One frame in another: a position and a unit quaternion.
struct Pose {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double qw = 1.0;
  double qx = 0.0;
  double qy = 0.0;
  double qz = 0.0;
};

/// `inner`, given in the frame that `outer` places, in the frame `outer` is
/// given in.
Pose compose(const Pose& outer, const Pose& inner);

/// Between the origins of two frames given in one frame.
double distance(const Pose& a, const Pose& b);

/// A pose is used while it came less than this long ago, or while the world
/// shows it has not stepped since (a paused world need not send its poses).
constexpr std::chrono::seconds kPoseFreshness{1};
/// The first attach after the guard is switched on waits this long, at most,
/// for the world's first poses.
constexpr std::chrono::seconds kFirstPosesBound{1};

/// Safe to use from several threads. Listens to the world's poses only while
/// a distance is set; an attach reads the latest ones and never asks the
/// world.
class ReachGuard {
public:
  ReachGuard(std::string world, std::shared_ptr<const gz::transport::NodeOptions> options);
  ~ReachGuard();

  ReachGuard(const ReachGuard&) = delete;
  ReachGuard& operator=(const ReachGuard&) = delete;

  /// The farthest, in metres, that a child's link may be from the holder's
  /// link to be welded; 0 or less: no limit, and no subscription.
  void setDistance(double metres);

  /// Why `weld` is refused: the child is beyond the distance, or the world
  /// has no fresh pose of a model the distance needs. Nothing when it is
  /// within reach or no distance is set. `child` and `holder` are the
  /// scene's models that `weld` names.
  std::optional<std::string> refusal(const Weld& weld, const SceneModel& child,
                                     const SceneModel& holder);

private:
  struct Latest;

  void subscribe();

  const std::string world_;
  const std::shared_ptr<const gz::transport::NodeOptions> options_;
  std::atomic<double> distance_{0.0};
  std::mutex subscription_mutex_;
  /// Shared with the transport callbacks, which may outlive a subscription.
  std::shared_ptr<Latest> latest_;
  std::unique_ptr<gz::transport::Node> node_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__REACH_GUARD_HPP_

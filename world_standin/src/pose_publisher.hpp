// The world's pose/info topic: every model's and link's pose relative to its
// parent entity, throttled on the wall clock to 60 messages a second as the
// simulator's scene broadcaster throttles it, paused or not.
#pragma once

#include <gz/msgs/pose_v.pb.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <gz/transport/Node.hh>

#include "live_scene.hpp"

namespace world_standin {

// The models (at every depth, in scene order), then their links, each with
// its name, id and pose in its parent's frame; stamped with `sim_ns`.
void fillPoses(const LiveScene& scene, int64_t sim_ns, gz::msgs::Pose_V& out);

class PosePublisher {
public:
  // Advertises /world/<world>/pose/info; throws std::runtime_error when it
  // cannot.
  explicit PosePublisher(const std::string& world);

  // Whether a message is due now: someone listens, and the last one went out
  // 1/60 s ago or more. Only then is one worth building.
  bool due() const;
  void publish(const gz::msgs::Pose_V& message);

private:
  using Clock = std::chrono::steady_clock;

  Clock::time_point next_;
  gz::transport::Node node_;
  gz::transport::Node::Publisher publisher_;
};

}  // namespace world_standin

// Poses to and from their message, for the world and its client alike.
#pragma once

#include <gz/msgs/pose.pb.h>

#include "world_standin/scene.hpp"

namespace world_standin {

inline void setPoseMessage(gz::msgs::Pose& out, const Pose& pose) {
  out.mutable_position()->set_x(pose.x);
  out.mutable_position()->set_y(pose.y);
  out.mutable_position()->set_z(pose.z);
  out.mutable_orientation()->set_w(pose.qw);
  out.mutable_orientation()->set_x(pose.qx);
  out.mutable_orientation()->set_y(pose.qy);
  out.mutable_orientation()->set_z(pose.qz);
}

// A message without an orientation is upright.
inline Pose poseOfMessage(const gz::msgs::Pose& message) {
  const auto& p = message.position();
  if (!message.has_orientation()) return {p.x(), p.y(), p.z(), 1.0, 0.0, 0.0, 0.0};
  const auto& q = message.orientation();
  return {p.x(), p.y(), p.z(), q.w(), q.x(), q.y(), q.z()};
}

}  // namespace world_standin

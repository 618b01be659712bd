// The YAML texts carried in gz.msgs.StringMsg by the control service.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "world_standin/scene.hpp"
#include "world_standin/snapshot.hpp"

namespace world_standin {

// Commands: inspect, scene_mode, system_add_mode, joint_mode, reset_mode
// (with `mode` in its text form), model_sdf (model), world_pose (model),
// flood (topic, text, count), stop.
struct Command {
  std::string name;
  std::string mode;
  std::string topic;
  std::string text;
  int count = 0;
  std::string model;
};

struct Reply {
  bool ok = false;
  std::string error;
  std::optional<Snapshot> snapshot;  // inspect only
  std::string text;                  // model_sdf: the model's SDF text
  std::optional<Pose> pose;          // world_pose: the model's pose in the world's frame
};

std::string encode(const Command& command);
std::string encode(const Reply& reply);
// The parts of a snapshot as YAML texts, for people and scripts.
std::string toYaml(const Snapshot& snapshot);
std::string toYaml(const std::vector<JointInfo>& joints);
std::string toYaml(const std::vector<SystemRequest>& requests);
std::string toYaml(const Pose& pose);

// Both throw std::runtime_error on a text that is not such a YAML map.
Command decodeCommand(const std::string& text);
Reply decodeReply(const std::string& text);

}  // namespace world_standin

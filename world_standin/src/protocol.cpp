#include "protocol.hpp"

#include <yaml-cpp/yaml.h>

#include <stdexcept>

namespace world_standin {
namespace {

YAML::Node toNode(const JointInfo& joint) {
  YAML::Node node;
  node["entity_id"] = joint.entity_id;
  node["model"] = joint.model;
  node["parent_link"] = joint.parent_link;
  node["child_model"] = joint.child_model;
  node["child_link"] = joint.child_link;
  node["attach_topic"] = joint.attach_topic;
  node["detach_topic"] = joint.detach_topic;
  node["output_topic"] = joint.output_topic;
  node["status"] = toString(joint.status);
  node["detach_messages"] = joint.detach_messages;
  node["attach_messages"] = joint.attach_messages;
  node["mode"] = toString(joint.mode);
  node["error"] = joint.error;
  node["generation"] = joint.generation;
  node["weld_entity"] = joint.weld_entity;
  return node;
}

YAML::Node toNode(const SystemRequest& request) {
  YAML::Node node;
  node["entity_id"] = request.entity_id;
  node["entity_type"] = request.entity_type;
  node["name"] = request.name;
  node["filename"] = request.filename;
  node["innerxml"] = request.innerxml;
  node["accepted"] = request.accepted;
  return node;
}

template <typename T>
YAML::Node sequence(const std::vector<T>& items) {
  YAML::Node node(YAML::NodeType::Sequence);
  for (const auto& item : items) node.push_back(toNode(item));
  return node;
}

YAML::Node toNode(const Snapshot& snapshot) {
  YAML::Node node;
  node["world"] = snapshot.world;
  node["steps"] = snapshot.steps;
  node["iterations"] = snapshot.iterations;
  node["sim_time"] = snapshot.sim_time;
  node["paused"] = snapshot.paused;
  node["reset_mode"] = toString(snapshot.reset_mode);
  node["resets"] = snapshot.resets;
  node["pending_changes"] = snapshot.pending_changes;
  node["scene_mode"] = toString(snapshot.scene_mode);
  node["system_add_mode"] = toString(snapshot.system_add_mode);
  node["joint_mode"] = toString(snapshot.joint_mode);
  node["welded"] = YAML::Node(YAML::NodeType::Sequence);
  for (const auto& child : snapshot.welded) node["welded"].push_back(child);
  node["joints"] = sequence(snapshot.joints);
  node["pending_joints"] = snapshot.pending_joints;
  node["requests"] = sequence(snapshot.requests);
  return node;
}

template <typename T>
T get(const YAML::Node& node, const char* key, T fallback) {
  const YAML::Node value = node[key];
  return value ? value.as<T>() : fallback;
}

std::string text(const YAML::Node& node, const char* key) {
  return get<std::string>(node, key, "");
}

JointStatus statusFrom(const std::string& name) {
  for (auto status : {JointStatus::kWaiting, JointStatus::kWelded, JointStatus::kReleased,
                      JointStatus::kRemoved}) {
    if (name == toString(status)) return status;
  }
  return JointStatus::kInvalid;
}

template <typename Mode>
Mode modeFrom(std::optional<Mode> parsed, const std::string& name) {
  if (!parsed) throw std::runtime_error("unknown mode '" + name + "'");
  return *parsed;
}

JointInfo jointFrom(const YAML::Node& node) {
  JointInfo joint;
  joint.entity_id = get<uint64_t>(node, "entity_id", 0);
  joint.model = text(node, "model");
  joint.parent_link = text(node, "parent_link");
  joint.child_model = text(node, "child_model");
  joint.child_link = text(node, "child_link");
  joint.attach_topic = text(node, "attach_topic");
  joint.detach_topic = text(node, "detach_topic");
  joint.output_topic = text(node, "output_topic");
  joint.status = statusFrom(text(node, "status"));
  joint.detach_messages = get<int>(node, "detach_messages", 0);
  joint.attach_messages = get<int>(node, "attach_messages", 0);
  const std::string mode = text(node, "mode");
  joint.mode = modeFrom(parseJointMode(mode), mode);
  joint.error = text(node, "error");
  joint.generation = get<int>(node, "generation", 0);
  joint.weld_entity = get<uint64_t>(node, "weld_entity", 0);
  return joint;
}

SystemRequest requestFrom(const YAML::Node& node) {
  SystemRequest request;
  request.entity_id = get<uint64_t>(node, "entity_id", 0);
  request.entity_type = text(node, "entity_type");
  request.name = text(node, "name");
  request.filename = text(node, "filename");
  request.innerxml = text(node, "innerxml");
  request.accepted = get<bool>(node, "accepted", false);
  return request;
}

Snapshot snapshotFrom(const YAML::Node& node) {
  Snapshot snapshot;
  snapshot.world = text(node, "world");
  snapshot.steps = get<uint64_t>(node, "steps", 0);
  snapshot.iterations = get<uint64_t>(node, "iterations", 0);
  snapshot.sim_time = get<double>(node, "sim_time", 0.0);
  snapshot.paused = get<bool>(node, "paused", false);
  const std::string reset = get<std::string>(node, "reset_mode", "recreate");
  snapshot.reset_mode = modeFrom(parseResetMode(reset), reset);
  snapshot.resets = get<uint64_t>(node, "resets", 0);
  snapshot.pending_changes = get<size_t>(node, "pending_changes", 0);
  const std::string scene = text(node, "scene_mode");
  snapshot.scene_mode = modeFrom(parseSceneMode(scene), scene);
  const std::string system_add = text(node, "system_add_mode");
  snapshot.system_add_mode = modeFrom(parseSystemAddMode(system_add), system_add);
  const std::string joint = text(node, "joint_mode");
  snapshot.joint_mode = modeFrom(parseJointMode(joint), joint);
  for (const auto& child : node["welded"]) snapshot.welded.push_back(child.as<std::string>());
  for (const auto& item : node["joints"]) snapshot.joints.push_back(jointFrom(item));
  snapshot.pending_joints = get<size_t>(node, "pending_joints", 0);
  for (const auto& item : node["requests"]) snapshot.requests.push_back(requestFrom(item));
  return snapshot;
}

YAML::Node toNode(const Pose& pose) {
  YAML::Node node;
  for (auto [key, value] : {std::pair{"x", pose.x}, std::pair{"y", pose.y}, std::pair{"z", pose.z},
                            std::pair{"qw", pose.qw}, std::pair{"qx", pose.qx},
                            std::pair{"qy", pose.qy}, std::pair{"qz", pose.qz}}) {
    node[key] = value;
  }
  return node;
}

Pose poseFrom(const YAML::Node& node) {
  return {get<double>(node, "x", 0.0),  get<double>(node, "y", 0.0),  get<double>(node, "z", 0.0),
          get<double>(node, "qw", 1.0), get<double>(node, "qx", 0.0), get<double>(node, "qy", 0.0),
          get<double>(node, "qz", 0.0)};
}

std::string emit(const YAML::Node& node) {
  YAML::Emitter out;
  out << node;
  return out.c_str();
}

// Parses a YAML map; any other text, or one that yaml-cpp rejects, is an error.
YAML::Node loadMap(const std::string& text) {
  YAML::Node node;
  try {
    node = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    throw std::runtime_error(std::string("not YAML: ") + e.what());
  }
  if (!node.IsMap()) throw std::runtime_error("not a YAML map");
  return node;
}

template <typename Fn>
auto converting(Fn fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const YAML::Exception& e) {
    throw std::runtime_error(std::string("bad field: ") + e.what());
  }
}

}  // namespace

std::string toYaml(const Snapshot& snapshot) {
  return emit(toNode(snapshot));
}
std::string toYaml(const std::vector<JointInfo>& joints) {
  return emit(sequence(joints));
}
std::string toYaml(const std::vector<SystemRequest>& requests) {
  return emit(sequence(requests));
}
std::string toYaml(const Pose& pose) {
  return emit(toNode(pose));
}

std::string encode(const Command& command) {
  YAML::Node node;
  node["command"] = command.name;
  if (!command.mode.empty()) node["mode"] = command.mode;
  if (!command.topic.empty()) node["topic"] = command.topic;
  if (!command.model.empty()) node["model"] = command.model;
  if (command.name == "flood") {
    node["text"] = command.text;
    node["count"] = command.count;
  }
  return emit(node);
}

std::string encode(const Reply& reply) {
  YAML::Node node;
  node["ok"] = reply.ok;
  node["error"] = reply.error;
  if (reply.snapshot) node["snapshot"] = toNode(*reply.snapshot);
  if (!reply.text.empty()) node["text"] = reply.text;
  if (reply.pose) node["pose"] = toNode(*reply.pose);
  return emit(node);
}

Command decodeCommand(const std::string& input) {
  const YAML::Node node = loadMap(input);
  return converting([&] {
    Command command;
    command.name = text(node, "command");
    command.mode = text(node, "mode");
    command.topic = text(node, "topic");
    command.text = text(node, "text");
    command.count = get<int>(node, "count", 0);
    command.model = text(node, "model");
    return command;
  });
}

Reply decodeReply(const std::string& input) {
  const YAML::Node node = loadMap(input);
  return converting([&] {
    Reply reply;
    reply.ok = get<bool>(node, "ok", false);
    reply.error = text(node, "error");
    if (node["snapshot"]) reply.snapshot = snapshotFrom(node["snapshot"]);
    reply.text = text(node, "text");
    if (node["pose"]) reply.pose = poseFrom(node["pose"]);
    return reply;
  });
}

}  // namespace world_standin

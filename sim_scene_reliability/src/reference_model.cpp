#include "reference_model.hpp"

#include <algorithm>

namespace sim_scene_reliability {

namespace {

using world_standin::JointMode;
using world_standin::SceneMode;
using world_standin::SystemAddMode;

constexpr char kDefaultHold[] = "default";
constexpr int kDetachAttempts = 3;
constexpr int kRequestTimeoutMs = 5000;
constexpr std::size_t kLongestTransportName = 65535;

// The world reads its string parameters without surrounding blanks.
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const auto begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) {
    return {};
  }
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

bool sceneAnswers(const SceneMode& mode) {
  return mode.kind == SceneMode::Kind::kAnswer ||
         (mode.kind == SceneMode::Kind::kDelay && mode.delay_ms < kRequestTimeoutMs);
}

bool systemAccepts(const SystemAddMode& mode) {
  return mode.kind == SystemAddMode::Kind::kAnswer ||
         (mode.kind == SystemAddMode::Kind::kDelay && mode.delay_ms < kRequestTimeoutMs);
}

Answer answer(bool success, std::string message) {
  Answer result;
  result.success = success;
  result.message = std::move(message);
  return result;
}

}  // namespace

ReferenceModel::ReferenceModel(const world_standin::Scene& scene, std::string robot_model,
                               std::string partition)
    : world_(scene.world), robot_model_(std::move(robot_model)), partition_(std::move(partition)) {
  // The node sees top-level models and the ones nested directly in them; a
  // later model of the same name replaces an earlier one.
  const auto enter = [this](const world_standin::Model& model) {
    SceneEntry& entry = scene_[model.name];
    entry.first_link = model.links.empty() ? std::string() : model.links.front().name;
    entry.links.clear();
    for (const auto& link : model.links) {
      entry.links.insert(link.name);
    }
  };
  for (const auto& model : scene.models) {
    enter(model);
    for (const auto& nested : model.models) {
      enter(nested);
    }
  }
}

Answer ReferenceModel::attach(const AttachCall& call, const WorldModes& modes, CallTrace& trace) {
  const std::string& child = call.child;
  const std::string parent = call.parent.empty() ? robot_model_ : call.parent;
  const std::string hold = call.hold.empty() ? kDefaultHold : call.hold;

  if (child.empty()) {
    return answer(false, "child_model must not be empty");
  }
  if (child == parent) {
    return answer(false, "child_model and parent_model are the same model");
  }
  for (const auto& [name, children] : held_) {
    if (name != hold && children.count(child) > 0) {
      return answer(false, "'" + child + "' is already held as '" + name +
                               "'. Two holders close a kinematic loop; detach that one first.");
    }
  }
  if (held_[hold].count(child) > 0) {
    return answer(true, "'" + child + "' is already held as '" + hold + "'");
  }
  const std::string problem = topicProblem(hold, child);
  if (!problem.empty()) {
    return answer(false, problem);
  }

  trace.scene_asked = true;
  if (!sceneAnswers(modes.scene)) {
    return answer(false, "Gazebo did not answer /world/" + world_ + "/scene/info");
  }
  const auto child_entry = scene_.find(child);
  if (child_entry == scene_.end()) {
    return answer(false, "No model named '" + child + "' in world '" + world_ + "'");
  }
  const auto parent_entry = scene_.find(parent);
  if (parent_entry == scene_.end()) {
    return answer(false, "No model named '" + parent + "' in world '" + world_ + "'");
  }
  if (child_entry->second.first_link.empty()) {
    return answer(false, "Model '" + child + "' reports no link to weld");
  }
  const std::string link = call.link.empty() ? parent_entry->second.first_link : call.link;
  if (link.empty()) {
    return answer(false, "Model '" + parent + "' reports no link to weld to");
  }

  trace.system_asked = true;
  if (modes.system_add.kind != SystemAddMode::Kind::kSilent) {
    ++system_requests_;
  }
  if (!systemAccepts(modes.system_add)) {
    return answer(false, "Gazebo refused the '" + hold + "' joint for '" + child + "'");
  }

  // A joint on a link its holder lacks loads but never welds nor listens.
  trace.joint_loaded = true;
  Joint joint;
  joint.child = child;
  joint.mode = modes.joint;
  const bool valid = parent_entry->second.links.count(trimmed(link)) > 0;
  joint.welded = valid;
  joint.listens = valid && modes.joint.kind != JointMode::Kind::kNoSubscribe;
  latest_joint_[{hold, child}] = joints_.size();
  joints_.push_back(joint);
  held_[hold].insert(child);
  return answer(true, "'" + child + "' welded to " + parent + "/" + link + " as '" + hold + "'");
}

Answer ReferenceModel::detach(const DetachCall& call, CallTrace& trace) {
  const std::string& child = call.child;
  if (child.empty()) {
    return answer(false, "child_model must not be empty");
  }
  std::vector<std::string> holds;
  for (const auto& [name, children] : held_) {
    if ((call.hold.empty() || name == call.hold) && children.count(child) > 0) {
      holds.push_back(name);
    }
  }
  if (holds.empty()) {
    return answer(true, "'" + child + "' was not held");
  }

  Answer result;
  std::vector<std::string> still_held;
  for (const std::string& hold : holds) {
    if (releases(joints_[latest_joint_.at({hold, child})], trace)) {
      held_[hold].erase(child);
      result.released.push_back(hold);
    } else {
      still_held.push_back(hold);
    }
  }
  result.success = still_held.empty();
  result.message = still_held.empty() ? "'" + child + "' released"
                                      : "'" + child + "' is still held as '" + still_held.front() +
                                            "': the joint did not report itself detached";
  return result;
}

std::vector<std::string> ReferenceModel::welded() const {
  std::set<std::string> children;
  for (const Joint& joint : joints_) {
    if (joint.welded) {
      children.insert(joint.child);
    }
  }
  return {children.begin(), children.end()};
}

std::size_t ReferenceModel::stuckChildren() const {
  std::size_t stuck = 0;
  for (const auto& [hold, children] : held_) {
    for (const std::string& child : children) {
      if (!canStillRelease(joints_[latest_joint_.at({hold, child})])) {
        ++stuck;
      }
    }
  }
  return stuck;
}

std::string ReferenceModel::topicProblem(const std::string& hold, const std::string& child) const {
  if (!usableTopic("/sim/" + hold + "/state")) {
    return "Hold name '" + hold + "' cannot be part of a transport topic name";
  }
  if (!usableTopic("/sim/" + child + "/state")) {
    return "Model name '" + child + "' cannot be part of a transport topic name";
  }
  // The attach topic is the longest; the generation's digits cannot tip a
  // name over the limit unless it is within a few bytes of it.
  if (!usableTopic("/sim/" + hold + "/" + child + "/0/attach")) {
    return "'" + child + "' as '" + hold + "' makes a transport topic name that is too long";
  }
  return {};
}

bool ReferenceModel::usableTopic(const std::string& topic) const {
  for (const char* forbidden : {" ", "~", "@", ":=", "//"}) {
    if (topic.find(forbidden) != std::string::npos) {
      return false;
    }
  }
  // The transport qualifies a name as "@" partition "@" topic.
  return topic != "/" && topic.size() + partition_.size() + 2 <= kLongestTransportName;
}

bool ReferenceModel::releases(Joint& joint, CallTrace& trace) {
  if (!joint.listens) {
    return false;
  }
  trace.detach_published = true;
  for (int attempt = 0; attempt < kDetachAttempts; ++attempt) {
    ++joint.detach_messages;
    const JointMode& mode = joint.mode;
    const bool lets_go =
        joint.welded &&
        (mode.kind == JointMode::Kind::kNormal || mode.kind == JointMode::Kind::kText ||
         (mode.kind == JointMode::Kind::kConfirmAt && joint.detach_messages >= mode.confirm_at));
    if (lets_go) {
      joint.welded = false;
      // A joint that says so in other words lets go unseen by the node.
      if (mode.kind != JointMode::Kind::kText || mode.text == "detached") {
        return true;
      }
    }
  }
  return false;
}

bool ReferenceModel::canStillRelease(const Joint& joint) const {
  const JointMode& mode = joint.mode;
  const bool confirms = mode.kind == JointMode::Kind::kNormal ||
                        mode.kind == JointMode::Kind::kConfirmAt ||
                        (mode.kind == JointMode::Kind::kText && mode.text == "detached");
  return joint.listens && joint.welded && confirms;
}

}  // namespace sim_scene_reliability

#include "reference_model.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace sim_scene_reliability {

namespace {

using world_standin::JointMode;
using world_standin::SceneMode;
using world_standin::SystemAddMode;

constexpr char kDefaultHold[] = "default";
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

// The length of the XML character whose UTF-8 form starts at `at`, or 0: the
// well-formed byte sequences of UTF-8, less the code points XML 1.0 lacks
// (controls but tab, line feed and carriage return; U+FFFE and U+FFFF).
std::size_t xmlCharAt(const std::string& text, std::size_t at) {
  const auto in = [&text](std::size_t index, int low, int high) {
    if (index >= text.size()) {
      return false;
    }
    const int byte = static_cast<unsigned char>(text[index]);
    return byte >= low && byte <= high;
  };
  const int lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  }
  // The range of the first continuation byte depends on the lead byte, by
  // the table of well-formed sequences; any other lead byte starts nothing.
  int low = 0x80;
  int high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (!in(at + 1, low, high)) {
    return 0;
  }
  for (std::size_t index = at + 2; index < at + length; ++index) {
    if (!in(index, 0x80, 0xBF)) {
      return 0;
    }
  }
  const bool non_character =
      length == 3 && lead == 0xEF && in(at + 1, 0xBF, 0xBF) && in(at + 2, 0xBE, 0xBF);
  return non_character ? 0 : length;
}

// Empty when XML can carry `name`, else the answer that refuses it, with
// each byte that keeps it from being XML text shown as \xNN.
std::string unreadable(const std::string& what, const std::string& name) {
  std::string shown;
  bool readable = true;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = xmlCharAt(name, at);
    if (length > 0) {
      shown += name.substr(at, length);
      at += length;
      continue;
    }
    readable = false;
    char escaped[5];
    std::snprintf(escaped, sizeof(escaped), "\\x%02x", static_cast<unsigned char>(name[at]));
    shown += escaped;
    ++at;
  }
  return readable ? std::string() : what + " '" + shown + "' contains bytes that XML cannot carry";
}

// The first refusal among `names`, each with what it names.
std::string firstUnreadable(const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& [what, name] : names) {
    std::string problem = unreadable(what, name);
    if (!problem.empty()) {
      return problem;
    }
  }
  return {};
}

bool systemAccepts(const SystemAddMode& mode) {
  return mode.kind == SystemAddMode::Kind::kAnswer ||
         (mode.kind == SystemAddMode::Kind::kDelay && mode.delay_ms < kRequestTimeoutMs);
}

// The world queues the joint at once and answers after the node gave up.
bool systemAnswersLate(const SystemAddMode& mode) {
  return mode.kind == SystemAddMode::Kind::kDelay && mode.delay_ms >= kRequestTimeoutMs;
}

Answer answer(bool success, std::string message) {
  Answer result;
  result.success = success;
  result.message = std::move(message);
  return result;
}

}  // namespace

bool sceneAnswers(const SceneMode& mode) {
  return mode.kind == SceneMode::Kind::kAnswer ||
         (mode.kind == SceneMode::Kind::kDelay && mode.delay_ms < kRequestTimeoutMs);
}

ReferenceModel::ReferenceModel(const world_standin::Scene& scene, std::string robot_model,
                               std::string partition)
    : world_(scene.world),
      robot_model_(std::move(robot_model)),
      partition_(std::move(partition)),
      loaded_(scene) {
  for (const auto& model : loaded_.models) {
    top_level_.insert(model.name);
  }
  enterScene();
}

// The node sees top-level models and the ones nested directly in them; a
// later model of the same name replaces an earlier one.
void ReferenceModel::enterScene() {
  scene_.clear();
  const auto enter = [this](const world_standin::Model& model) {
    SceneEntry& entry = scene_[model.name];
    entry.first_link = model.links.empty() ? std::string() : model.links.front().name;
    entry.links.clear();
    for (const auto& link : model.links) {
      entry.links.insert(link.name);
    }
  };
  for (const auto& model : loaded_.models) {
    if (top_level_.count(model.name) == 0) {
      continue;
    }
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
  const std::string unreadable_name =
      firstUnreadable({{"Hold name", hold}, {"Model name", child}, {"Link name", call.link}});
  if (!unreadable_name.empty()) {
    return answer(false, unreadable_name);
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
  if (parent_entry->second.links.count(trimmed(link)) == 0) {
    return answer(false, "Model '" + parent + "' has no link named '" + link + "'");
  }
  const std::string unreadable_link =
      firstUnreadable({{"Link name", child_entry->second.first_link}, {"Link name", link}});
  if (!unreadable_link.empty()) {
    return answer(false, unreadable_link);
  }

  const std::string refused = "Gazebo refused the '" + hold + "' joint for '" + child + "'";
  const std::string welded =
      "'" + child + "' welded to " + parent + "/" + link + " as '" + hold + "'";
  const Pair pair{hold, child};
  // Every joint of the child that may still weld it goes first, whichever
  // hold name it was loaded for (those of other hold names first, in name
  // order): one child, one holder.
  std::set<std::string> holds;
  for (const auto* joints : {&late_joint_, &latest_joint_}) {
    for (const auto& entry : *joints) {
      if (entry.first.second == child && entry.first.first != hold) {
        holds.insert(entry.first.first);
      }
    }
  }
  for (const std::string& other : holds) {
    if (!settlesEarlier({other, child}, trace)) {
      return answer(false, refused);
    }
    const auto latest = latest_joint_.find({other, child});
    if (latest != latest_joint_.end()) {
      Joint& joint = joints_[latest->second];
      if (!joint.node_released && !joint.gone && !releases(joint, trace)) {
        return answer(false, refused);
      }
    }
  }
  if (!settlesEarlier(pair, trace)) {
    return answer(false, refused);
  }

  // The pair's joint that makes this weld (the same spawn of the holder, the
  // same link), whichever generation it is, becomes its latest; the one it
  // replaces is first made sure to hold nothing.
  const auto makes = [&](const Joint& joint) {
    return joint.hold == hold && joint.child == child && joint.accepted && joint.weld_known &&
           !joint.gone && joint.parent == parent &&
           joint.parent_incarnation == incarnation(parent) && joint.link == link;
  };
  const auto current = latest_joint_.find(pair);
  if (current == latest_joint_.end() || !makes(joints_[current->second])) {
    for (std::size_t index = joints_.size(); index-- > 0;) {
      if (!makes(joints_[index])) {
        continue;
      }
      if (current != latest_joint_.end()) {
        Joint& replaced = joints_[current->second];
        if (!replaced.node_released && !replaced.gone && !releases(replaced, trace)) {
          return answer(false, refused);
        }
      }
      latest_joint_[pair] = index;
      break;
    }
  }

  // The pair's joint welds again when it is told to on its attach topic, for
  // the same weld; another weld loads the pair's next joint, once the last
  // one is known to hold nothing.
  const auto latest = latest_joint_.find(pair);
  if (latest != latest_joint_.end()) {
    Joint& joint = joints_[latest->second];
    if (joint.parent == parent && joint.parent_incarnation == incarnation(parent) &&
        joint.link == link && reattaches(joint)) {
      trace.joint_welded_again = true;
      held_[hold].insert(child);
      return answer(true, welded);
    }
    if (!joint.node_released && !joint.gone && !releases(joint, trace)) {
      return answer(false, refused);
    }
  }

  int& generation = generations_[pair];
  if (spawned_.count(pair) > 0) {
    ++generation;
  }
  trace.system_asked = true;
  if (modes.system_add.kind != SystemAddMode::Kind::kSilent) {
    ++system_requests_;
  }
  if (systemAnswersLate(modes.system_add)) {
    trace.joint_loaded = true;
    late_joint_[pair] = load(pair, parent, link, generation, modes.joint);
    spawned_.insert(pair);
  }
  if (!systemAccepts(modes.system_add)) {
    return answer(false, refused);
  }

  trace.joint_loaded = true;
  const std::size_t loaded = load(pair, parent, link, generation, modes.joint);
  joints_[loaded].accepted = true;
  latest_joint_[pair] = loaded;
  spawned_.insert(pair);
  held_[hold].insert(child);
  return answer(true, welded);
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

std::vector<HoldEntry> ReferenceModel::holds() const {
  std::vector<HoldEntry> entries;
  for (const auto& [hold, children] : held_) {
    for (const std::string& child : children) {
      const Joint& joint = joints_[latest_joint_.at({hold, child})];
      entries.push_back({hold, child, joint.parent, joint.link, joint.generation});
    }
  }
  return entries;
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

std::size_t ReferenceModel::load(const Pair& pair, const std::string& parent,
                                 const std::string& link, int generation, const JointMode& mode) {
  Joint joint;
  joint.hold = pair.first;
  joint.child = pair.second;
  joint.parent = parent;
  joint.parent_incarnation = incarnation(parent);
  joint.link = link;
  joint.generation = generation;
  joint.mode = mode;
  joint.welded = true;
  joint.listens = mode.kind != JointMode::Kind::kNoSubscribe;
  joints_.push_back(joint);
  return joints_.size() - 1;
}

// The joints the pair's latest replaced, oldest first, that may hold the
// child again (a reset made them anew and they did not confirm), then a joint
// answered late: released first when it listens, and must say so; a late one
// that does not listen is taken for one never loaded.
bool ReferenceModel::settlesEarlier(const Pair& pair, CallTrace& trace) {
  const auto latest = latest_joint_.find(pair);
  const auto late = late_joint_.find(pair);
  for (std::size_t index = 0; index < joints_.size(); ++index) {
    Joint& joint = joints_[index];
    const bool replaced = (latest == latest_joint_.end() || latest->second != index) &&
                          (late == late_joint_.end() || late->second != index);
    if (replaced && joint.accepted && joint.hold == pair.first && joint.child == pair.second &&
        !joint.node_released && !joint.gone && !releases(joint, trace)) {
      return false;
    }
  }
  if (late == late_joint_.end()) {
    return true;
  }
  Joint& joint = joints_[late->second];
  if (!joint.gone && joint.listens && !releases(joint, trace)) {
    return false;
  }
  late_joint_.erase(late);
  return true;
}

bool ReferenceModel::releases(Joint& joint, CallTrace& trace) {
  if (!joint.listens || joint.gone) {
    return false;
  }
  trace.detach_published = true;
  // One the node knew had let go, and that the world did not make anew,
  // ignores the releases and still holds nothing; it is not told to attach.
  const bool had_let_go = joint.node_released;
  bool reported = false;
  for (int attempt = 0; attempt < kDetachAttempts; ++attempt) {
    const std::optional<std::string> text = worldDetach(joint);
    if (text == std::string("detached")) {
      joint.node_released = true;
      return true;
    }
    reported = reported || text.has_value();
  }
  if (had_let_go && !joint.made_anew) {
    return true;
  }
  // Not a word from it: one that let go unseen welds again when told to and
  // says so, and is then released once more.
  if (!had_let_go && !reported && worldAttach(joint) == std::string("attached") &&
      worldDetach(joint) == std::string("detached")) {
    joint.node_released = true;
    return true;
  }
  return false;
}

bool ReferenceModel::reattaches(Joint& joint) {
  if (joint.gone) {
    return false;
  }
  // From the first attach on the joint may hold the child. A joint that
  // holds already ignores every attach.
  joint.node_released = false;
  return worldAttach(joint) == std::string("attached");
}

std::optional<std::string> ReferenceModel::worldDetach(Joint& joint) {
  ++joint.detach_messages;
  const JointMode& mode = joint.mode;
  const bool lets_go =
      joint.welded &&
      (mode.kind == JointMode::Kind::kNormal || mode.kind == JointMode::Kind::kText ||
       (mode.kind == JointMode::Kind::kConfirmAt && joint.detach_messages >= mode.confirm_at));
  if (!lets_go) {
    return std::nullopt;
  }
  joint.welded = false;
  return mode.kind == JointMode::Kind::kText ? mode.text : std::string("detached");
}

std::optional<std::string> ReferenceModel::worldAttach(Joint& joint) {
  if (joint.welded) {
    return std::nullopt;
  }
  // The joint looks for its child at every step until it is there.
  if (!present(joint.child)) {
    joint.attach_pending = true;
    return std::nullopt;
  }
  joint.welded = true;
  return std::string("attached");
}

bool ReferenceModel::canStillRelease(const Joint& joint) const {
  const JointMode& mode = joint.mode;
  const bool confirms = mode.kind == JointMode::Kind::kNormal ||
                        mode.kind == JointMode::Kind::kConfirmAt ||
                        (mode.kind == JointMode::Kind::kText && mode.text == "detached");
  return joint.listens && !joint.gone && joint.welded && confirms;
}

}  // namespace sim_scene_reliability

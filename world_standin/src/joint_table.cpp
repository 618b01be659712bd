#include "joint_table.hpp"

#include <algorithm>
#include <stdexcept>

#include "joint_config.hpp"
#include "pose_math.hpp"

namespace world_standin {
namespace {

const Link* linkOf(const Model& model, const std::string& link) {
  const auto it = std::find_if(model.links.begin(), model.links.end(),
                               [&](const Link& l) { return l.name == link; });
  return it == model.links.end() ? nullptr : &*it;
}

bool hasLink(const Model& model, const std::string& link) {
  return linkOf(model, link) != nullptr;
}

// The pose of `child` relative to `link` now: where a fixed joint holds it.
Pose heldAt(const LiveScene& scene, uint64_t link, uint64_t child) {
  return compose(inverse(*scene.worldPose(link)), *scene.worldPose(child));
}

}  // namespace

void JointTable::queue(uint64_t entity_id, std::string innerxml, JointMode mode) {
  pending_.push_back({entity_id, std::move(innerxml), std::move(mode)});
}

void JointTable::onDetach(size_t i, int generation) {
  if (!current(i, generation)) return;
  JointInfo& joint = joints_[i];
  ++joint.detach_messages;
  // Like the real system, a detach only counts while the joint holds.
  if (!joint.welded()) return;
  const JointMode& mode = joint.mode;
  const bool releases =
      mode.kind == JointMode::Kind::kNormal || mode.kind == JointMode::Kind::kText ||
      mode.kind == JointMode::Kind::kLostReport ||
      (mode.kind == JointMode::Kind::kConfirmAt && joint.detach_messages >= mode.confirm_at);
  if (releases) {
    requests_[i].detach = true;
    attention_.insert(i);
  }
}

void JointTable::onAttach(size_t i, int generation) {
  if (!current(i, generation)) return;
  ++joints_[i].attach_messages;
  if (joints_[i].status == JointStatus::kReleased) {
    requests_[i].attach = true;
    attention_.insert(i);
  }
}

void JointTable::step(Actions& actions, bool acting) {
  for (auto& load : pending_) {
    const size_t i = joints_.size();
    joints_.emplace_back();
    requests_.emplace_back();
    holds_.emplace_back();
    loads_.push_back(std::move(load));
    configure(i, actions);
  }
  pending_.clear();
  if (!acting) return;
  // update() may keep a joint in attention_ (a missing child), so walk a copy.
  const std::vector<size_t> due(attention_.begin(), attention_.end());
  for (size_t i : due) update(i, actions);
}

void JointTable::onRemoved(const std::vector<uint32_t>& ids, Actions& actions) {
  const std::set<uint64_t> gone(ids.begin(), ids.end());
  for (size_t i = 0; i < joints_.size(); ++i) {
    JointInfo& joint = joints_[i];
    if (joint.status == JointStatus::kRemoved || gone.count(joint.entity_id) == 0) continue;
    const bool wired = joint.status != JointStatus::kInvalid;
    joint.status = JointStatus::kRemoved;
    letGo(i);
    attention_.erase(i);
    if (wired) unwire(i, actions);
    actions.log.push_back(name(i) + " removed with '" + joint.model + "'");
  }
}

void JointTable::recreate(Actions& actions) {
  for (size_t i = 0; i < joints_.size(); ++i) {
    if (joints_[i].status == JointStatus::kRemoved) continue;
    if (joints_[i].status != JointStatus::kInvalid) unwire(i, actions);
    const int generation = joints_[i].generation + 1;
    joints_[i] = JointInfo();
    joints_[i].generation = generation;
    requests_[i] = Requests();
    holds_[i] = Hold();
    attention_.erase(i);
    configure(i, actions);
  }
}

void JointTable::carryWelded() {
  std::vector<size_t> carriers;
  std::vector<size_t> others;
  std::set<uint64_t> children;
  for (size_t i = 0; i < joints_.size(); ++i) {
    const uint64_t child = holds_[i].child_model;
    if (!joints_[i].welded() || !scene_.byId(child)) continue;
    (children.insert(child).second ? carriers : others).push_back(i);
  }
  // A child whose holder is itself held moves once its holder has: passes
  // until nothing moves, at most one per carrier (a nested child's pose
  // comes back with rounding, so a pass may find it moved by a hair).
  for (size_t pass = 0; pass <= carriers.size(); ++pass) {
    bool moved = false;
    for (size_t i : carriers) {
      const Hold& hold = holds_[i];
      const Pose target = compose(*scene_.worldPose(hold.parent_link), hold.relative);
      if (*scene_.worldPose(hold.child_model) == target) continue;
      scene_.setWorldPose(hold.child_model, target);
      moved = true;
    }
    if (!moved) break;
  }
  // The other joints on a child hold it where it is now, so that the next
  // one to carry it after a release takes it from there.
  for (size_t i : others) {
    Hold& hold = holds_[i];
    hold.relative = heldAt(scene_, hold.parent_link, hold.child_model);
  }
}

std::vector<JointTable::Weld> JointTable::welds() const {
  std::vector<Weld> welds;
  for (size_t i = 0; i < joints_.size(); ++i) {
    if (joints_[i].weld_entity != 0) {
      welds.push_back({joints_[i].weld_entity, holds_[i].parent_link, holds_[i].child_link});
    }
  }
  return welds;
}

std::vector<std::string> JointTable::welded() const {
  std::set<std::string> children;
  for (const auto& joint : joints_) {
    if (joint.welded()) children.insert(joint.child_model);
  }
  return {children.begin(), children.end()};
}

void JointTable::configure(size_t i, Actions& actions) {
  const Load& load = loads_[i];
  JointInfo& joint = joints_[i];
  joint.entity_id = load.entity_id;
  joint.mode = load.mode;

  const Model* holder = scene_.byId(load.entity_id);
  JointConfig config;
  std::string error;
  if (!holder) {
    error = "entity " + std::to_string(load.entity_id) + " is not a model";
    // The topics are still shown, with an empty model name in the defaults.
    parseJointConfig(load.innerxml, "", config);
  } else {
    joint.model = holder->name;
    error = parseJointConfig(load.innerxml, joint.model, config);
    if (error.empty() && !hasLink(*holder, config.parent_link)) {
      error = "'" + config.parent_link + "' is not a link of '" + joint.model + "'";
    }
  }
  joint.parent_link = config.parent_link;
  joint.child_model = config.child_model;
  joint.child_link = config.child_link;
  joint.attach_topic = config.attach_topic;
  joint.detach_topic = config.detach_topic;
  joint.output_topic = config.output_topic;

  if (!error.empty()) {
    joint.status = JointStatus::kInvalid;
    joint.error = error;
    actions.log.push_back(name(i) + " invalid: " + error);
    return;
  }
  joint.status = JointStatus::kWaiting;
  actions.wire.push_back({i, joint.generation, joint.attach_topic, joint.detach_topic,
                          joint.mode.kind != JointMode::Kind::kNoSubscribe, joint.output_topic});
  actions.log.push_back(name(i) + (joint.generation == 0 ? " loaded" : " re-created") + " into '" +
                        joint.model + "' for '" + joint.child_model + "' (" + toString(joint.mode) +
                        ")");
  attention_.insert(i);
}

void JointTable::unwire(size_t i, Actions& actions) {
  auto& wire = actions.wire;
  wire.erase(
      std::remove_if(wire.begin(), wire.end(), [i](const Wiring& w) { return w.joint == i; }),
      wire.end());
  auto& publish = actions.publish;
  publish.erase(
      std::remove_if(publish.begin(), publish.end(),
                     [i](const std::pair<size_t, std::string>& p) { return p.first == i; }),
      publish.end());
  actions.unwire.push_back(i);
}

void JointTable::update(size_t i, Actions& actions) {
  JointInfo& joint = joints_[i];
  Requests& request = requests_[i];
  if (joint.status == JointStatus::kWelded && request.detach) {
    request.detach = false;
    joint.status = JointStatus::kReleased;
    letGo(i);
    const std::string text =
        joint.mode.kind == JointMode::Kind::kText ? joint.mode.text : std::string("detached");
    if (joint.mode.kind == JointMode::Kind::kLostReport && !request.report_lost) {
      request.report_lost = true;
      actions.log.push_back(name(i) + " released '" + joint.child_model + "' (report lost)");
    } else {
      actions.publish.emplace_back(i, text);
      actions.log.push_back(name(i) + " released '" + joint.child_model + "'");
    }
  } else if ((joint.status == JointStatus::kWaiting || joint.status == JointStatus::kReleased) &&
             request.attach) {
    if (!childExists(joint)) return;  // looked for again at the next step
    request.attach = false;
    joint.status = JointStatus::kWelded;
    weld(i, actions);
    actions.publish.emplace_back(i, "attached");
    actions.log.push_back(name(i) + " welded '" + joint.child_model + "' to '" + joint.model + "/" +
                          joint.parent_link + "'");
  }
  attention_.erase(i);
}

// A fixed joint at the current relative pose, an entity of its own.
void JointTable::weld(size_t i, Actions& actions) {
  JointInfo& joint = joints_[i];
  const Model& holder = *scene_.byId(joint.entity_id);
  const Model& child = *scene_.byName(joint.child_model);
  Hold& hold = holds_[i];
  hold.parent_link = linkOf(holder, joint.parent_link)->id;
  hold.child_model = child.id;
  hold.child_link = linkOf(child, joint.child_link)->id;
  hold.relative = heldAt(scene_, hold.parent_link, child.id);
  try {
    joint.weld_entity = scene_.takeNewId();
  } catch (const std::runtime_error& e) {
    actions.log.push_back(name(i) + ": its weld has no entity: " + e.what());
  }
}

void JointTable::letGo(size_t i) {
  joints_[i].weld_entity = 0;
  holds_[i] = Hold();
}

bool JointTable::current(size_t i, int generation) const {
  return i < joints_.size() && joints_[i].generation == generation &&
         joints_[i].status != JointStatus::kRemoved;
}

bool JointTable::childExists(const JointInfo& joint) const {
  const Model* child = scene_.byName(joint.child_model);
  return child && hasLink(*child, joint.child_link);
}

std::string JointTable::name(size_t index) const {
  return "joint " + std::to_string(index);
}

}  // namespace world_standin

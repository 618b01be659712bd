#include "joint_table.hpp"

#include <algorithm>

#include "joint_config.hpp"

namespace world_standin {
namespace {

void index(const std::vector<Model>& models, std::unordered_map<uint64_t, const Model*>& by_id,
           std::unordered_map<std::string, const Model*>& by_name) {
  for (const auto& model : models) {
    by_id.emplace(model.id, &model);
    by_name.emplace(model.name, &model);
    index(model.models, by_id, by_name);
  }
}

bool hasLink(const Model& model, const std::string& link) {
  return std::any_of(model.links.begin(), model.links.end(),
                     [&](const Link& l) { return l.name == link; });
}

}  // namespace

JointTable::JointTable(const Scene& scene) {
  index(scene.models, models_by_id_, models_by_name_);
}

void JointTable::queue(uint64_t entity_id, std::string innerxml, JointMode mode) {
  pending_.push_back({entity_id, std::move(innerxml), std::move(mode)});
}

void JointTable::onDetach(size_t i) {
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

void JointTable::onAttach(size_t i) {
  ++joints_[i].attach_messages;
  if (joints_[i].status == JointStatus::kReleased) {
    requests_[i].attach = true;
    attention_.insert(i);
  }
}

void JointTable::step(Actions& actions) {
  for (const auto& pending : pending_) configure(pending, actions);
  pending_.clear();
  // update() may keep a joint in attention_ (a missing child), so walk a copy.
  const std::vector<size_t> due(attention_.begin(), attention_.end());
  for (size_t i : due) update(i, actions);
}

std::vector<std::string> JointTable::welded() const {
  std::set<std::string> children;
  for (const auto& joint : joints_) {
    if (joint.welded()) children.insert(joint.child_model);
  }
  return {children.begin(), children.end()};
}

void JointTable::configure(const Pending& pending, Actions& actions) {
  const size_t i = joints_.size();
  JointInfo& joint = joints_.emplace_back();
  requests_.emplace_back();
  joint.entity_id = pending.entity_id;
  joint.mode = pending.mode;

  const auto holder = models_by_id_.find(pending.entity_id);
  JointConfig config;
  std::string error;
  if (holder == models_by_id_.end()) {
    error = "entity " + std::to_string(pending.entity_id) + " is not a model";
    // The topics are still shown, with an empty model name in the defaults.
    parseJointConfig(pending.innerxml, "", config);
  } else {
    joint.model = holder->second->name;
    error = parseJointConfig(pending.innerxml, joint.model, config);
    if (error.empty() && !hasLink(*holder->second, config.parent_link)) {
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
  actions.wire.push_back({i, joint.attach_topic, joint.detach_topic,
                          joint.mode.kind != JointMode::Kind::kNoSubscribe, joint.output_topic});
  actions.log.push_back(name(i) + " loaded into '" + joint.model + "' for '" + joint.child_model +
                        "' (" + toString(joint.mode) + ")");
  attention_.insert(i);
}

void JointTable::update(size_t i, Actions& actions) {
  JointInfo& joint = joints_[i];
  Requests& request = requests_[i];
  if (joint.status == JointStatus::kWelded && request.detach) {
    request.detach = false;
    joint.status = JointStatus::kReleased;
    const std::string text =
        joint.mode.kind == JointMode::Kind::kText ? joint.mode.text : std::string("detached");
    if (joint.mode.kind == JointMode::Kind::kLostReport && !request.report_lost) {
      request.report_lost = true;
      actions.log.push_back(name(i) + " released '" + joint.child_model + "' (report lost)");
    } else {
      actions.publish.emplace_back(i, text);
      actions.log.push_back(name(i) + " released '" + joint.child_model + "'");
    }
  } else if (joint.status != JointStatus::kWelded && joint.status != JointStatus::kInvalid &&
             request.attach) {
    if (!childExists(joint)) return;  // looked for again at the next step
    request.attach = false;
    joint.status = JointStatus::kWelded;
    actions.publish.emplace_back(i, "attached");
    actions.log.push_back(name(i) + " welded '" + joint.child_model + "' to '" + joint.model + "/" +
                          joint.parent_link + "'");
  }
  attention_.erase(i);
}

bool JointTable::childExists(const JointInfo& joint) const {
  const auto child = models_by_name_.find(joint.child_model);
  return child != models_by_name_.end() && hasLink(*child->second, joint.child_link);
}

std::string JointTable::name(size_t index) const {
  return "joint " + std::to_string(index);
}

}  // namespace world_standin

// The reference model's account of what happens between requests: world
// resets, models removed and spawned again.
#include <algorithm>

#include "reference_model.hpp"

namespace sim_scene_reliability {

namespace {

void collectNames(const world_standin::Model& model, std::set<std::string>& names) {
  names.insert(model.name);
  for (const auto& nested : model.models) {
    collectNames(nested, names);
  }
}

bool contains(const world_standin::Model& model, const std::string& name) {
  if (model.name == name) {
    return true;
  }
  return std::any_of(
      model.models.begin(), model.models.end(),
      [&name](const world_standin::Model& nested) { return contains(nested, name); });
}

std::string quoted(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text;
  for (const auto& [hold, child] : pairs) {
    text += (text.empty() ? "'" : ", '") + child + "' as '" + hold + "'";
  }
  return text;
}

// How the node looks for a pair's joints: 16 generations at a time from 0,
// until it has found as many as publish the pair's state, or two batches past
// the highest it found.
constexpr int kGenerationBatch = 16;
constexpr int kGenerationGap = 2 * kGenerationBatch;

}  // namespace

std::string resetWarning(const std::string& world,
                         const std::vector<std::pair<std::string, std::string>>& released) {
  return "World '" + world + "' was reset; " +
         (released.empty() ? std::string("no hold to release") : "released " + quoted(released));
}

std::string restartWarning(const std::string& world, const RestartOutcome& outcome) {
  return outcome.welded.empty() ? std::string()
                                : "Released welds an earlier sim_scene left in world '" + world +
                                      "': " + quoted(outcome.welded);
}

std::string restartNote(const std::string& world, const RestartOutcome& outcome) {
  return outcome.idle.empty() ? std::string()
                              : "Joints an earlier sim_scene left in world '" + world +
                                    "' held nothing: " + quoted(outcome.idle);
}

RestartOutcome ReferenceModel::restartNode(const WorldModes& modes) {
  held_.clear();
  latest_joint_.clear();
  late_joint_.clear();
  generations_.clear();
  spawned_.clear();
  // Every joint the world runs publishes its pair's state; those that listen
  // are found, by generation.
  std::map<Pair, std::vector<std::size_t>> in_world;
  for (std::size_t index = 0; index < joints_.size(); ++index) {
    if (!joints_[index].gone) {
      in_world[{joints_[index].hold, joints_[index].child}].push_back(index);
    }
  }
  RestartOutcome outcome;
  for (auto& [pair, indices] : in_world) {
    std::map<int, std::vector<std::size_t>> listening;
    for (const std::size_t index : indices) {
      if (joints_[index].listens) {
        listening[joints_[index].generation].push_back(index);
      }
    }
    std::vector<std::size_t> found;
    int searched = 0;
    int highest = -1;
    while (found.size() < indices.size() && searched - highest - 1 < kGenerationGap) {
      for (int generation = searched; generation < searched + kGenerationBatch; ++generation) {
        const auto at = listening.find(generation);
        if (at != listening.end()) {
          found.insert(found.end(), at->second.begin(), at->second.end());
          highest = generation;
        }
      }
      searched += kGenerationBatch;
    }
    bool let_go = false;
    for (const std::size_t index : found) {
      Joint& joint = joints_[index];
      for (int attempt = 0; attempt < kDetachAttempts; ++attempt) {
        if (worldDetach(joint) == std::string("detached")) {
          let_go = true;
          break;
        }
      }
      joint.node_released = true;
      // Kept by the new node as a joint of its own pair's past, its weld
      // not known.
      joint.accepted = true;
      joint.weld_known = false;
    }
    // The node knows nothing of those it did not find.
    for (const std::size_t index : indices) {
      if (std::find(found.begin(), found.end(), index) == found.end()) {
        joints_[index].accepted = false;
      }
    }
    if (found.size() < indices.size()) {
      highest = std::max(highest, searched - 1);
    }
    // A '/' in a name lets the pair's topic be read as other pairs: the node
    // keeps every reading's generations clear, and names the one whose child
    // the world's scene has (the first without a scene).
    const std::string names = pair.first + "/" + pair.second;
    std::vector<Pair> readings;
    for (std::size_t slash = names.find('/'); slash != std::string::npos;
         slash = names.find('/', slash + 1)) {
      if (slash > 0 && slash + 1 < names.size()) {
        readings.emplace_back(names.substr(0, slash), names.substr(slash + 1));
      }
    }
    Pair named = readings.front();
    if (sceneAnswers(modes.scene)) {
      const auto in_scene = std::find_if(readings.begin(), readings.end(),
                                         [this](const Pair& r) { return present(r.second); });
      if (in_scene != readings.end()) {
        named = *in_scene;
      }
    }
    for (const Pair& reading : readings) {
      if (highest >= 0) {
        generations_[reading] = highest;
        spawned_.insert(reading);
      }
    }
    if (let_go) {
      outcome.welded.push_back(named);
    } else if (!found.empty()) {
      outcome.idle.push_back(named);
    }
  }
  std::sort(outcome.welded.begin(), outcome.welded.end());
  std::sort(outcome.idle.begin(), outcome.idle.end());
  return outcome;
}

EventOutcome ReferenceModel::reset(world_standin::ResetMode mode) {
  const bool recreate = mode == world_standin::ResetMode::kRecreate;
  for (Joint& joint : joints_) {
    joint.made_anew = recreate && !joint.gone;
  }
  if (recreate) {
    // The models as loaded, with their first ids: one spawned since goes,
    // with the joints loaded into it; every other joint is made again and
    // welds its child at its first step.
    top_level_.clear();
    for (const auto& model : loaded_.models) {
      top_level_.insert(model.name);
    }
    for (Joint& joint : joints_) {
      if (joint.gone) {
        continue;
      }
      if (joint.parent_incarnation > 0) {
        joint.gone = true;
        joint.welded = false;
        joint.attach_pending = false;
        continue;
      }
      joint.welded = true;
      joint.attach_pending = false;
      joint.detach_messages = 0;
    }
    incarnation_.clear();
    enterScene();
  }

  // The node releases every joint it loaded, each confirmed by a report of
  // its own; one that does not confirm may hold its child, and its pair's
  // next attach makes sure of it. A joint gone with its holder holds nothing.
  CallTrace trace;
  std::set<std::size_t> latest;
  for (const auto& entry : latest_joint_) {
    Joint& joint = joints_[entry.second];
    latest.insert(entry.second);
    joint.node_released = joint.gone || releases(joint, trace);
  }
  // Those a later load of their pair replaced were released before; they
  // hold again only where the world made them again.
  for (std::size_t index = 0; recreate && index < joints_.size(); ++index) {
    Joint& joint = joints_[index];
    if (joint.accepted && !joint.gone && latest.count(index) == 0) {
      // One that does not confirm may hold its child again.
      joint.node_released = releases(joint, trace);
    }
  }

  EventOutcome outcome;
  outcome.released = heldPairs();
  held_.clear();
  return outcome;
}

EventOutcome ReferenceModel::remove(const std::string& model) {
  const std::set<std::string> names = namesUnder(model);
  top_level_.erase(model);
  enterScene();

  // Joints loaded into a removed model go with it.
  std::set<std::size_t> went;
  for (std::size_t index = 0; index < joints_.size(); ++index) {
    Joint& joint = joints_[index];
    if (joint.gone || names.count(joint.parent) == 0 ||
        joint.parent_incarnation != incarnation(joint.parent)) {
      continue;
    }
    joint.gone = true;
    joint.welded = false;
    joint.attach_pending = false;
    joint.node_released = true;
    went.insert(index);
  }

  // The node lets go of every hold the removal took part in: a joint still
  // counts itself attached to a removed child and lets go when told.
  EventOutcome outcome;
  CallTrace trace;
  std::vector<Pair> forgotten;
  for (const auto& [hold, children] : held_) {
    for (const std::string& child : children) {
      const std::size_t index = latest_joint_.at({hold, child});
      Joint& joint = joints_[index];
      if (went.count(index) > 0) {
        outcome.warnings.push_back("'" + joint.parent + "' was removed from world '" + world_ +
                                   "' while holding '" + child + "' as '" + hold + "'; released");
      } else if (names.count(child) > 0) {
        releases(joint, trace);
        outcome.warnings.push_back("'" + child + "' was removed from world '" + world_ +
                                   "' while held as '" + hold + "'; released");
      } else {
        continue;
      }
      forgotten.emplace_back(hold, child);
    }
  }
  for (const auto& [hold, child] : forgotten) {
    held_[hold].erase(child);
  }
  return outcome;
}

void ReferenceModel::respawn(const std::string& model) {
  const std::set<std::string> names = namesUnder(model);
  top_level_.insert(model);
  for (const std::string& name : names) {
    ++incarnation_[name];
  }
  enterScene();
  for (Joint& joint : joints_) {
    if (joint.attach_pending && !joint.gone && names.count(joint.child) > 0) {
      joint.attach_pending = false;
      joint.welded = true;
    }
  }
}

std::string ReferenceModel::topLevelOf(const std::string& model) const {
  for (const auto& top : loaded_.models) {
    if (contains(top, model)) {
      return top.name;
    }
  }
  return {};
}

std::vector<std::string> ReferenceModel::removedModels() const {
  std::vector<std::string> removed;
  for (const auto& model : loaded_.models) {
    if (top_level_.count(model.name) == 0) {
      removed.push_back(model.name);
    }
  }
  return removed;
}

bool ReferenceModel::respawnable(const std::string& model) const {
  return std::any_of(
      loaded_.models.begin(), loaded_.models.end(),
      [&model](const world_standin::Model& top) { return top.name == model && !top.sdf.empty(); });
}

std::vector<std::pair<std::string, std::string>> ReferenceModel::heldPairs() const {
  std::vector<Pair> pairs;
  for (const auto& [hold, children] : held_) {
    for (const std::string& child : children) {
      pairs.emplace_back(hold, child);
    }
  }
  return pairs;
}

std::string ReferenceModel::holderOf(const std::string& hold, const std::string& child) const {
  return joints_[latest_joint_.at({hold, child})].parent;
}

bool ReferenceModel::holdsRespawned() const {
  for (const auto& [hold, child] : heldPairs()) {
    if (incarnation(child) > 0 || incarnation(holderOf(hold, child)) > 0) {
      return true;
    }
  }
  return false;
}

std::map<std::string, int> ReferenceModel::detachMessages() const {
  std::map<std::string, int> counts;
  for (const Joint& joint : joints_) {
    counts["/sim/" + joint.hold + "/" + joint.child + "/" + std::to_string(joint.generation) +
           "/detach"] = joint.detach_messages;
  }
  return counts;
}

std::set<std::string> ReferenceModel::namesUnder(const std::string& model) const {
  std::set<std::string> names;
  for (const auto& top : loaded_.models) {
    if (top.name == model) {
      collectNames(top, names);
    }
  }
  return names;
}

int ReferenceModel::incarnation(const std::string& model) const {
  const auto found = incarnation_.find(model);
  return found == incarnation_.end() ? 0 : found->second;
}

}  // namespace sim_scene_reliability

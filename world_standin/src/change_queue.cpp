#include "change_queue.hpp"

#include <stdexcept>

namespace world_standin {
namespace {

std::map<std::string, uint64_t> topLevelNames(const Scene& scene) {
  std::map<std::string, uint64_t> names;
  for (const auto& model : scene.models) names.emplace(model.name, model.id);
  return names;
}

}  // namespace

void ChangeQueue::control(bool pause, bool reset, bool rewind_clock, bool reset_models) {
  Change change;
  change.kind = Change::Kind::kControl;
  change.pause = pause;
  change.reset = reset;
  change.rewind_clock = rewind_clock;
  change.reset_models = reset_models;
  changes_.push_back(std::move(change));
}

std::string ChangeQueue::remove(const std::string& name, uint64_t id) {
  if (name.empty() && id == 0) return "no name and no id";
  const auto names = expected();
  auto found = names.end();
  if (!name.empty()) {
    found = names.find(name);
  } else {
    for (auto it = names.begin(); it != names.end(); ++it) {
      if (it->second == id) found = it;
    }
  }
  if (found == names.end() || (id != 0 && found->second != id)) {
    return "no top-level model " +
           (name.empty() ? "with id " + std::to_string(id) : "'" + name + "'") +
           (!name.empty() && id != 0 ? " with id " + std::to_string(id) : "");
  }
  Change change;
  change.kind = Change::Kind::kRemove;
  change.name = found->first;
  changes_.push_back(std::move(change));
  return "";
}

std::string ChangeQueue::create(Model model) {
  if (model.name.empty()) return "the model has no name";
  if (expected().count(model.name) != 0) return "a model '" + model.name + "' exists";
  try {
    scene_.giveNewIds(model);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  Change change;
  change.kind = Change::Kind::kCreate;
  change.model = std::move(model);
  changes_.push_back(std::move(change));
  return "";
}

std::string ChangeQueue::setPose(const std::string& name, uint64_t id, const Pose& pose) {
  if (id != 0 ? !scene_.byId(id) : expected().count(name) == 0) {
    return id != 0 ? "no model with id " + std::to_string(id) : "no top-level model '" + name + "'";
  }
  Change change;
  change.kind = Change::Kind::kSetPose;
  change.name = name;
  change.id = id;
  change.pose = pose;
  changes_.push_back(std::move(change));
  return "";
}

std::vector<Change> ChangeQueue::take() {
  std::vector<Change> taken;
  taken.swap(changes_);
  return taken;
}

std::map<std::string, uint64_t> ChangeQueue::expected() const {
  auto names = topLevelNames(scene_.current());
  for (const auto& change : changes_) {
    if (change.kind == Change::Kind::kRemove) {
      names.erase(change.name);
    } else if (change.kind == Change::Kind::kCreate) {
      names.emplace(change.model.name, change.model.id);
    } else if (change.reset_models) {
      names = topLevelNames(scene_.loaded());
    }
  }
  return names;
}

}  // namespace world_standin

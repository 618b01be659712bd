#include "live_scene.hpp"

#include <algorithm>
#include <set>

#include "entity_ids.hpp"
#include "pose_math.hpp"

namespace world_standin {
namespace {

template <typename Place>
void index(std::vector<Model>& models, const Model* parent,
           std::unordered_map<uint64_t, Place>& by_id,
           std::unordered_map<std::string, const Model*>& by_name) {
  for (auto& model : models) {
    by_id.emplace(model.id, Place{&model, parent, nullptr});
    for (const auto& link : model.links) by_id.emplace(link.id, Place{&model, parent, &link});
    by_name.emplace(model.name, &model);  // the first of a name wins
    index(model.models, &model, by_id, by_name);
  }
}

void collect(const Model& model, std::vector<uint32_t>& ids) {
  ids.push_back(model.id);
  for (const auto& link : model.links) ids.push_back(link.id);
  for (const auto& nested : model.models) collect(nested, ids);
}

}  // namespace

std::vector<uint32_t> entityIds(const Model& model) {
  std::vector<uint32_t> ids;
  collect(model, ids);
  return ids;
}

LiveScene::LiveScene(Scene loaded) : loaded_(std::move(loaded)), current_(loaded_) {
  reindex();
}

const Model* LiveScene::byId(uint64_t id) const {
  const auto it = by_id_.find(id);
  return it == by_id_.end() || it->second.link ? nullptr : it->second.model;
}

const Model* LiveScene::byName(const std::string& name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

const Model* LiveScene::topLevel(const std::string& name) const {
  const auto it = std::find_if(current_.models.begin(), current_.models.end(),
                               [&](const Model& m) { return m.name == name; });
  return it == current_.models.end() ? nullptr : &*it;
}

std::optional<Pose> LiveScene::worldPose(uint64_t id) const {
  const auto it = by_id_.find(id);
  if (it == by_id_.end()) return std::nullopt;
  const Place& place = it->second;
  const Pose model =
      place.parent ? compose(*worldPose(place.parent->id), place.model->pose) : place.model->pose;
  return place.link ? compose(model, place.link->pose) : model;
}

bool LiveScene::setPose(uint64_t model_id, const Pose& pose) {
  const auto it = by_id_.find(model_id);
  if (it == by_id_.end() || it->second.link) return false;
  it->second.model->pose = pose;
  return true;
}

bool LiveScene::setWorldPose(uint64_t model_id, const Pose& world) {
  const auto it = by_id_.find(model_id);
  if (it == by_id_.end() || it->second.link) return false;
  const Place& place = it->second;
  place.model->pose = place.parent ? compose(inverse(*worldPose(place.parent->id)), world) : world;
  return true;
}

void LiveScene::giveNewIds(Model& model) {
  giveIds(model, current_);
}

uint32_t LiveScene::takeNewId() {
  return takeId(current_);
}

void LiveScene::add(Model model) {
  current_.models.push_back(std::move(model));
  reindex();
}

std::vector<uint32_t> LiveScene::remove(const std::string& name) {
  const auto it = std::find_if(current_.models.begin(), current_.models.end(),
                               [&](const Model& m) { return m.name == name; });
  if (it == current_.models.end()) return {};
  std::vector<uint32_t> ids = entityIds(*it);
  current_.models.erase(it);
  reindex();
  return ids;
}

std::vector<std::vector<uint32_t>> LiveScene::reset() {
  std::set<uint32_t> loaded_ids;
  for (const auto& model : loaded_.models) loaded_ids.insert(model.id);
  std::vector<std::vector<uint32_t>> gone;
  for (const auto& model : current_.models) {
    if (loaded_ids.count(model.id) == 0) gone.push_back(entityIds(model));
  }
  const uint32_t next_id = current_.next_id;
  current_ = loaded_;
  current_.next_id = next_id;
  reindex();
  return gone;
}

void LiveScene::reindex() {
  by_id_.clear();
  by_name_.clear();
  index(current_.models, nullptr, by_id_, by_name_);
}

}  // namespace world_standin

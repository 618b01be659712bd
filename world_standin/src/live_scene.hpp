// The models of a running world: those it loaded, less those removed since,
// plus those spawned since, with lookups by id and by name at any depth, and
// their poses. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "world_standin/scene.hpp"

namespace world_standin {

class LiveScene {
public:
  explicit LiveScene(Scene loaded);

  const Scene& loaded() const { return loaded_; }
  const Scene& current() const { return current_; }

  // A model at any depth; nullptr when there is none.
  const Model* byId(uint64_t id) const;
  // The first model of that name at any depth, in scene order.
  const Model* byName(const std::string& name) const;
  // The top-level model of that name; nullptr when there is none.
  const Model* topLevel(const std::string& name) const;

  // The pose of a model or link in the world's frame; nothing when no model
  // or link has that id.
  std::optional<Pose> worldPose(uint64_t id) const;
  // A model's pose in its parent's frame; false when no model has that id.
  bool setPose(uint64_t model_id, const Pose& pose);
  // Places a model so that its pose in the world's frame is `world`.
  bool setWorldPose(uint64_t model_id, const Pose& world);

  // Gives a model about to be added ids that were never used in this world.
  // Throws std::runtime_error when the ids run out.
  void giveNewIds(Model& model);
  // An entity id never used in this world, for an entity that is no model
  // or link. Throws as giveNewIds.
  uint32_t takeNewId();
  void add(Model model);
  // Removes a top-level model; the ids of it, its links and nested models,
  // empty when there is no such model.
  std::vector<uint32_t> remove(const std::string& name);
  // Back to the models as loaded, with their ids and poses; ids are not
  // handed out again. Returns the ids of each model that went, one list per model.
  std::vector<std::vector<uint32_t>> reset();

private:
  void reindex();

  // What holds a model or link: its model (nullptr for a top-level model).
  struct Place {
    Model* model;
    const Model* parent;
    const Link* link;  // nullptr for a model
  };

  const Scene loaded_;
  Scene current_;
  std::unordered_map<uint64_t, Place> by_id_;  // models and links
  std::unordered_map<std::string, const Model*> by_name_;
};

// The ids of a model, its links and nested models, depth first.
std::vector<uint32_t> entityIds(const Model& model);

}  // namespace world_standin

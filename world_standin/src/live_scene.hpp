// The models of a running world: those it loaded, less those removed since,
// plus those spawned since, with lookups by id and by name at any depth.
// Not thread-safe.
#pragma once

#include <cstdint>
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

  // Gives a model about to be added ids that were never used in this world.
  // Throws std::runtime_error when the ids run out.
  void giveNewIds(Model& model);
  void add(Model model);
  // Removes a top-level model; the ids of it, its links and nested models,
  // empty when there is no such model.
  std::vector<uint32_t> remove(const std::string& name);
  // Back to the models as loaded, with their ids; ids are not handed out
  // again. Returns the ids of each model that went, one list per model.
  std::vector<std::vector<uint32_t>> reset();

private:
  void reindex();

  const Scene loaded_;
  Scene current_;
  std::unordered_map<uint64_t, const Model*> by_id_;
  std::unordered_map<std::string, const Model*> by_name_;
};

// The ids of a model, its links and nested models, depth first.
std::vector<uint32_t> entityIds(const Model& model);

}  // namespace world_standin

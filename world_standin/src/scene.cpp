/*
 * Gives entities their ids from one counter kept in the scene, and counts or generates models. Ids
 * rise by one in the order of the calls, so that order decides who gets which. Nested models count
 * and are numbered like top-level ones.
 */
#include "world_standin/scene.hpp"

#include <limits>
#include <stdexcept>

#include "entity_ids.hpp"

namespace world_standin {
namespace {

size_t countModels(const std::vector<Model>& models) {
  size_t count = models.size();
  for (const auto& model : models) count += countModels(model.models);
  return count;
}

}  // namespace

uint32_t takeId(Scene& scene) {
  if (scene.next_id == 0) throw std::runtime_error("entity ids exhausted (ids are 32-bit)");
  const uint32_t id = scene.next_id;
  // Wraps to 0 after the largest id, which marks the ids as used up.
  scene.next_id = id == std::numeric_limits<uint32_t>::max() ? 0 : id + 1;
  return id;
}

// Depth first: with next_id at 5, a model with two links takes 5, its links 6 and 7, and its first
// nested model 8.
void giveIds(Model& model, Scene& scene) {
  model.id = takeId(scene);
  for (auto& link : model.links) link.id = takeId(scene);
  for (auto& nested : model.models) giveIds(nested, scene);
}

size_t Scene::modelCount() const {
  return countModels(models);
}

void addGeneratedModels(Scene& scene, int count, int links) {
  scene.models.reserve(scene.models.size() + static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    Model model;
    model.name = "gen_" + std::to_string(i);
    model.id = takeId(scene);
    for (int j = 1; j <= links; ++j)
      model.links.push_back({"link_" + std::to_string(j), takeId(scene), Pose()});
    scene.models.push_back(std::move(model));
  }
}

}  // namespace world_standin

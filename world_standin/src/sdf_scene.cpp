#include <sdf/Link.hh>
#include <sdf/Model.hh>
#include <sdf/Root.hh>
#include <sdf/World.hh>

#include <stdexcept>

#include "entity_ids.hpp"
#include "world_standin/scene.hpp"

namespace world_standin {
namespace {

// A model gets its id before its links, and its links before its nested
// models, which is the order a scene lists them in.
Model loadModel(const sdf::Model& source, Scene& scene) {
  Model model;
  model.name = source.Name();
  model.id = takeId(scene);
  for (uint64_t i = 0; i < source.LinkCount(); ++i) {
    model.links.push_back({source.LinkByIndex(i)->Name(), takeId(scene)});
  }
  for (uint64_t i = 0; i < source.ModelCount(); ++i) {
    model.models.push_back(loadModel(*source.ModelByIndex(i), scene));
  }
  return model;
}

}  // namespace

Scene loadSdfScene(const std::string& path, uint32_t first_id) {
  sdf::Root root;
  const sdf::Errors errors = root.Load(path);
  if (!errors.empty()) {
    throw std::runtime_error("cannot load world file '" + path + "': " + errors.front().Message());
  }
  if (root.WorldCount() == 0) {
    throw std::runtime_error("world file '" + path + "' holds no world");
  }
  const sdf::World& source = *root.WorldByIndex(0);
  Scene scene;
  scene.world = source.Name();
  scene.next_id = first_id;
  scene.world_id = takeId(scene);
  for (uint64_t i = 0; i < source.ModelCount(); ++i) {
    scene.models.push_back(loadModel(*source.ModelByIndex(i), scene));
  }
  return scene;
}

}  // namespace world_standin

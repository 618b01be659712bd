// The static content of a world: models with their links and nested models,
// each with an entity id and its pose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace world_standin {

// A pose relative to the parent entity's frame: a position and a unit
// quaternion (w, x, y, z).
struct Pose {
  double x = 0.0, y = 0.0, z = 0.0;
  double qw = 1.0, qx = 0.0, qy = 0.0, qz = 0.0;
};

struct Link {
  std::string name;
  uint32_t id = 0;
  Pose pose;  // in its model's frame
};

struct Model {
  std::string name;
  uint32_t id = 0;
  Pose pose;                  // in its parent's frame: the world's or its parent model's
  std::vector<Link> links;    // file order
  std::vector<Model> models;  // nested directly in this one, file order
  std::string sdf;            // top level only: its SDF text, to spawn it again
};

struct Scene {
  std::string world;
  uint32_t world_id = 0;
  std::vector<Model> models;  // top level, file order
  uint32_t next_id = 1;       // id of the next entity to add

  // Models at every depth.
  size_t modelCount() const;
};

// Reads the first world of an SDF file; ids are given in load order from
// first_id on (the world itself first). Throws std::runtime_error naming the
// file when it cannot be loaded.
Scene loadSdfScene(const std::string& path, uint32_t first_id);

// Appends `count` models gen_1 .. gen_<count>, each with links link_1 ..
// link_<links>. Throws std::runtime_error when the ids run out.
void addGeneratedModels(Scene& scene, int count, int links);

}  // namespace world_standin

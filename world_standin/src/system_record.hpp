// The systems loaded into each model, as the world's state record lists them:
// every plugin accepted for a model, joint or not, valid or not, in load
// order. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "live_scene.hpp"

namespace world_standin {

struct LoadedSystem {
  std::string name;
  std::string filename;
  std::string innerxml;  // as the simulator hands it back: regenerated, see below
};

class SystemRecord {
public:
  // A system accepted for `entity`, loaded at the next step.
  void queue(uint64_t entity, const std::string& name, const std::string& filename,
             const std::string& innerxml);
  // Records the queued systems on the models they were sent to; one sent to
  // an entity that is no model now is not recorded.
  void load(const LiveScene& scene);
  // The systems of these entities go with them, and a reset brings them back
  // no more than it brings back their joints.
  void onRemoved(const std::vector<uint32_t>& ids);

  const std::map<uint64_t, std::vector<LoadedSystem>>& byModel() const { return loaded_; }

private:
  std::vector<std::pair<uint64_t, LoadedSystem>> pending_;
  std::map<uint64_t, std::vector<LoadedSystem>> loaded_;
};

// The inner XML of a plugin as the simulator gives it back, written anew
// from the parsed elements: each top-level element on a line of its own,
// nested ones indented, comments and stray text dropped. A text that does not
// parse is kept as it is.
std::string regeneratedInnerXml(const std::string& innerxml);

}  // namespace world_standin

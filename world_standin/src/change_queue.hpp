// World control, remove, create and set-pose requests: checked when they arrive, against
// the scene as the requests queued before them will leave it, and carried out
// in arrival order at the world's next step. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "live_scene.hpp"
#include "world_standin/scene.hpp"

namespace world_standin {

struct Change {
  enum class Kind { kControl, kRemove, kCreate, kSetPose };
  Kind kind = Kind::kControl;
  // kControl
  bool pause = false;
  bool rewind_clock = false;
  bool reset_models = false;  // models and joints back as loaded
  bool reset = false;         // a reset request, whatever it resets
  // kRemove: a top-level model's name; kCreate: the model, ids given;
  // kSetPose: a model by id, or else a top-level one by name, and its pose
  std::string name;
  Model model;
  uint64_t id = 0;
  Pose pose;
};

class ChangeQueue {
public:
  explicit ChangeQueue(LiveScene& scene) : scene_(scene) {}

  void control(bool pause, bool reset, bool rewind_clock, bool reset_models);
  // An error text, empty when queued. `id` 0 matches any; otherwise the model
  // must have that id (and that name, when a name is given).
  std::string remove(const std::string& name, uint64_t id);
  // Gives the model new ids; an error text, empty when queued.
  std::string create(Model model);
  // A model's pose in its parent's frame: the model of `id` (any depth) when
  // not 0, else the top-level model `name`. An error text, empty when queued.
  std::string setPose(const std::string& name, uint64_t id, const Pose& pose);

  size_t size() const { return changes_.size(); }
  // The queued changes, oldest first; the queue is empty afterwards.
  std::vector<Change> take();

private:
  // Top-level names to ids once the queued changes are carried out.
  std::map<std::string, uint64_t> expected() const;

  LiveScene& scene_;
  std::vector<Change> changes_;
};

}  // namespace world_standin

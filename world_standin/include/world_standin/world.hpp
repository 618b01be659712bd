// The stand-in world server: serves a world's scene/info, state,
// entity/system/add, control, remove, create and set_pose over the
// transport, publishes its clock and poses, steps at a fixed rate and
// emulates the detachable joint systems loaded into it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "world_standin/modes.hpp"
#include "world_standin/scene.hpp"
#include "world_standin/services.hpp"
#include "world_standin/snapshot.hpp"

namespace world_standin {

struct WorldOptions {
  double rate_hz = 1000.0;
  SceneMode scene_mode;
  SystemAddMode system_add_mode;
  JointMode joint_mode;
  ResetMode reset_mode = ResetMode::kRecreate;
  SceneTopicsMode scene_topics = SceneTopicsMode::kPublish;
  // None: the record of the release whose resets `reset_mode` follows.
  std::optional<StateRecordMode> state_record;
  PosesMode poses = PosesMode::kPublish;
  // How long a reset that makes the joints anew takes to load the world's
  // systems again, as a simulator's does: the new joints listen and
  // advertise at once, but weld (and so heed a detach) only after it.
  std::chrono::milliseconds reset_load{0};
  // Receives one line per request served and per joint change; may be called
  // from several threads, one call at a time.
  std::function<void(const std::string&)> log;
};

class World {
public:
  World(Scene scene, WorldOptions options);
  ~World();  // stops
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Runs the first step, then advertises the services and starts stepping.
  // Throws std::runtime_error when a service cannot be advertised.
  void start();
  // Stops stepping and flooding; the services go with the World.
  void stop();

  // Whether a "stop" control request arrived; waits up to `timeout` for one.
  bool waitStopRequested(std::chrono::milliseconds timeout);

  Snapshot snapshot() const;
  // The scene as loaded; models removed or spawned since do not change it.
  const Scene& scene() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace world_standin

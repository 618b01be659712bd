// Typed access to a running stand-in world, for tests and tools: its own
// control service, and the world's control, remove and create services as a
// user's script calls them. Every call but waitReady() and stop() throws
// ClientError when the world does not answer in time or refuses the command.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "world_standin/modes.hpp"
#include "world_standin/scene.hpp"
#include "world_standin/snapshot.hpp"

namespace world_standin {

class ClientError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Client {
public:
  explicit Client(std::string world = "bag_sorting",
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // True once the world answers (it then serves its world services too).
  bool waitReady(std::chrono::milliseconds timeout);

  Snapshot inspect();
  // Once the loads the world accepted are made (within the timeout).
  std::vector<JointInfo> joints();
  std::vector<SystemRequest> requests();
  std::vector<std::string> welded();
  // The pose in the world's frame of the first model of that name (at any
  // depth), as the world holds it now.
  Pose worldPose(const std::string& model);
  // Polls inspect() until `done` holds; false when `timeout` passed first.
  bool waitUntil(const std::function<bool(const Snapshot&)>& done,
                 std::chrono::milliseconds timeout);

  void setSceneMode(const SceneMode& mode);
  void setSystemAddMode(const SystemAddMode& mode);
  // Applies to joints loaded after the call.
  void setJointMode(const JointMode& mode);
  // Applies to resets requested after the call.
  void setResetMode(ResetMode mode);

  // Through /world/<world>/control, /remove, /create and /set_pose. Each returns once the
  // world has carried the request out (at its next step, within the timeout).
  // A reset keeps the world paused or running as it was.
  void resetWorld();
  void pauseWorld(bool paused);
  // A top-level model, with its links and nested models.
  void removeModel(const std::string& name);
  // `sdf` holds one model; `name`, when given, replaces the model's name.
  void spawnModel(const std::string& sdf, const std::string& name = "");
  // Spawns the model of that name from the world file again, under that name
  // and with new entity ids (typically after removeModel).
  void respawnModel(const std::string& name);
  // A top-level model's pose in the world's frame; welded children follow.
  void setModelPose(const std::string& name, const Pose& pose);

  // Publishes `text` `count` times on `topic` as fast as possible, once a
  // subscriber is connected (or after 5 s without one). Returns when queued.
  // A burst sent just as the subscriber connects can be lost in part or whole.
  void flood(const std::string& topic, const std::string& text, int count);

  // Ends the world process (status 0). No answer counts as done.
  void stop();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace world_standin

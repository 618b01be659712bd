// The random sequence of requests and world faults that the soak sends,
// reproducible from its seed.
#ifndef SIM_SCENE_RELIABILITY__SOAK_PLAN_HPP_
#define SIM_SCENE_RELIABILITY__SOAK_PLAN_HPP_

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <world_standin/modes.hpp>

#include "reference_model.hpp"

namespace sim_scene_reliability {

/// Something the world does between requests, as a user's script would.
struct WorldEvent {
  enum class Kind { kReset, kRemove, kRespawn, kNodeRestart };
  Kind kind = Kind::kReset;
  /// kRemove: the holder of the chosen hold rather than its child.
  bool holder = false;
  /// Which of the candidates the world has then (held pairs, removed models).
  std::uint64_t pick = 0;
  /// kNodeRestart: the node is killed rather than stopped.
  bool kill = false;
};

/// Weighted names a plan draws its requests from.
template <typename T>
using Weighted = std::vector<std::pair<int, T>>;
struct Names {
  Weighted<std::string> children;
  Weighted<std::string> parents;
  Weighted<std::string> links;
  Weighted<std::string> holds;
};

/// The names of the serial soak: the world's, often, so that holds collide,
/// among names the world lacks and names that are hard to carry.
Names soakNames();
/// One client's names among several at once: children of its own (and one
/// the world lacks), hold names of its own, holders and links shared.
Names clientNames(int client, const std::vector<std::string>& children);

/// One request, or one world event, and the fault modes to set in the world
/// before it.
struct Step {
  bool is_attach = true;
  AttachCall attach;
  DetachCall detach;
  std::optional<world_standin::SceneMode> scene;
  std::optional<world_standin::SystemAddMode> system_add;
  std::optional<world_standin::JointMode> joint;
  std::optional<WorldEvent> event;  ///< Instead of a request.
};

class SoakPlan {
public:
  /// With `silent_bursts`, the world's scene or system service also stops
  /// answering for a request or two now and then, or the system service
  /// answers just after the node's timeout, which costs the node's full
  /// timeout each time.
  /// With `world_events`, a world reset, a removal or a spawn now and then,
  /// each a step of its own.
  SoakPlan(std::uint64_t seed, bool silent_bursts, bool world_events, Names names = soakNames());

  Step next();
  /// A request alone: several clients at once leave the modes as they are.
  Step nextRequest();
  /// The faults between two rounds of several clients: new modes, and maybe
  /// a world event.
  Step nextRound();

private:
  template <typename T>
  const T& pick(const Weighted<T>& choices);
  bool chance(double probability);
  int between(int low, int high);

  world_standin::SceneMode nextSceneMode();
  world_standin::SystemAddMode nextSystemAddMode();
  world_standin::JointMode nextJointMode();
  /// The node is ended and started anew only between serial requests: the
  /// clients of the rounds each keep a connection to it.
  WorldEvent nextEvent(bool node_restarts);
  void drawRequest(Step& step);

  std::mt19937_64 random_;
  bool silent_bursts_;
  bool world_events_;
  Names names_;
  int silent_left_ = 0;        // requests left in the current silent burst
  bool silent_scene_ = false;  // else the system service is silent or late
};

}  // namespace sim_scene_reliability

#endif  // SIM_SCENE_RELIABILITY__SOAK_PLAN_HPP_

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

/// One request, and the fault modes to set in the world before it.
struct Step {
  bool is_attach = true;
  AttachCall attach;
  DetachCall detach;
  std::optional<world_standin::SceneMode> scene;
  std::optional<world_standin::SystemAddMode> system_add;
  std::optional<world_standin::JointMode> joint;
};

class SoakPlan {
public:
  /// With `silent_bursts`, the world's scene or system service also stops
  /// answering for a request or two now and then, or the system service
  /// answers just after the node's timeout, which costs the node's full
  /// timeout each time.
  SoakPlan(std::uint64_t seed, bool silent_bursts);

  Step next();

private:
  template <typename T>
  using Weighted = std::vector<std::pair<int, T>>;

  template <typename T>
  const T& pick(const Weighted<T>& choices);
  bool chance(double probability);
  int between(int low, int high);

  world_standin::SceneMode nextSceneMode();
  world_standin::SystemAddMode nextSystemAddMode();
  world_standin::JointMode nextJointMode();

  std::mt19937_64 random_;
  bool silent_bursts_;
  int silent_left_ = 0;        // requests left in the current silent burst
  bool silent_scene_ = false;  // else the system service is silent or late
};

}  // namespace sim_scene_reliability

#endif  // SIM_SCENE_RELIABILITY__SOAK_PLAN_HPP_

// The world's record of itself: the state service, which lists every entity
// with its components, and the poses pose/info carries.
#include <gz/msgs/world_stats.pb.h>
#include <sim_scene_gz/state_components.hpp>

#include <set>
#include <vector>

#include "state_record.hpp"
#include "world_impl.hpp"

namespace world_standin {

bool World::Impl::onState(const gz::msgs::Empty&, gz::msgs::SerializedStepMap& reply) {
  CallbackGuard guard(active_callbacks);
  // Called before the mutex is taken, so a delay in it holds up nobody who needs the lock.
  const SceneMode mode = sceneModeAfterDelay();
  if (mode.kind == SceneMode::Kind::kFail) {
    log("state: answered with result false");
    // Makes the call itself fail, so the client gets a result of false and no record.
    return false;
  }
  {
    // One lock spans the statistics, the stamp and the components, so they all describe the same
    // step.
    std::lock_guard<std::mutex> lock(mutex);
    const int64_t sim = simNanoseconds(iterations, options.rate_hz);
    gz::msgs::WorldStatistics& stats = *reply.mutable_stats();
    setTime(*stats.mutable_sim_time(), sim);
    setTime(*stats.mutable_step_size(), simNanoseconds(1, options.rate_hz));
    stats.set_iterations(iterations);
    stats.set_paused(paused);
    setTime(*reply.mutable_state()->mutable_header()->mutable_stamp(), sim);
    // An empty scene has nothing to record either.
    if (mode.kind != SceneMode::Kind::kEmpty) {
      // A record mode set in the options wins; without one, the reset mode decides.
      fillStateRecord(options.state_record.value_or(recordModeFor(options.reset_mode)), scene,
                      systems, joints.welds(), reply);
    }
  }
  std::vector<sim_scene_gz::StateComponent> components;
  sim_scene_gz::stateComponents(reply, components);
  // An entity has one entry per component, so the set counts it once: three components of entity 8
  // make one entity.
  std::set<uint64_t> entities;
  for (const auto& component : components) entities.insert(component.entity);
  log("state: answered " + std::to_string(entities.size()) + " entities" +
      (mode.kind == SceneMode::Kind::kDelay ? " after " + std::to_string(mode.delay_ms) + " ms"
                                            : ""));
  return true;
}

// Leaves `message` untouched when no poses are due. Takes no lock, so the caller must hold
// `mutex`.
void World::Impl::takePoses(bool due, gz::msgs::Pose_V& message) const {
  if (due) fillPoses(scene, simNanoseconds(iterations, options.rate_hz), message);
}

}  // namespace world_standin

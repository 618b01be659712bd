// Attach, re-attach and detach of one pair against their floors: what the
// same calls cost without the node's own work in between.
#include <chrono>
#include <string>
#include <vector>

#include "floor_joint.hpp"
#include "floors.hpp"
#include "rig.hpp"
#include "scenario_support.hpp"
#include "scenarios.hpp"
#include "series.hpp"
#include "world_calls.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;

constexpr char kHolder[] = "vemo";
// The floor joint holds a child of its own, so that the node's pairs stay
// untouched.
constexpr char kFloorChild[] = "crate_2";
constexpr int kWarmUpRounds = 5;
constexpr int kSpareChildren = 10;

// The request the node sends for `child`, under a plugin name the world
// records and answers but does not load, so that the world keeps only the
// node's joints.
gz::msgs::EntityPlugin_V unloadedJointRequest(const gz::msgs::Scene& scene,
                                              const std::string& child) {
  const gz::msgs::Model& holder = modelNamed(scene, kHolder);
  const std::string base = "/sim/default/" + child;
  JointFields joint;
  joint.parent_link = holder.link(0).name();
  joint.child_model = child;
  joint.child_link = modelNamed(scene, child).link(0).name();
  joint.attach_topic = base + "/0/attach";
  joint.detach_topic = base + "/0/detach";
  joint.output_topic = base + "/state";
  return jointRequest(holder.id(), joint, "sim_scene_bench::NotLoaded");
}

}  // namespace

void runAttachDetach(Records& records, double scale) {
  const std::string scope = series::kAttachScope;
  // Spare children to go on with when the node cannot release one.
  Rig rig({{"--extra-models", std::to_string(2 * kSpareChildren)}, true});
  // A pair the node has never held: a child under a hold name not used
  // before. A released pair: one child under the default hold name, held and
  // released in every round.
  std::vector<std::string> fresh_names{"crate_1", "crate_4"};
  std::vector<std::string> released_names{"crate_3", "crate_5"};
  for (int i = 1; i <= kSpareChildren; ++i) {
    fresh_names.push_back(generatedModel(i));
    released_names.push_back(generatedModel(kSpareChildren + i));
  }
  Children fresh(fresh_names);
  Children released(released_names);
  int hold_names = 0;
  const gz::msgs::Scene scene = requestScene(rig.transport(), rig.worldName());
  const gz::msgs::EntityPlugin_V unloaded = unloadedJointRequest(scene, fresh.current());
  FloorJoint floor(rig.worldName(), scene, kHolder, kFloorChild);

  // Each measure next to its floors, so that all see the same machine. The
  // first rounds wait for discovery and hold the released pair once.
  Records warm_up;
  const auto round = [&](Records& into) {
    into.add(series::kAddDirect,
             millisecondsOf([&] { requestSystemAdd(rig.transport(), rig.worldName(), unloaded); }));
    recordFloors(into, rig, floor, series::floors(scope), fresh.current());
    const std::string hold = "pair_" + std::to_string(++hold_names);
    into.add(series::kAttachFirst, millisecondsOf([&] {
               expectSuccess(rig.attach(fresh.current(), hold), "first attach");
             }));
    into.add(series::kDetachFirst, detachAsACallerWould(rig, records, scope, fresh, hold).first_ms);
    into.add(series::kReattach,
             millisecondsOf([&] { expectSuccess(rig.attach(released.current()), "re-attach"); }));
    into.add(series::kDetachReattached,
             detachAsACallerWould(rig, records, scope, released).first_ms);
  };
  for (int i = 0; i < kWarmUpRounds; ++i) {
    round(warm_up);
  }
  for (Repetitions reps("attach, re-attach, detach", scaled(150, scale), 60s);
       !fresh.exhausted() && !released.exhausted() && reps.next();) {
    round(records);
  }
  recordDetachDiagnostics(rig, records, scope);
}

}  // namespace sim_scene_benchmarks

// Attach and detach of one pair against their floor: what the same calls
// cost without the node's own work in between.
#include <chrono>
#include <stdexcept>

#include <world_standin/modes.hpp>

#include "floor_joint.hpp"
#include "rig.hpp"
#include "scenario_support.hpp"
#include "scenarios.hpp"
#include "series.hpp"
#include "world_calls.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;

constexpr char kScope[] = "attach_detach";
constexpr char kHolder[] = "vemo";
// The floor joint holds a child of its own, so that the node's pairs stay
// untouched.
constexpr char kFloorChild[] = "crate_2";
// The node sends three detach messages in a failed detach, so a joint that
// lets go at the fourth fails the first detach and confirms the next one at
// its first message.
constexpr int kReleasingMessage = 4;

// The request the node sends for `child`, under a plugin name the world
// records and answers but does not load, so that the world keeps one joint
// per attach of the node.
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

void recordDetachFloor(Records& records, Rig& rig, FloorJoint& floor, const std::string& child) {
  records.add(series::kEchoDetach,
              millisecondsOf([&] { expectSuccess(rig.echoDetach(child), "echo detach"); }));
  records.add(series::kPublishSeen, floor.releaseMs());
  floor.reweld();
}

}  // namespace

void runAttachDetach(Records& records, double scale) {
  Rig rig({{}, true});
  Children children({"crate_1", "crate_3", "crate_4", "crate_5"});
  const gz::msgs::Scene scene = requestScene(rig.transport(), rig.worldName());
  const gz::msgs::EntityPlugin_V unloaded = unloadedJointRequest(scene, children.current());
  FloorJoint floor(rig.worldName(), scene, kHolder, kFloorChild);

  // The first calls of each path wait for discovery.
  for (int i = 0; i < 5; ++i) {
    expectSuccess(rig.attach(children.current()), "attach");
    detachAsACallerWould(rig, records, kScope, children);
    rig.echoAttach(children.current());
    rig.echoDetach(children.current());
    requestSystemAdd(rig.transport(), rig.worldName(), unloaded);
  }

  // Each measure next to its floor, so that both see the same machine.
  for (Repetitions reps("attach, first detach", scaled(150, scale), 60s);
       !children.exhausted() && reps.next();) {
    records.add(series::kEchoAttach, millisecondsOf([&] {
                  expectSuccess(rig.echoAttach(children.current()), "echo attach");
                }));
    records.add(series::kSceneDirect,
                millisecondsOf([&] { requestScene(rig.transport(), rig.worldName()); }));
    records.add(series::kAddDirect, millisecondsOf([&] {
                  requestSystemAdd(rig.transport(), rig.worldName(), unloaded);
                }));
    records.add(series::kAttach,
                millisecondsOf([&] { expectSuccess(rig.attach(children.current()), "attach"); }));
    records.add(series::kDetachFirst,
                detachAsACallerWould(rig, records, kScope, children).first_ms);
    recordDetachFloor(records, rig, floor, children.current());
  }
  // The next phase fails detaches on purpose.
  recordDetachDiagnostics(rig, records, kScope);

  // A detach on a known topic: the second detach of a joint whose first one
  // failed reuses the publisher and its connection. Every re-attach makes a
  // new joint generation with new topics, so this is the only way a detach
  // finds its topic known.
  rig.control().setJointMode(world_standin::JointMode::confirmAt(kReleasingMessage));
  for (Repetitions reps("detach on a known topic", scaled(15, scale), 45s);
       !children.exhausted() && reps.next();) {
    const std::string child = children.current();
    expectSuccess(rig.attach(child), "attach");
    const double failed_ms = millisecondsOf([&] {
      if (rig.detach(child).success) {
        throw std::runtime_error("a detach that should fail succeeded");
      }
    });
    bool confirmed = false;
    const double known_ms = millisecondsOf([&] { confirmed = rig.detach(child).success; });
    if (confirmed) {
      records.add(series::kDetachFailed, failed_ms);
      records.add(series::kDetachKnown, known_ms);
    } else {
      // The failed detach sent fewer messages than planned (no subscriber in
      // time): no sample, and the pair is released for the next one.
      detachAsACallerWould(rig, records, kScope, children);
    }
    recordDetachFloor(records, rig, floor, children.current());
  }
}

}  // namespace sim_scene_benchmarks

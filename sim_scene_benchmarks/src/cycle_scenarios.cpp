// Long runs: many attach + detach cycles of one pair, alone or while many
// other children stay held, with their floors taken in between and what
// must stay bounded (the node's memory, the discovery traffic, the joints
// in the world) sampled as they go.
#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <world_standin/client.hpp>

#include "discovery_traffic.hpp"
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

constexpr int kCycles = 10000;
constexpr auto kBudget = 180s;
constexpr auto kHoldingBudget = 90s;
constexpr int kWarmUpCycles = 5;
constexpr int kFloorEvery = 10;
constexpr int kMemoryEvery = 100;
// The transport announces once a second: a window of several seconds
// evens out the bursts.
constexpr auto kDiscoveryWindow = 5s;
// Children to go on with when the node cannot release one.
constexpr int kSpareChildren = 15;
constexpr char kHolder[] = "vemo";
constexpr char kCycled[] = "crate_1";
constexpr char kFloorChild[] = "crate_2";
// The world lists every joint and request it ever had.
constexpr auto kInspectTimeout = 120s;

// What the world holds at the end: the node's joints (the floor joint left
// out), children welded that the node had released, and stuck pairs whose
// child the world had let go.
void recordWhatTheWorldHolds(Records& records, const std::string& scope, Rig& rig,
                             std::size_t pairs, const std::set<std::string>& may_stay_welded,
                             const std::set<std::string>& stuck) {
  const auto start = std::chrono::steady_clock::now();
  world_standin::Client inspector(rig.worldName(), kInspectTimeout);
  const world_standin::Snapshot world = inspector.inspect();
  int joints = 0;
  for (const world_standin::JointInfo& joint : world.joints) {
    joints += joint.attach_topic.rfind(kFloorTopicBase, 0) == 0 ? 0 : 1;
  }
  int stray = 0;
  for (const std::string& child : world.welded) {
    stray += may_stay_welded.count(child) > 0 ? 0 : 1;
  }
  const std::set<std::string> welded(world.welded.begin(), world.welded.end());
  int stuck_released = 0;
  for (const std::string& child : stuck) {
    stuck_released += welded.count(child) > 0 ? 0 : 1;
  }
  records.add(series::cycles(scope, "pairs"), static_cast<double>(pairs));
  records.add(series::cycles(scope, "joints"), joints);
  records.add(series::cycles(scope, "stray_welds"), stray);
  records.add(series::cycles(scope, "stuck_released"), stuck_released);
  std::printf("  %s: %d joints of the node in the world, %zu pairs (inspected in %.1f s)\n",
              scope.c_str(), joints, pairs,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::fflush(stdout);
}

}  // namespace

void runCycles(Records& records, double scale, const std::string& scope, int others_held) {
  const auto record = [&](const std::string& what, double value) {
    records.add(series::cycles(scope, what), value);
  };
  Rig rig({{"--extra-models", std::to_string(others_held + kSpareChildren)}, true});
  std::vector<std::string> names{kCycled};
  for (int i = 1; i <= kSpareChildren; ++i) {
    names.push_back(generatedModel(others_held + i));
  }
  Children children(names);
  std::set<std::string> pairs;  // all under the default hold name
  // What the world may still weld at the end: the floor joint's child, the
  // children held throughout and those the node could not release.
  std::set<std::string> may_stay_welded{kFloorChild};
  std::set<std::string> stuck;
  // Before the holds: with thousands of topics announced, the discovery
  // message that would connect this process to the new joint can be dropped.
  FloorJoint floor(rig.worldName(), requestScene(rig.transport(), rig.worldName()), kHolder,
                   kFloorChild);

  Repetitions holding("holding " + std::to_string(others_held), others_held, kHoldingBudget);
  while (holding.next()) {
    const std::string child = generatedModel(holding.done());
    expectSuccess(rig.attach(child), "attach " + child);
    pairs.insert(child);
    may_stay_welded.insert(child);
  }
  if (static_cast<int>(pairs.size()) < others_held) {
    throw std::runtime_error("only " + std::to_string(pairs.size()) + " of " +
                             std::to_string(others_held) + " children held in time");
  }
  record("held", others_held);

  const series::FloorSeries floor_series = series::floors(scope);
  // One attach + detach of the current child; a child that the node cannot
  // release is replaced by a spare (detachAsACallerWould).
  const auto cycle = [&](bool measure) {
    const std::string child = children.current();
    const double attach =
        millisecondsOf([&] { expectSuccess(rig.attach(child), "attach " + child); });
    pairs.insert(child);
    const double detach = detachAsACallerWould(rig, records, scope, children).total_ms;
    if (children.exhausted() || children.current() != child) {
      may_stay_welded.insert(child);
      stuck.insert(child);
    }
    if (measure) {
      record("attach", attach);
      record("detach", detach);
      record("cycle", attach + detach);
    }
  };
  Records warm_up;
  for (int i = 0; i < kWarmUpCycles && !children.exhausted(); ++i) {
    cycle(false);
    recordFloors(warm_up, rig, floor, floor_series, kCycled);
  }

  record("rss_before", static_cast<double>(rig.nodeResidentKiB()));
  // The traffic before and after the cycles, each over one window, and
  // during them over windows as they come.
  DiscoveryTraffic discovery;
  record("discovery_before", discovery.ratePerSecond(kDiscoveryWindow));
  auto discovery_since = std::chrono::steady_clock::now();
  const auto start = std::chrono::steady_clock::now();
  Repetitions reps(scope, scaled(kCycles, scale), scaledBudget(kBudget, scale));
  while (!children.exhausted() && reps.next()) {
    cycle(true);
    if (reps.done() % kFloorEvery == 0) {
      recordFloors(records, rig, floor, floor_series, kCycled);
    }
    if (reps.done() % kMemoryEvery == 0) {
      record("memory_at", reps.done());
      record("rss", static_cast<double>(rig.nodeResidentKiB()));
    }
    if (std::chrono::steady_clock::now() - discovery_since >= kDiscoveryWindow) {
      record("discovery_at", reps.done());
      record("discovery", discovery.ratePerSecond());
      discovery_since = std::chrono::steady_clock::now();
    }
  }
  record("seconds",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  discovery.ratePerSecond();
  record("discovery_after", discovery.ratePerSecond(kDiscoveryWindow));
  recordDetachDiagnostics(rig, records, scope);

  recordWhatTheWorldHolds(records, scope, rig, pairs.size(), may_stay_welded, stuck);
}

}  // namespace sim_scene_benchmarks

// Node start: the first attach after the node's ready line, beside a fresh
// world and beside worlds that earlier runs of the node left their joints
// in. The node reads the world's record (or, without one, probes its topics)
// before it answers for a child those joints may weld.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "earlier_runs.hpp"
#include "log_stamp.hpp"
#include "rig.hpp"
#include "scenario_support.hpp"
#include "scenarios.hpp"
#include "series.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

constexpr char kHolder[] = "vemo";
constexpr int kStarts = 5;

std::unique_ptr<Rig> worldOf(const NodeStartWorld& world) {
  RigOptions options;
  if (!world.recorded) {
    options.world_args = {"--state-record", "none"};
  }
  // The node's clients are made now, before any node starts.
  options.start_node = false;
  auto rig = std::make_unique<Rig>(options);
  if (world.runs > 0) {
    leaveEarlierRuns(rig->transport(), rig->control(), rig->worldName(), kHolder, world.runs);
  }
  return rig;
}

std::size_t weldsOf(const std::vector<world_standin::JointInfo>& joints, const std::string& child) {
  std::size_t welds = 0;
  for (const world_standin::JointInfo& joint : joints) {
    welds += joint.child_model == child && joint.welded() ? 1 : 0;
  }
  return welds;
}

// One start of the node beside the world as it is, and the attach sent as
// soon as its ready line is seen. True when the world is no longer as it
// was: the attach loaded a joint.
bool startAndAttach(Rig& rig, Records& records, const std::string& variant) {
  const auto named = [&variant](const std::string& what) {
    return series::nodeStart(variant, what);
  };
  const std::size_t joints = rig.control().joints().size();
  const std::string ready = rig.startNode();
  const Clock::time_point seen = Clock::now();
  auto request = attachRequest(kLastRunChild, "");
  request->parent_link = kLastRunLink;
  const AttachModel::Response answer = rig.attach(request);
  const Clock::time_point answered = Clock::now();
  expectSuccess(answer, "the first attach after the node's start");
  const Clock::time_point stamp = stampOf(ready);
  records.add(named("attach"), std::chrono::duration<double, std::milli>(answered - stamp).count());
  records.add(named("seen"), std::chrono::duration<double, std::milli>(seen - stamp).count());
  records.add(named("other_node"),
              static_cast<double>(rig.nodeLogLines("Another node commands joints")));
  rig.stopNode();
  const std::vector<world_standin::JointInfo> after = rig.control().joints();
  records.add(named("joints"), static_cast<double>(joints));
  records.add(named("joints_added"), static_cast<double>(after.size() - joints));
  records.add(named("welds"), static_cast<double>(weldsOf(after, kLastRunChild)));
  return after.size() != joints;
}

}  // namespace

void runNodeStart(Records& records, double scale) {
  useStampedLog();
  {
    // The first start also loads the node's libraries from disk.
    const std::unique_ptr<Rig> rig = worldOf(nodeStartWorlds().front());
    Records warm_up;
    startAndAttach(*rig, warm_up, "warm_up");
  }
  for (const NodeStartWorld& world : nodeStartWorlds()) {
    // The probing of a world without a record takes seconds per start.
    const auto budget = scaledBudget(world.recorded ? 12s : 25s, scale);
    std::unique_ptr<Rig> rig;
    for (Repetitions reps("node start, " + world.variant, scaled(kStarts, scale), budget);
         reps.next();) {
      if (!rig) {
        rig = worldOf(world);
      }
      // A world the attach changed is made anew: every start meets the
      // earlier runs' joints, and nothing of the starts before it.
      if (startAndAttach(*rig, records, world.variant)) {
        rig.reset();
      }
    }
  }
}

}  // namespace sim_scene_benchmarks

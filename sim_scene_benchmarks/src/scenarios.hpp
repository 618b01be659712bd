// The benchmark's scenarios. Each runs in a process, a transport partition
// and discovery ports of its own, starts the processes it needs and adds
// what it measures to the records; the report (report.hpp) turns the records
// into figures.
#ifndef SIM_SCENE_BENCHMARKS__SCENARIOS_HPP_
#define SIM_SCENE_BENCHMARKS__SCENARIOS_HPP_

#include <functional>
#include <string>
#include <vector>

#include "records.hpp"

namespace sim_scene_benchmarks {

struct Scenario {
  std::string name;
  std::string what;
  /// Throws std::runtime_error when something it measures fails.
  std::function<void(Records& records, double scale)> run;
};

/// Every scenario, in the order of the report.
const std::vector<Scenario>& scenarios();

/// The models of the world sizes measured.
const std::vector<int>& worldSizes();
/// The numbers of children held at once that are measured.
const std::vector<int>& holdLevels();
/// The numbers of pairs cycling at once that are measured.
const std::vector<int>& pairCounts();
/// The times the world takes to load its joints again after a reset that
/// are measured, in milliseconds.
const std::vector<int>& resetLoads();
/// A world that a node starts beside: fresh (no runs), or holding the
/// joints of `runs` earlier runs of the node, with its record or without.
struct NodeStartWorld {
  std::string variant;  ///< series::nodeStart's
  int runs = 0;
  bool recorded = true;
};
/// The worlds of the node-start scenario, the fresh one first: every ratio
/// is to it.
const std::vector<NodeStartWorld>& nodeStartWorlds();
/// The other children held throughout the long run "cycles_held".
constexpr int kCyclesHeld = 1000;

// The scenarios themselves.
void runAttachDetach(Records& records, double scale);
/// Cycles of one pair while `others_held` other children stay held.
void runCycles(Records& records, double scale, const std::string& scope, int others_held);
void runHolds(Records& records, double scale, const std::string& variant, int hold_names);
void runWorldSize(Records& records, double scale, int models);
void runStartup(Records& records, double scale);
/// ~/list_holds on an idle node and while detaches wait on joints that
/// never confirm.
void runListHolds(Records& records, double scale);
/// `pairs_at_once` pairs cycling at once, each with a caller of its own.
void runPairs(Records& records, double scale, int pairs_at_once);
/// The first attach after the node's start, beside each of nodeStartWorlds().
void runNodeStart(Records& records, double scale);
/// Attach and detach with the attach distance's guard on against off.
void runReach(Records& records, double scale);
/// A reset, then at once an attach of a held child, in a world whose joints
/// made anew by a reset act `load_ms` after it.
void runReset(Records& records, double scale, int load_ms);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__SCENARIOS_HPP_

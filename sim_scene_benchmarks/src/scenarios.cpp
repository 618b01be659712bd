#include "scenarios.hpp"

#include "series.hpp"

namespace sim_scene_benchmarks {

const std::vector<int>& worldSizes() {
  static const std::vector<int> sizes{12, 1000, 10000};
  return sizes;
}

const std::vector<int>& holdLevels() {
  static const std::vector<int> levels{1, 100, 1000};
  return levels;
}

const std::vector<int>& pairCounts() {
  static const std::vector<int> counts{1, 2, 4, 8};
  return counts;
}

const std::vector<int>& resetLoads() {
  static const std::vector<int> loads{0, 100};
  return loads;
}

const std::vector<NodeStartWorld>& nodeStartWorlds() {
  static const std::vector<NodeStartWorld> worlds{{"fresh", 0, true},
                                                  {"runs_20", 20, true},
                                                  {"runs_100", 100, true},
                                                  {"runs_20_unrecorded", 20, false}};
  return worlds;
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = [] {
    std::vector<Scenario> list{
        {"attach_detach", "attach, re-attach and detach against their floors", runAttachDetach},
        {"cycles", "attach + detach cycles of one pair, with the node's memory",
         [](Records& records, double scale) { runCycles(records, scale, "cycles", 0); }},
        {"cycles_held", "the same cycles while 1000 other children are held",
         [](Records& records, double scale) {
           runCycles(records, scale, "cycles_held", kCyclesHeld);
         }},
        {"holds_one", "attach and detach while 1, 100, 1000 children are held as one name",
         [](Records& records, double scale) { runHolds(records, scale, "one", 1); }},
        {"holds_ten", "attach and detach while 1, 100, 1000 children are held as ten names",
         [](Records& records, double scale) { runHolds(records, scale, "ten", 10); }},
    };
    for (int models : worldSizes()) {
      list.push_back(
          {"world_" + std::to_string(models),
           "attach in a world of " + std::to_string(models) + " models",
           [models](Records& records, double scale) { runWorldSize(records, scale, models); }});
    }
    list.push_back({"startup", "time from process start to the ready line", runStartup});
    list.push_back(
        {"list_holds", "~/list_holds on an idle node and while 8 detaches wait", runListHolds});
    for (int pairs : pairCounts()) {
      list.push_back(
          {series::pairsScope(pairs),
           std::to_string(pairs) + " pairs cycling at once, a caller each",
           [pairs](Records& records, double scale) { runPairs(records, scale, pairs); }});
    }
    for (int load_ms : resetLoads()) {
      list.push_back(
          {series::resetScope(load_ms),
           "a reset, then an attach at once; joints loaded again " + std::to_string(load_ms) +
               " ms after it",
           [load_ms](Records& records, double scale) { runReset(records, scale, load_ms); }});
    }
    list.push_back(
        {series::kReachScope, "attach with the attach distance's guard on against off", runReach});
    list.push_back({series::kNodeStartScope,
                    "the first attach after the node's start, beside earlier runs' joints",
                    runNodeStart});
    return list;
  }();
  return all;
}

}  // namespace sim_scene_benchmarks

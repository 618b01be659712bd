/*
 * Prints how long the first attach after a node's start takes in each kind of world, as a table
 * with one row per world. The first entry of nodeStartWorlds() gives the reference median; later
 * rows show their ratio to it and the extra milliseconds. Only worlds that have earlier runs and a
 * record are judged against the target.
 */
#include "report_node_start.hpp"

#include <string>
#include <vector>

#include "report_format.hpp"
#include "scenarios.hpp"
#include "series.hpp"
#include "stats.hpp"

namespace sim_scene_benchmarks {

namespace {

// The most that the first attach beside earlier runs' joints may take
// against the same beside a fresh world: joints that weld nothing cost
// nothing, and the world's record is one request.
constexpr double kTarget = 1.1;

// Names a row by the number of earlier runs; the note on the record is added only where there are
// earlier runs and no record.
std::string label(const NodeStartWorld& world) {
  if (world.runs == 0) {
    return "a fresh world";
  }
  return std::to_string(world.runs) + " earlier runs' joints" +
         (world.recorded ? "" : ", no record (probed by its topics)");
}

}  // namespace

void nodeStartSection(std::ostream& md, const Records& r) {
  const std::vector<NodeStartWorld>& worlds = nodeStartWorlds();
  // The return type is spelled out to hand on the reference into the records; without it the
  // lambda would copy the vector on each call.
  const auto values = [&r](const NodeStartWorld& world,
                           const std::string& what) -> const std::vector<double>& {
    return r.values(series::nodeStart(world.variant, what));
  };
  // The list must not be empty and must start with the fresh world, or all ratios would rest on
  // the wrong reference.
  const double fresh = medianOf(r, series::nodeStart(worlds.front().variant, "attach"));
  md << "## 11. Node start\n\n"
        "The node started anew for each sample, its clients made before it starts: "
        "milliseconds from the time stamp of its ready line to the answer of an attach of `"
        "crate_2` to `vemo`'s `tool0`, sent as soon as that line was seen here, median [p10 – "
        "p90]. Beside a fresh world, and beside worlds holding the joints that earlier runs of "
        "the node left (one per run, loaded by the benchmark as the node loads them, on "
        "`crate_2` to `crate_5` under hold names of their own and on `crate_2` under the "
        "default one; each run's weld released but the last run's, `crate_2` to `tool0`, "
        "which the node releases and then welds again with that same joint). A world that "
        "the attach changed (a joint loaded) is made anew for the next start. Target of "
        "each recorded world with earlier runs against the fresh one: **at most "
     << number(kTarget, 1)
     << "**; the world without a record is given without a target.\n\n"
        "| world | first attach after the ready line | / fresh world | − fresh world | ready "
        "line seen here "
        "| joints in the world | joints the attach loaded | joints welding `crate_2` "
        "after | \"Another node\" warnings |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const NodeStartWorld& world : worlds) {
    const auto attach = summarize(values(world, "attach"));
    const double median = attach ? attach->median : kNaN;
    // The dashes stay for a world without earlier runs, which would only be compared with itself.
    std::string ratio = "—";
    std::string beyond = "—";
    if (world.runs > 0) {
      // With 10.0 ms in the fresh world, a median of 10.8 ms gives a ratio of 1.08, marked as met,
      // and 0.80 ms in the next column.
      ratio = "**" + number(median / fresh) + "**";
      if (world.recorded) {
        ratio += median / fresh <= kTarget ? " (met)" : " (**missed**)";
      }
      beyond = number(median - fresh);
    }
    // The sample count is printed in each row because worlds may have different numbers of starts;
    // the last four columns are counts per start, shown with their extremes.
    md << "| " << label(world) << " | " << spread(attach)
       << " (n = " << (attach ? attach->count : 0) << ") | " << ratio << " | " << beyond << " | "
       << number(medianOf(r, series::nodeStart(world.variant, "seen"))) << " | "
       << countsSpread(values(world, "joints")) << " | "
       << countsSpread(values(world, "joints_added")) << " | "
       << countsSpread(values(world, "welds")) << " | " << countsSpread(values(world, "other_node"))
       << " |\n";
  }
  md << "\n";
}

}  // namespace sim_scene_benchmarks

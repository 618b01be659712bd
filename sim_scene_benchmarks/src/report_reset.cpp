/*
 * Prints how long an attach takes after a world reset, with one table column per joint load time,
 * and writes the bars for the plot. Small lambdas build the table: row prints a line and asks a
 * cell function for the text of each load time, and the others make such cell functions from a
 * series name, a part of the floor or a suffix. The suffix "_heard" selects attaches sent once the
 * reset was heard, an empty one those sent at once. Ratios and the target use only attaches
 * answered with a weld, set against the floor of the same load time.
 */
#include "report_reset.hpp"

#include <functional>
#include <numeric>
#include <vector>

#include "report_format.hpp"
#include "scenarios.hpp"
#include "series.hpp"
#include "stats.hpp"

namespace sim_scene_benchmarks {

namespace {

// How soon the attach after a reset is to be answered once the world's
// joints act again.
constexpr double kTargetMs = 50.0;

double sumOf(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0);
}

// "k of n" for a series of 1s and 0s.
std::string countOf(const std::vector<double>& flags) {
  // An empty series gives "n/a", which keeps "not recorded" apart from "0 of 10".
  return flags.empty() ? "n/a" : number(sumOf(flags), 0) + " of " + std::to_string(flags.size());
}

// The values of rounds whose flag is 0: the attaches answered with a weld.
std::vector<double> unflagged(const std::vector<double>& values, const std::vector<double>& flags) {
  std::vector<double> kept;
  // Value and flag of one round share an index, so both series must be recorded in step; entries
  // beyond the shorter one are left out.
  for (std::size_t i = 0; i < values.size() && i < flags.size(); ++i) {
    if (flags[i] == 0.0) {
      kept.push_back(values[i]);
    }
  }
  return kept;
}

// The floor of "the reset call returns, then the next attach is answered":
// the reset heard, the world's joints loaded again, one release of the
// joint made anew, and the attach of a released pair after a reset (the
// node asks for the scene again); medians of the same rounds.
double resetFloor(const Records& r, int load_ms) {
  const series::FloorSeries floors = series::floors(series::resetScope(load_ms));
  // The load time is added as it is, in milliseconds, to five medians. With 2 ms heard, 100 ms
  // load, 3 for the release, 1 for the round trip, 2 for the scene and 4 for the weld, the floor
  // is 112 ms.
  return medianOf(r, series::reset(load_ms, "heard")) + load_ms + medianOf(r, floors.release) +
         medianOf(r, floors.echo_attach) + medianOf(r, floors.scene) + medianOf(r, floors.reweld);
}

}  // namespace

void resetSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const std::vector<int>& loads = resetLoads();
  md << "## 9. Reset to the next weld\n\n"
        "Each round: `crate_1`, `crate_2` and `crate_3` held, `crate_4` and `crate_5` held "
        "and released; then `reset {all: true}` on the world's `/world/<world>/control`, "
        "called directly as a user's loop calls it, and an attach of `crate_1` (held before the "
        "reset): in every other round as soon as the reset call returned, in the others once "
        "the reset's clock (the time going back) was heard here, as the node hears it. "
        "Milliseconds from the reset call's return to the attach's answer, median [p10 – "
        "p90]. The world makes every joint anew at the reset; the new joints act 0 ms or "
        "100 ms after it (a real server takes about 100 ms to load its systems again). The "
        "floor parts are measured in the same rounds, before each reset, with the benchmark's "
        "own joint. Target: the attach answered within "
     << number(kTargetMs, 0)
     << " ms once the joints act again (the attach's time less the load time).\n\n"
        "| |";
  // The header, the rule below it and each row loop over the same list, which keeps the number of
  // cells equal.
  for (int load_ms : loads) {
    md << " joints act " << load_ms << " ms after the reset |";
  }
  md << "\n|---|";
  for (std::size_t i = 0; i < loads.size(); ++i) {
    md << "---:|";
  }
  md << "\n";
  // Calls the cell function once per load time, from left to right, so a new line of the table
  // needs only a label and a function.
  const auto row = [&](const std::string& label, const std::function<std::string(int)>& cell) {
    md << "| " << label << " |";
    for (int load_ms : loads) {
      md << " " << cell(load_ms) << " |";
    }
    md << "\n";
  };
  const auto values = [&r](int load_ms, const std::string& what) -> const std::vector<double>& {
    return r.values(series::reset(load_ms, what));
  };
  const auto spreadOf = [&](const std::string& what) {
    // The name is captured by value because the returned function outlives the parameter; the
    // helpers are captured by reference and live until the end of resetSection.
    return [&, what](int load_ms) { return spread(summarize(values(load_ms, what))); };
  };
  // Takes a pointer to a member of FloorSeries, so one helper serves each part: the cell looks up
  // the series names for its load time and reads the chosen one.
  const auto floorSpreadOf = [&](std::string series::FloorSeries::*part) {
    return [&r, part](int load_ms) {
      return spread(summarize(r.values(series::floors(series::resetScope(load_ms)).*part)));
    };
  };
  // The attaches answered with a weld: an "already held" answer came before
  // the node knew of the reset, and welds nothing.
  const auto welded = [&](int load_ms, const std::string& suffix) {
    // The suffix goes on both names, so the values and the flags come from the same kind of round.
    return unflagged(values(load_ms, "attach" + suffix), values(load_ms, "stale" + suffix));
  };
  const auto weldedMedian = [&](int load_ms, const std::string& suffix) {
    const auto summary = summarize(welded(load_ms, suffix));
    // NaN when no attach was answered with a weld, which number() then prints as "n/a".
    return summary ? summary->median : kNaN;
  };
  const auto againstFloor = [&](const std::string& suffix) {
    return [&, suffix](int load_ms) {
      const double median = weldedMedian(load_ms, suffix);
      // Gives the sample count too, as leaving out the "already held" answers can make it smaller
      // than the number of rounds.
      return "**" + number(median / resetFloor(r, load_ms)) + "** (" + number(median) +
             " ms, n = " + std::to_string(welded(load_ms, suffix).size()) + ")";
    };
  };

  row("the reset call (its round trip)", spreadOf("call"));
  row("the reset's clock heard here", spreadOf("heard"));
  // This spread covers all answers, the "already held" ones included; the rows further down that
  // are set against the floor leave those out.
  row("**attach sent once the reset was heard**", spreadOf("attach_heard"));
  row("— answered \"already held\" (before the node knew of the reset)",
      [&](int load_ms) { return countOf(values(load_ms, "stale_heard")); });
  row("— `crate_1` held once the reset's releases were done",
      [&](int load_ms) { return countOf(values(load_ms, "held_heard")); });
  row("attach sent as soon as the reset call returned", spreadOf("attach"));
  row("— answered \"already held\" (before the node knew of the reset)",
      [&](int load_ms) { return countOf(values(load_ms, "stale")); });
  row("— `crate_1` held once the reset's releases were done",
      [&](int load_ms) { return countOf(values(load_ms, "held")); });
  // Heard time and load time share a row, so that this row and the medians of the next four add up
  // to the floor row.
  row("floor: the reset's clock heard here + the joints' load time",
      [&](int load_ms) { return number(medianOf(r, series::reset(load_ms, "heard")) + load_ms); });
  row("floor: one detach message through a joint and its \"detached\" seen back",
      floorSpreadOf(&series::FloorSeries::release));
  row("floor: empty round trip of the ROS service transport (echo helper)",
      floorSpreadOf(&series::FloorSeries::echo_attach));
  row("floor: scene/info, requested directly", floorSpreadOf(&series::FloorSeries::scene));
  row("floor: one attach message through a joint and its \"attached\" seen back",
      floorSpreadOf(&series::FloorSeries::reweld));
  row("**floor** (the sum of the medians above)",
      [&](int load_ms) { return "**" + number(resetFloor(r, load_ms)) + "**"; });
  row("attach once heard, answered with a weld / floor", againstFloor("_heard"));
  // The same comparison as the row above, as a difference: 120 ms against a floor of 112 ms gives
  // 8.00.
  row("— less the floor (ms)", [&](int load_ms) {
    return number(weldedMedian(load_ms, "_heard") - resetFloor(r, load_ms));
  });
  row("target: attach once heard, answered with a weld, less the load time ≤ " +
          number(kTargetMs, 0) + " ms",
      [&](int load_ms) {
        // Takes off only the load time, not the whole floor: a median of 130 ms with joints that
        // load in 100 ms leaves 30 ms, which meets the target of 50.
        const double beyond = weldedMedian(load_ms, "_heard") - load_ms;
        return std::string(beyond <= kTargetMs ? "met" : "**missed**") + " (" + number(beyond) +
               " ms)";
      });
  row("attach at once, answered with a weld / floor", [&](int load_ms) {
    // Says "none" outright when every attach sent at once was answered "already held" or none was
    // recorded, as there is no median to compare.
    return welded(load_ms, "").empty() ? std::string("n/a (none)") : againstFloor("")(load_ms);
  });
  // The number of resets is taken from the size of the warnings series, which holds one count per
  // reset.
  row("resets, warm-up included",
      [&](int load_ms) { return std::to_string(values(load_ms, "warnings").size()); });
  row("the node's WARN lines per reset, median [min – max]",
      [&](int load_ms) { return countsSpread(values(load_ms, "warnings")); });
  row("— of them \"World '...' was reset; released ...\"",
      [&](int load_ms) { return countsSpread(values(load_ms, "reset_warnings")); });
  row("its lines \"needed N detach attempts\" (INFO) per reset",
      [&](int load_ms) { return countsSpread(values(load_ms, "attempts")); });
  // A total over all rounds rather than a median, so that even one stray child shows.
  row("children welded after the clean-up that nothing holds",
      [&](int load_ms) { return number(sumOf(values(load_ms, "strays")), 0); });
  md << "\n";

  Bars bars;
  // Four bars per load time, with the load time at the front of each label to tell the groups
  // apart. The attach bars again cover all answers, unlike the ratios in the table.
  for (int load_ms : loads) {
    const std::string prefix = std::to_string(load_ms) + " ms: ";
    bars.push_back({prefix + "reset call", summarize(values(load_ms, "call"))});
    bars.push_back({prefix + "floor", constant(resetFloor(r, load_ms))});
    bars.push_back({prefix + "attach once heard", summarize(values(load_ms, "attach_heard"))});
    bars.push_back({prefix + "attach at once", summarize(values(load_ms, "attach"))});
  }
  barsFile(plot_dir + "/reset.dat", bars);
}

}  // namespace sim_scene_benchmarks

/*
 * Reports the long attach and detach runs as one table with a column per run, plus three data
 * files for each. A Run ties the records to one scope and derives the figures from its series;
 * rows() pairs each label with a function that formats one cell from a Run. cyclesSection builds
 * the runs, lets each row fill in its cells and then writes the plot files. Figures that lack
 * samples come out as NaN, and a run without cycles shows "n/a" throughout.
 */
#include "report_cycles.hpp"

#include <functional>
#include <numeric>
#include <utility>
#include <vector>

#include "report_format.hpp"
#include "scenarios.hpp"
#include "series.hpp"

namespace sim_scene_benchmarks {

namespace {

// The order fixes the table's columns and must match its heading: one pair first, then the run
// with others held. The names also select the series and become the names of the data files.
const std::vector<std::string>& scopes() {
  static const std::vector<std::string> all{"cycles", "cycles_held"};
  return all;
}

// The figures of one cycle run.
class Run {
public:
  // Keeps only a reference to the records, which must outlive the Run.
  Run(const Records& records, std::string scope) : r_(records), scope_(std::move(scope)) {}

  const std::vector<double>& values(const std::string& what) const {
    return r_.values(series::cycles(scope_, what));
  }
  double single(const std::string& what) const { return r_.single(series::cycles(scope_, what)); }
  double median(const std::string& what) const {
    return medianOf(r_, series::cycles(scope_, what));
  }
  std::string spreadOf(const std::string& what) const { return spread(summarize(values(what))); }
  series::FloorSeries floors() const { return series::floors(scope_); }
  const Records& records() const { return r_; }
  const std::string& scope() const { return scope_; }

  // Divides by the summed time of the cycles and not by the wall time, so floors measured in
  // between do not lower the rate. Cycles of 20, 30 and 50 ms give 3000 / 100 = 30 per second.
  double cyclesPerSecond() const {
    const auto& cycles = values("cycle");
    const double ms = std::accumulate(cycles.begin(), cycles.end(), 0.0);
    return ms > 0.0 ? 1000.0 * static_cast<double>(cycles.size()) / ms : kNaN;
  }

  // The median of the last tenth of the cycles over that of the first.
  double lastOverFirstTenth() const {
    const auto& cycles = values("cycle");
    // Of 250 cycles, the first 25 are compared with the last 25. Below ten cycles a tenth rounds
    // down to none and the result is NaN; this also ensures that both summaries below have
    // samples.
    const std::size_t tenth = cycles.size() / 10;
    if (tenth == 0) {
      return kNaN;
    }
    const auto first = summarize({cycles.begin(), cycles.begin() + static_cast<long>(tenth)});
    const auto last = summarize({cycles.end() - static_cast<long>(tenth), cycles.end()});
    return last->median / first->median;
  }

  // Bytes per cycle from the sample at `from` (an index of the samples) to
  // the last one; from the start when `from` is negative.
  double growthPerCycle(long from) const {
    const auto& at = values("memory_at");
    const auto& rss = values("rss");
    // The two series belong together by index, so they must be equally long.
    if (at.empty() || rss.size() != at.size()) {
      return kNaN;
    }
    // A negative index starts at cycle 0 with the memory measured before the run. Other values
    // index the samples directly and must be below their number.
    const double start_at = from < 0 ? 0.0 : at[static_cast<std::size_t>(from)];
    const double start_rss = from < 0 ? single("rss_before") : rss[static_cast<std::size_t>(from)];
    // The samples are in KiB, hence the 1024. Growth from 50000 to 50100 KiB over 1000 cycles is
    // 102.4 bytes per cycle. If the start is also the last sample, this is 0 / 0 and gives NaN.
    return (rss.back() - start_rss) * 1024.0 / (at.back() - start_at);
  }
  long middleSample() const {
    const std::size_t samples = values("memory_at").size();
    // Ten samples at cycles 100 to 1000 give index 4, which is cycle 500, so growth from there
    // covers the second half. The 0 for no samples does no harm, as growthPerCycle tests for that
    // itself.
    return samples == 0 ? 0 : static_cast<long>((samples - 1) / 2);
  }

  // The mean rate of the last half of the windows taken during the cycles
  // over that of the first half.
  double discoveryGrowth() const {
    const auto& rates = values("discovery");
    // With an odd number of windows the middle one is left out: of 7, the first 3 and the last 3
    // count.
    const std::size_t half = rates.size() / 2;
    if (half == 0) {
      return kNaN;
    }
    const double first =
        std::accumulate(rates.begin(), rates.begin() + static_cast<long>(half), 0.0);
    const double last = std::accumulate(rates.end() - static_cast<long>(half), rates.end(), 0.0);
    // Both sums have the same number of windows, so their ratio equals the ratio of the means.
    return last / first;
  }

  // Takes a complete series name, unlike the methods above, which add the scope themselves. NaN
  // tells "no calls recorded" from a sum of zero.
  double sumOf(const std::string& full_series) const {
    const auto& calls = r_.values(full_series);
    return calls.empty() ? kNaN : std::accumulate(calls.begin(), calls.end(), 0.0);
  }

private:
  const Records& r_;
  std::string scope_;
};

struct Row {
  std::string label;
  // Called only for a run that has cycles; the other samples it uses may still be missing.
  std::function<std::string(const Run&)> cell;
};

std::vector<Row> rows() {
  // The cells capture this by value because they are called after rows() has returned.
  const auto bold = [](const std::string& text) { return "**" + text + "**"; };
  return {
      {"other children held", [](const Run& run) { return number(run.single("held"), 0); }},
      {"cycles", [](const Run& run) { return std::to_string(run.values("cycle").size()); }},
      {"wall time, floors taken in between included (s)",
       [](const Run& run) { return number(run.single("seconds"), 1); }},
      {"cycles per second (the cycles' own time)",
       [bold](const Run& run) { return bold(number(run.cyclesPerSecond(), 1)); }},
      {"one cycle (ms)", [](const Run& run) { return run.spreadOf("cycle"); }},
      {"re-attach in a cycle (ms)", [](const Run& run) { return run.spreadOf("attach"); }},
      {"detach in a cycle (ms)", [](const Run& run) { return run.spreadOf("detach"); }},
      {"re-attach floor / detach floor (ms, every 10th cycle)",
       [](const Run& run) {
         return number(reattachFloor(run.records(), run.floors())) + " / " +
                number(detachFloor(run.records(), run.floors()));
       }},
      {"re-attach / its floor",
       [bold](const Run& run) {
         return bold(number(run.median("attach") / reattachFloor(run.records(), run.floors())));
       }},
      {"detach / its floor",
       [bold](const Run& run) {
         return bold(number(run.median("detach") / detachFloor(run.records(), run.floors())));
       }},
      {"cycle / the two floors",
       [bold](const Run& run) {
         // The base is the sum of both floors, since a cycle is one re-attach and one detach: a 6
         // ms cycle over floors of 2 and 1 ms gives 2.
         return bold(number(run.median("cycle") / (reattachFloor(run.records(), run.floors()) +
                                                   detachFloor(run.records(), run.floors()))));
       }},
      {"last tenth of the cycles / first tenth (medians)",
       [](const Run& run) { return number(run.lastOverFirstTenth()); }},
      {"node VmRSS before / after (KiB)",
       [](const Run& run) {
         // back() needs at least one sample, so a run without memory samples shows NaN for the
         // second figure.
         return number(run.single("rss_before"), 0) + " / " +
                number(run.values("rss").empty() ? kNaN : run.values("rss").back(), 0);
       }},
      {"node memory growth per cycle, all cycles (bytes)",
       [](const Run& run) { return number(run.growthPerCycle(-1), 0); }},
      {"node memory growth per cycle, second half (bytes)",
       [bold](const Run& run) { return bold(number(run.growthPerCycle(run.middleSample()), 0)); }},
      {"discovery datagrams per second, 5 s before / after the cycles",
       [](const Run& run) {
         return number(run.single("discovery_before"), 0) + " / " +
                number(run.single("discovery_after"), 0);
       }},
      {"discovery datagrams per second, last half / first half of the cycles",
       [bold](const Run& run) { return bold(number(run.discoveryGrowth())); }},
      {"distinct pairs held / the node's joints in the world",
       [bold](const Run& run) {
         return bold(number(run.single("pairs"), 0) + " / " + number(run.single("joints"), 0));
       }},
      {"detach calls answered \"still held\"",
       [bold](const Run& run) {
         return bold(number(run.sumOf(series::detachFailed(run.scope())), 0));
       }},
      {"pairs stuck",
       [bold](const Run& run) {
         // Counts the samples, one per stuck pair, whereas the row above adds up the values of its
         // series.
         return bold(std::to_string(run.records().values(series::stuck(run.scope())).size()));
       }},
      {"of those, pairs whose child the world had let go",
       [bold](const Run& run) { return bold(number(run.single("stuck_released"), 0)); }},
      {"children welded in the world after the node released them",
       [bold](const Run& run) { return bold(number(run.single("stray_welds"), 0)); }},
  };
}

void plotFiles(const Run& run, const std::string& plot_dir) {
  std::ofstream cycles = openForWriting(plot_dir + "/" + run.scope() + ".dat");
  const auto& times = run.values("cycle");
  // Cycles are numbered from 1 in the plot, so that 0 is left for the state before the first one.
  for (std::size_t i = 0; i < times.size(); ++i) {
    cycles << i + 1 << ' ' << times[i] << '\n';
  }
  std::ofstream memory = openForWriting(plot_dir + "/" + run.scope() + "_memory.dat");
  const auto& memory_at = run.values("memory_at");
  const auto& rss = run.values("rss");
  // Stops at the shorter series, so a sample without its partner is not plotted.
  for (std::size_t i = 0; i < memory_at.size() && i < rss.size(); ++i) {
    memory << memory_at[i] << ' ' << rss[i] / 1024.0 << '\n';
  }
  // The windows before and after the cycles at their first and last cycle.
  std::ofstream discovery = openForWriting(plot_dir + "/" + run.scope() + "_discovery.dat");
  discovery << 0 << ' ' << run.single("discovery_before") << '\n';
  const auto& discovery_at = run.values("discovery_at");
  const auto& rates = run.values("discovery");
  for (std::size_t i = 0; i < discovery_at.size() && i < rates.size(); ++i) {
    discovery << discovery_at[i] << ' ' << rates[i] << '\n';
  }
  discovery << times.size() << ' ' << run.single("discovery_after") << '\n';
}

}  // namespace

void cyclesSection(std::ostream& md, const Records& records, const std::string& plot_dir) {
  md << "## 3. Long runs: attach + detach cycles of one pair\n\n"
        "`crate_1` attached and detached again and again under the default hold name, alone "
        "and while "
     << kCyclesHeld
     << " other children stay held. Times are medians [p10 – p90] in milliseconds; a detach "
        "the node answers as failed is asked again and its time counts, and a pair that stays "
        "held is replaced by a spare child. The floors are taken every 10th cycle in the same "
        "world; memory is sampled every 100 cycles, the discovery traffic over 5 s before and "
        "after the cycles and every 5 s during them.\n\n"
        "| | one pair | with "
     << kCyclesHeld << " held |\n|---|---:|---:|\n";
  // Built once and used for both the table and the files, in the order of scopes().
  std::vector<Run> runs;
  for (const std::string& scope : scopes()) {
    runs.emplace_back(records, scope);
  }
  for (const Row& row : rows()) {
    md << "| " << row.label;
    for (const Run& run : runs) {
      // Tested here once, so that the cells need not deal with a run that did not take place.
      md << " | " << (run.values("cycle").empty() ? std::string("n/a") : row.cell(run));
    }
    md << " |\n";
  }
  md << "\n";
  // Runs without cycles get their files as well, with an empty one for the cycle times.
  for (const Run& run : runs) {
    plotFiles(run, plot_dir);
  }
}

}  // namespace sim_scene_benchmarks

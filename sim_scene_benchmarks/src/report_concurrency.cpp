/*
 * Reports how the node copes with several callers at once: list_holds while detaches wait, and K
 * pairs cycling side by side. Both sections read the records by series name, append Markdown to
 * the given stream and write one data file. For the pairs, pairsFigures reduces the series of the
 * K callers to one set of figures, and it is run on the node's cycles and on the echo helper's
 * alike, so that the two can be compared column by column.
 */
#include "report_concurrency.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

#include "report_format.hpp"
#include "scenarios.hpp"
#include "series.hpp"
#include "stats.hpp"

namespace sim_scene_benchmarks {

namespace {

double sumOf(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0);
}

// What the pairs of one K measured.
struct PairsFigures {
  // Counted as the pairs are gone through. After an early return it holds the cycles of the pairs
  // before the empty one, while the other fields are still NaN.
  std::size_t cycles = 0;
  double cycles_per_second = kNaN;  ///< the sum of every pair's rate
  double fastest_median = kNaN;     ///< of the pairs' median cycles
  double slowest_median = kNaN;
};

// Each pair's rate is over its cycles' own time, as in the long runs: the
// pauses before the calls are left out.
PairsFigures pairsFigures(const Records& r, int pairs_at_once, const std::string& what) {
  PairsFigures figures;
  std::vector<double> medians;
  double rate = 0.0;
  // The callers are numbered from 1 in the series names: the third one's cycles are under
  // "cycle.3".
  for (int i = 1; i <= pairs_at_once; ++i) {
    const std::vector<double>& cycles =
        r.values(series::pairs(pairs_at_once, what + "." + std::to_string(i)));
    const double ms = sumOf(cycles);
    // Also guards the steps below: the division needs a time above zero, and the summary may be
    // dereferenced only when there are samples.
    if (cycles.empty() || ms <= 0.0) {
      return figures;  // a pair without figures leaves the row without them
    }
    figures.cycles += cycles.size();
    // Times are in milliseconds, hence the 1000. A pair with 200 cycles in 4000 ms adds 50 per
    // second, and two such pairs make 100.
    rate += 1000.0 * static_cast<double>(cycles.size()) / ms;
    medians.push_back(summarize(cycles)->median);
  }
  figures.cycles_per_second = rate;
  // Each pair that got this far left one median, so the list is filled as long as pairs_at_once is
  // at least 1.
  figures.fastest_median = *std::min_element(medians.begin(), medians.end());
  figures.slowest_median = *std::max_element(medians.begin(), medians.end());
  return figures;
}

}  // namespace

// Compares the median call on an idle node with that on a busy one. The two further series show
// whether the node really was busy: how many detaches were in flight at the calls, and how they
// were answered.
void listHoldsSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const double idle = medianOf(r, series::kListHoldsIdle);
  const double busy = medianOf(r, series::kListHoldsBusy);
  const std::vector<double>& waiting = r.values(series::kListHoldsWaiting);
  const std::vector<double>& answers = r.values(series::kListHoldsDetachHeld);
  md << "## 7. `~/list_holds` while requests wait\n\n"
        "Milliseconds per call of `~/list_holds`, 8 holds listed, 10 ms between calls: on an "
        "idle node (before and after the waiting detaches), and while 8 detaches from 8 caller "
        "processes "
        "wait on joints that never confirm (each sent again as soon as it is answered).\n\n";
  tableOf(md,
          {{"`~/list_holds`, idle node", summarize(r.values(series::kListHoldsIdle))},
           {"`~/list_holds`, 8 detaches waiting", summarize(r.values(series::kListHoldsBusy))}});
  // min_element of an empty list must not be dereferenced, so that case prints NaN. The answers
  // series has one value per answered detach and its sum is the number still held: 1, 1, 0 reads
  // as 3 answered, 2 of them "still held".
  md << "\nWaiting / idle: **" << number(busy / idle)
     << "** (target: at most 1.5). Detaches in flight at the calls made while they waited: "
     << number(waiting.empty() ? kNaN : *std::min_element(waiting.begin(), waiting.end()), 0)
     << " at fewest, " << number(medianOf(r, series::kListHoldsWaiting), 0)
     << " at the median; detaches answered meanwhile: " << answers.size() << ", "
     << number(sumOf(answers), 0) << " of them \"still held\".\n\n";
  barsFile(plot_dir + "/list_holds.dat",
           {{"idle", summarize(r.values(series::kListHoldsIdle))},
            {"8 detaches waiting", summarize(r.values(series::kListHoldsBusy))}});
}

void pairsSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const std::vector<int>& counts = pairCounts();
  // The base of the ratios. The table's headings call it K = 1, so the counts have to begin with 1
  // for them to hold.
  const int fewest = counts.front();
  const PairsFigures single = pairsFigures(r, fewest, "cycle");
  // Divided by the number of pairs to give the rate of a single one; it changes nothing when the
  // lowest count is 1.
  const double rate_of_one = single.cycles_per_second / fewest;
  // With a single pair the slowest and the fastest median are the same figure.
  const double median_of_one = single.slowest_median;
  // The echo helper gets a base of its own, so its last column shows the scaling of the client
  // library and the machine without the node's share.
  const double echo_rate_of_one = pairsFigures(r, fewest, "echo").cycles_per_second / fewest;
  md << "## 8. Pairs cycling at once\n\n"
        "K callers, each a process with a ROS node and clients of its own, each "
        "attaching and detaching a child of its own under a hold name of its own, all for the "
        "same "
     << number(r.single(series::pairs(fewest, "seconds")), 0)
     << " s. Cycles per second are each pair's cycles over their own time (the pauses before "
        "the calls left out), added up over the pairs. Targets: cycles per second at least "
        "0.8 × K × the rate of K = 1 up to the machine's cores, and each pair's median cycle "
        "at most 1.3 × that of K = 1. The last two columns are the same callers' cycles of the "
        "echo helper's two calls (answered at once), for as long, right after: how far the "
        "client library and the machine let K callers go at "
        "once.\n\n"
        "| pairs at once | cycles | cycles per second | / (K × rate at K = 1) | pairs' median "
        "cycle, fastest – slowest (ms) | pairs' median cycle / K = 1, fastest – slowest | echo "
        "cycles per second | echo: / (K × rate at K = 1) |\n"
        "|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  std::ofstream file = openForWriting(plot_dir + "/pairs.dat");
  for (int k : counts) {
    // The rate is judged against K times the single rate: with 50 per second for one pair, 160 per
    // second for four give 160 / 200 = 0.8, which just meets the target.
    const PairsFigures figures = pairsFigures(r, k, "cycle");
    const PairsFigures echo = pairsFigures(r, k, "echo");
    md << "| " << k << " | " << figures.cycles << " | " << number(figures.cycles_per_second, 1)
       << " | **" << number(figures.cycles_per_second / (k * rate_of_one)) << "** | "
       << number(figures.fastest_median) << " – " << number(figures.slowest_median) << " | "
       << number(figures.fastest_median / median_of_one) << " – **"
       << number(figures.slowest_median / median_of_one) << "** | "
       << number(echo.cycles_per_second, 1) << " | "
       << number(echo.cycles_per_second / (k * echo_rate_of_one)) << " |\n";
    // Columns: K, rate, ideal rate, slowest median, fastest median, echo rate, ideal echo rate.
    // The slowest comes before the fastest here, the other way round than in the table.
    file << k << ' ' << figures.cycles_per_second << ' ' << k * rate_of_one << ' '
         << figures.slowest_median << ' ' << figures.fastest_median << ' ' << echo.cycles_per_second
         << ' ' << k * echo_rate_of_one << '\n';
  }
  md << "\n";
}

}  // namespace sim_scene_benchmarks

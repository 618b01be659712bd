#include "report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "scenarios.hpp"
#include "series.hpp"
#include "stats.hpp"

namespace sim_scene_benchmarks {

namespace {

// The node's poll interval: a detach waits at least one of them for the
// joint's report.
constexpr double kPollMs = 20.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Bars = std::vector<std::pair<std::string, std::optional<Summary>>>;

std::string number(double value, int decimals = 2) {
  if (!std::isfinite(value)) {
    return "n/a";
  }
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

double medianOf(const Records& records, const std::string& series) {
  const auto summary = summarize(records.values(series));
  return summary ? summary->median : kNaN;
}

std::string spread(const std::optional<Summary>& summary) {
  if (!summary) {
    return "n/a";
  }
  return number(summary->median) + " [" + number(summary->p10) + " – " + number(summary->p90) + "]";
}

std::ofstream openForWriting(const std::string& path) {
  std::ofstream file(path);
  if (!file) {
    throw std::runtime_error("cannot write " + path);
  }
  return file;
}

// Rows of label, median, p10, p90, n.
void tableOf(std::ostream& md, const Bars& bars) {
  md << "| | median | p10 | p90 | n |\n|---|---:|---:|---:|---:|\n";
  for (const auto& [label, summary] : bars) {
    if (summary) {
      md << "| " << label << " | " << number(summary->median) << " | " << number(summary->p10)
         << " | " << number(summary->p90) << " | " << summary->count << " |\n";
    } else {
      md << "| " << label << " | n/a | | | 0 |\n";
    }
  }
}

void barsFile(const std::string& path, const Bars& bars) {
  std::ofstream file = openForWriting(path);
  for (const auto& [label, summary] : bars) {
    if (summary) {
      file << '"' << label << "\" " << summary->median << ' ' << summary->p10 << ' ' << summary->p90
           << '\n';
    }
  }
}

std::optional<Summary> constant(double value) {
  Summary summary;
  summary.count = 1;
  summary.p10 = summary.median = summary.p90 = value;
  return summary;
}

void attachSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const double attach = medianOf(r, series::kAttach);
  const double floor = medianOf(r, series::kEchoAttach) + medianOf(r, series::kSceneDirect) +
                       medianOf(r, series::kAddDirect);
  md << "## 1. Attach against its floor\n\n"
        "Milliseconds per call; `crate_1` welded to `vemo` in the 12-model world, detached "
        "between calls.\n\n";
  tableOf(md, {{"`~/attach` round trip", summarize(r.values(series::kAttach))},
               {"floor: empty round trip of the ROS service transport (echo helper)",
                summarize(r.values(series::kEchoAttach))},
               {"floor: scene/info, requested directly", summarize(r.values(series::kSceneDirect))},
               {"floor: entity/system/add, requested directly",
                summarize(r.values(series::kAddDirect))}});
  md << "\nFloor (sum of the three medians): **" << number(floor) << " ms**. Attach / floor: **"
     << number(attach / floor) << "**; the node's own share: " << number(attach - floor)
     << " ms per attach.\n\n";
  barsFile(plot_dir + "/attach.dat", {{"attach", summarize(r.values(series::kAttach))},
                                      {"ROS echo", summarize(r.values(series::kEchoAttach))},
                                      {"scene/info", summarize(r.values(series::kSceneDirect))},
                                      {"system/add", summarize(r.values(series::kAddDirect))},
                                      {"floor", constant(floor)}});
}

void detachSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const double first = medianOf(r, series::kDetachFirst);
  const double known = medianOf(r, series::kDetachKnown);
  // The node checks the state first and then sleeps: the joint's report comes
  // in during the sleep, so the message's round trip and the poll overlap.
  const double floor =
      medianOf(r, series::kEchoDetach) + std::max(kPollMs, medianOf(r, series::kPublishSeen));
  md << "## 2. Detach against its floor\n\n"
        "Milliseconds per call, for a joint that confirms at once.\n\n";
  tableOf(md, {{"`~/detach`, first on a new detach topic (every detach after an attach)",
                summarize(r.values(series::kDetachFirst))},
               {"`~/detach` on a known topic (the detach after a failed one)",
                summarize(r.values(series::kDetachKnown))},
               {"for scale: the failed detach before it (three attempts)",
                summarize(r.values(series::kDetachFailed))},
               {"floor: empty round trip of the ROS service transport (echo helper)",
                summarize(r.values(series::kEchoDetach))},
               {"floor: one detach message seen by the world and its report seen back",
                summarize(r.values(series::kPublishSeen))},
               {"floor: one poll interval of the node", constant(kPollMs)}});
  md << "\nFloor (the round trip, plus the poll interval or the message's round trip, "
        "whichever is longer): **"
     << number(floor) << " ms**. First detach / floor: **" << number(first / floor)
     << "**; known topic / floor: **" << number(known / floor)
     << "**; first − known (advertising a new topic and waiting for its connection): "
     << number(first - known) << " ms.\n\n";
  barsFile(plot_dir + "/detach.dat", {{"first", summarize(r.values(series::kDetachFirst))},
                                      {"known topic", summarize(r.values(series::kDetachKnown))},
                                      {"ROS echo", summarize(r.values(series::kEchoDetach))},
                                      {"publish seen", summarize(r.values(series::kPublishSeen))},
                                      {"floor", constant(floor)}});
}

std::vector<double> slice(const std::vector<double>& values, std::size_t from, std::size_t to) {
  from = std::min(from, values.size());
  to = std::min(to, values.size());
  return {values.begin() + static_cast<long>(from), values.begin() + static_cast<long>(to)};
}

double lastOf(const std::vector<double>& values) {
  return values.empty() ? kNaN : values.back();
}

// The sample of `series` taken at the middle sample point of the cycles.
double atMiddle(const Records& r, const std::string& series) {
  const auto& values = r.values(series);
  return values.empty() ? kNaN : values[(values.size() - 1) / 2];
}

void cyclesSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const auto& cycles = r.values(series::kCycle);
  const auto& sample_at = r.values(series::kCycleSampleAt);
  const auto& rss = r.values(series::kCycleRss);
  const auto& discovery = r.values(series::kCycleDiscovery);
  const double seconds = r.single(series::kCycleSeconds);
  const double before = r.single(series::kCycleRssBefore);
  const double after = lastOf(rss);
  const double last_at = lastOf(sample_at);
  const double middle_at = atMiddle(r, series::kCycleSampleAt);
  const auto first_hundred = summarize(slice(cycles, 0, 100));
  const auto last_hundred = summarize(
      slice(cycles, cycles.size() - std::min<std::size_t>(100, cycles.size()), cycles.size()));

  md << "## 3. Attach + detach cycles of one pair\n\n"
        "`crate_1` attached and detached again and again, every cycle a new joint "
        "generation with new topics; a detach the node answers as failed is asked again and "
        "its time counts, and a pair that stays held is replaced by a spare child (see the "
        "last table).\n\n"
        "| | |\n|---|---:|\n"
     << "| cycles | " << cycles.size() << " |\n"
     << "| wall time | " << number(seconds, 1) << " s |\n"
     << "| cycles per second | **" << number(static_cast<double>(cycles.size()) / seconds, 1)
     << "** |\n"
     << "| one cycle, median [p10 – p90] | " << spread(summarize(cycles)) << " ms |\n"
     << "| attach in a cycle | " << spread(summarize(r.values(series::kCycleAttach))) << " ms |\n"
     << "| detach in a cycle | " << spread(summarize(r.values(series::kCycleDetach))) << " ms |\n"
     << "| last 100 cycles / first 100 cycles (medians) | "
     << number(last_hundred && first_hundred ? last_hundred->median / first_hundred->median : kNaN)
     << " |\n"
     << "| node VmRSS before / after | " << number(before, 0) << " / " << number(after, 0)
     << " KiB |\n"
     << "| growth per cycle, all cycles | **" << number((after - before) * 1024.0 / last_at, 0)
     << " bytes** |\n"
     << "| growth per cycle, second half | "
     << number((after - atMiddle(r, series::kCycleRss)) * 1024.0 / (last_at - middle_at), 0)
     << " bytes |\n"
     << "| pairs stuck (see the last table) | " << r.values(series::stuck("cycles")).size()
     << " |\n"
     << "| discovery datagrams per second, first / last 100 cycles | "
     << number(discovery.empty() ? kNaN : discovery.front(), 0) << " / "
     << number(lastOf(discovery), 0) << " |\n\n";

  std::ofstream cycle_file = openForWriting(plot_dir + "/cycles.dat");
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    cycle_file << i + 1 << ' ' << cycles[i] << '\n';
  }
  std::ofstream sample_file = openForWriting(plot_dir + "/cycle_samples.dat");
  for (std::size_t i = 0; i < sample_at.size() && i < rss.size() && i < discovery.size(); ++i) {
    sample_file << sample_at[i] << ' ' << rss[i] / 1024.0 << ' ' << discovery[i] << '\n';
  }
}

void holdsSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const std::vector<std::pair<std::string, std::string>> variants{{"one", "1"}, {"ten", "10"}};
  const std::vector<int>& levels = holdLevels();
  const int fewest = levels.front();
  const int most = levels.back();
  const int next_most = levels[levels.size() - 2];

  md << "## 4. Children held at once\n\n"
        "A probe child attached and detached (milliseconds, median [p10 – p90]) while other "
        "children are held, all under one hold name or spread over ten; the node's VmRSS "
        "before the probes, and the discovery datagrams per second during them.\n\n"
        "| children held | hold names | attach | detach | node VmRSS (KiB) | discovery "
        "datagrams/s |\n|---:|---:|---:|---:|---:|---:|\n";
  for (const auto& [variant, names] : variants) {
    for (int level : levels) {
      md << "| " << level << " | " << names << " | "
         << spread(summarize(r.values(series::holds(variant, level, "attach")))) << " | "
         << spread(summarize(r.values(series::holds(variant, level, "detach")))) << " | "
         << number(r.single(series::holds(variant, level, "rss")), 0) << " | "
         << number(r.single(series::holds(variant, level, "discovery")), 0) << " |\n";
    }
  }
  md << "\n| hold names | attach " << most << " / " << fewest << " | detach " << most << " / "
     << fewest << " | memory per hold (" << next_most << " → " << most << " held) |\n"
     << "|---:|---:|---:|---:|\n";
  for (const auto& [variant, names] : variants) {
    const auto growth = [&](const std::string& what) {
      return medianOf(r, series::holds(variant, most, what)) /
             medianOf(r, series::holds(variant, fewest, what));
    };
    const double per_hold = (r.single(series::holds(variant, most, "rss")) -
                             r.single(series::holds(variant, next_most, "rss_after"))) /
                            (most - next_most);
    md << "| " << names << " | **" << number(growth("attach")) << "** | **"
       << number(growth("detach")) << "** | " << number(per_hold) << " KiB |\n";

    std::ofstream file = openForWriting(plot_dir + "/holds_" + variant + ".dat");
    for (int level : levels) {
      const auto attach = summarize(r.values(series::holds(variant, level, "attach")));
      const auto detach = summarize(r.values(series::holds(variant, level, "detach")));
      if (attach && detach) {
        file << level << ' ' << attach->median << ' ' << attach->p10 << ' ' << attach->p90 << ' '
             << detach->median << ' ' << detach->p10 << ' ' << detach->p90 << ' '
             << r.single(series::holds(variant, level, "rss")) / 1024.0 << ' '
             << r.single(series::holds(variant, level, "discovery")) << '\n';
      }
    }
  }
  md << "\n";
}

void worldSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const std::vector<int>& sizes = worldSizes();
  md << "## 5. World size\n\n"
        "Attach and detach of `crate_1` (milliseconds, median [p10 – p90]) in worlds whose "
        "added models have three links each, and the scene reply that every attach "
        "requests.\n\n"
        "| models | scene reply (bytes) | scene/info, direct | attach | detach | attach / attach "
        "at "
     << sizes.front() << " |\n|---:|---:|---:|---:|---:|---:|\n";
  const double smallest = medianOf(r, series::world(sizes.front(), "attach"));
  std::ofstream file = openForWriting(plot_dir + "/world.dat");
  for (int models : sizes) {
    const auto attach = summarize(r.values(series::world(models, "attach")));
    const double bytes = r.single(series::world(models, "scene_bytes"));
    md << "| " << models << " | " << number(bytes, 0) << " | "
       << spread(summarize(r.values(series::world(models, "scene")))) << " | " << spread(attach)
       << " | " << spread(summarize(r.values(series::world(models, "detach")))) << " | **"
       << number(attach ? attach->median / smallest : kNaN) << "** |\n";
    if (attach) {
      file << models << ' ' << attach->median << ' ' << attach->p10 << ' ' << attach->p90 << ' '
           << bytes / 1024.0 << '\n';
    }
  }
  md << "\n";
}

void startupSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const Bars bars{{"sim_scene", summarize(r.values(series::kStartupNode))},
                  {"echo helper", summarize(r.values(series::kStartupEcho))}};
  md << "## 6. Start-up\n\n"
        "Milliseconds from the fork of the process to the time stamp of its ready line; the "
        "echo helper is a node of the same ROS client library that offers two services and "
        "nothing else.\n\n";
  tableOf(md, {{"`sim_scene` to \"Ready for world ...\"", bars[0].second},
               {"echo helper to its ready line", bars[1].second}});
  md << "\nsim_scene / echo helper: **"
     << number(medianOf(r, series::kStartupNode) / medianOf(r, series::kStartupEcho)) << "**\n\n";
  barsFile(plot_dir + "/startup.dat", bars);
}

void failuresSection(std::ostream& md, const Records& r) {
  md << "## Detaches the node answered as failed\n\n"
        "Every detach above is of a joint that confirms at once. A caller asks again when the "
        "answer is \"still held\", up to three calls; a pair still held after them is stuck, "
        "and the scenario goes on with another child. The node's warnings tell why: no "
        "subscriber on a new detach topic within its 50 checks, or a first detach message that "
        "got lost and was sent again 0.5 s later. The transport announces its topics in UDP "
        "datagrams; the last column counts those that the scenario's own processes dropped for "
        "want of receive buffer.\n\n"
        "| scenario | detach calls | answered failed | pairs stuck | \"Nothing is listening\" | "
        "sent again | discovery datagrams dropped |\n"
        "|---|---:|---:|---:|---:|---:|---:|\n";
  for (const Scenario& scenario : scenarios()) {
    const std::vector<double>& calls = r.values(series::detachFailed(scenario.name));
    if (calls.empty()) {
      continue;
    }
    double failed = 0.0;
    for (double call : calls) {
      failed += call;
    }
    md << "| " << scenario.name << " | " << calls.size() << " | " << number(failed, 0) << " | "
       << r.values(series::stuck(scenario.name)).size() << " | "
       << number(r.single(series::notListening(scenario.name)), 0) << " | "
       << number(r.single(series::resent(scenario.name)), 0) << " | "
       << number(r.single(series::discoveryDrops(scenario.name)), 0) << " |\n";
  }
  md << "\n";
}

void runSection(std::ostream& md, const RunInfo& run) {
  md << "## Scenarios of this run\n\n| scenario | seconds | outcome |\n|---|---:|---|\n";
  for (const ScenarioOutcome& outcome : run.outcomes) {
    md << "| " << outcome.name << " | " << number(outcome.seconds, 1) << " | "
       << (outcome.error.empty() ? "ran to its end" : outcome.error) << " |\n";
  }
}

}  // namespace

void writeReport(const Records& records, const RunInfo& run, const std::string& markdown_path,
                 const std::string& plot_dir) {
  std::ostringstream md;
  md << "# sim_scene benchmarks: results\n\n"
     << "Measured " << run.date << " on " << run.cores << " cores (" << run.cpu_model
     << "), load average " << run.load_average << " at the start, repetitions scaled by "
     << number(run.scale) << ". The node, the stand-in world and the echo helper ran as separate "
     << "processes; each scenario had a transport partition of its own. A figure with a spread "
     << "is the median of n samples with the 10th and 90th percentiles; a ratio compares medians "
     << "of the same run. [What each figure means](../README.md).\n\n"
     << "![results](results.png)\n\n";
  attachSection(md, records, plot_dir);
  detachSection(md, records, plot_dir);
  cyclesSection(md, records, plot_dir);
  holdsSection(md, records, plot_dir);
  worldSection(md, records, plot_dir);
  startupSection(md, records, plot_dir);
  failuresSection(md, records);
  runSection(md, run);
  std::ofstream file = openForWriting(markdown_path);
  file << md.str();
}

}  // namespace sim_scene_benchmarks

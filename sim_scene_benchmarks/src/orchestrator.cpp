/*
 * Runs the chosen scenarios one after another in child processes and gathers their figures into
 * one report. The parent, runAll, starts this program again for each scenario, echoes its output
 * and merges the records file it leaves. The child side is runOne, which isolates its transport,
 * runs the scenario and writes that file even after a failure. The two sides share only the
 * command line, the file and the exit status.
 */
#include "orchestrator.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include <rclcpp/rclcpp.hpp>
#include <sim_scene_testing/child_process.hpp>
#include <sim_scene_testing/scene_fixture.hpp>

#include "proc_status.hpp"
#include "records.hpp"
#include "report.hpp"
#include "scenarios.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The formatted text is 20 characters for a four-digit year, so it fits with its terminator.
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M UTC", &utc);
  return text;
}

// The processors this process may run on, as nproc counts them.
int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) {
    // The fallback counts the machine's processors without regard to affinity, and can be 0 where
    // the library cannot tell.
    return static_cast<int>(std::thread::hardware_concurrency());
  }
  return CPU_COUNT(&set);
}

// Returns what follows the first colon of the first line starting with `prefix`, without leading
// blanks: "model name : X" gives "X". An unreadable file or no match gives "unknown".
std::string firstLineOf(const std::string& path, const std::string& prefix) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(prefix, 0) == 0) {
      const auto colon = line.find(':');
      // Without a colon, npos + 1 wraps to 0 and the search covers the whole line. That is how
      // loadAverage, with its empty prefix, gets the complete first line.
      const auto start = line.find_first_not_of(" \t", colon + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
    if (prefix.empty()) {
      return line;
    }
  }
  return "unknown";
}

std::string loadAverage() {
  const std::string line = firstLineOf("/proc/loadavg", "");
  // "0.52 0.58 0.59 1/467 12345": the one-minute figure.
  return line.substr(0, line.find(' '));
}

// Shows what `process` writes, as it writes it, until it ends.
std::optional<int> follow(sim_scene_testing::ChildProcess& process) {
  // output() returns everything written so far, so this offset marks what has been printed: with
  // 120 characters shown and 150 available, only the last 30 are written.
  std::size_t shown = 0;
  const auto show = [&] {
    const std::string output = process.output();
    if (output.size() > shown) {
      std::fwrite(output.data() + shown, 1, output.size() - shown, stdout);
      std::fflush(stdout);
      shown = output.size();
    }
  };
  while (process.running()) {
    show();
    std::this_thread::sleep_for(200ms);
  }
  // Once more after the loop, for text written between the last poll and the end of the process.
  show();
  return process.waitForExit(0ms);
}

}  // namespace

int runAll(const RunOptions& options) {
  RunInfo run;
  run.date = utcNow();
  run.cores = usableCores();
  run.cpu_model = firstLineOf("/proc/cpuinfo", "model name");
  // Read before any scenario starts, so the figure reflects the machine's other load and not the
  // benchmark's own.
  run.load_average = loadAverage();
  run.scale = options.scale;

  // Names are checked before anything runs, so a mistyped one stops the program at once and not
  // after long measurements.
  for (const std::string& name : options.only) {
    if (std::none_of(scenarios().begin(), scenarios().end(),
                     [&](const Scenario& scenario) { return scenario.name == name; })) {
      throw std::runtime_error("no scenario named '" + name + "'");
    }
  }
  // Follows the order of scenarios(), not that of --only, and a name given twice still runs once.
  std::vector<Scenario> chosen;
  for (const Scenario& scenario : scenarios()) {
    if (options.only.empty() ||
        std::find(options.only.begin(), options.only.end(), scenario.name) != options.only.end()) {
      chosen.push_back(scenario);
    }
  }

  const std::string program = ownProgram();
  Records records;
  int status = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Scenario& scenario = chosen[i];
    std::printf("[%zu/%zu] %s: %s\n", i + 1, chosen.size(), scenario.name.c_str(),
                scenario.what.c_str());
    std::fflush(stdout);
    const std::string records_file = options.work_dir + "/" + scenario.name + ".tsv";
    std::remove(records_file.c_str());  // a scenario that fails early leaves none
    const auto start = std::chrono::steady_clock::now();
    sim_scene_testing::ChildProcess process({program, "--scenario", scenario.name, "--records",
                                             records_file, "--scale",
                                             std::to_string(options.scale)});
    const std::optional<int> exit_status = follow(process);
    ScenarioOutcome outcome;
    outcome.name = scenario.name;
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An empty optional also compares unequal to 0, so a process without an exit status counts as
    // failed. The loop goes on to the next scenario either way.
    if (exit_status != 0) {
      outcome.error = "failed (see the run's output); its figures are missing or partial";
      status = 1;
    }
    run.outcomes.push_back(outcome);
    records.merge(Records::read(records_file));
  }

  records.write(options.work_dir + "/records.tsv");
  writeReport(records, run, options.results_file, options.work_dir);
  std::printf("wrote %s\n", options.results_file.c_str());
  return status;
}

int runOne(const std::string& name, const std::string& records_file, double scale) {
  // The iterator is compared with a second call's end(), so scenarios() has to return the same
  // container each time.
  const auto found = std::find_if(scenarios().begin(), scenarios().end(),
                                  [&](const Scenario& scenario) { return scenario.name == name; });
  if (found == scenarios().end()) {
    std::fprintf(stderr, "sim_scene_bench: no scenario named '%s'\n", name.c_str());
    return 2;
  }
  // Before any transport node of this process exists: the processes of a
  // scenario then hear only one another's discovery, not that of whatever
  // else runs on the machine.
  sim_scene_testing::useOwnDiscoveryPorts();
  // Must also precede the scenario, so that every transport node and child process it starts uses
  // the new partition.
  sim_scene_testing::useFreshPartition();
  const char* const argv[] = {"sim_scene_bench"};
  rclcpp::init(1, argv);

  Records records;
  int status = 0;
  try {
    // An exception ends the scenario but not this function, so whatever was recorded before it
    // still reaches the file below.
    found->run(records, scale);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    status = 1;
  }
  records.write(records_file);
  rclcpp::shutdown();
  return status;
}

}  // namespace sim_scene_benchmarks

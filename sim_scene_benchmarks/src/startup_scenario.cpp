// Start-up: from the fork of the node's process to its ready line, against
// a node of the same ROS client library that only offers two services.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <sim_scene_testing/child_process.hpp>
#include <sim_scene_testing/scene_fixture.hpp>

#include "rig.hpp"
#include "scenario_support.hpp"
#include "scenarios.hpp"
#include "series.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The log line's own time stamp: no polling delay of ours in the figure.
constexpr char kLogFormat[] = "[{severity}] [{time}] [{name}]: {message}";

// The time stamp of a line in kLogFormat: seconds and nanoseconds since the
// epoch, "[1700000000.123456789]".
Clock::time_point stampOf(const std::string& line) {
  const auto open = line.find("] [");
  const auto dot = line.find('.', open);
  const auto close = line.find(']', open + 3);
  if (open == std::string::npos || dot == std::string::npos || close == std::string::npos ||
      dot > close) {
    throw std::runtime_error("no time stamp in: " + line);
  }
  const long long seconds = std::stoll(line.substr(open + 3, dot - open - 3));
  std::string fraction = line.substr(dot + 1, close - dot - 1);
  fraction.resize(9, '0');
  const long long nanoseconds = std::stoll(fraction);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

double startupMs(const std::vector<std::string>& argv, const std::string& ready_text) {
  const Clock::time_point start = Clock::now();
  sim_scene_testing::ChildProcess process(argv);
  if (!process.waitForOutput(ready_text, 30s)) {
    throw std::runtime_error(argv.front() + " did not come up:\n" + process.output());
  }
  const auto lines = sim_scene_testing::linesContaining(process.output(), ready_text);
  const double ms =
      std::chrono::duration<double, std::milli>(stampOf(lines.front()) - start).count();
  process.signal(SIGTERM);
  process.waitForExit(10s);
  return ms;
}

}  // namespace

void runStartup(Records& records, double scale) {
  ::setenv("RCUTILS_CONSOLE_OUTPUT_FORMAT", kLogFormat, 1);
  ::setenv("RCUTILS_COLORIZED_OUTPUT", "0", 1);
  const std::vector<std::string> node{sim_scene_testing::nodeExecutable(), "--ros-args"};
  const std::vector<std::string> echo{echoExecutable()};
  // The first start of each also loads its libraries from disk.
  startupMs(node, kNodeReadyText);
  startupMs(echo, kEchoReadyText);
  for (Repetitions reps("start-up", scaled(20, scale), 30s); reps.next();) {
    records.add(series::kStartupNode, startupMs(node, kNodeReadyText));
    records.add(series::kStartupEcho, startupMs(echo, kEchoReadyText));
  }
}

}  // namespace sim_scene_benchmarks

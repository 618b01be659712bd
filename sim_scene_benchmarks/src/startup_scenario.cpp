// Start-up: from the fork of the node's process to its ready line, against
// a node of the same ROS client library that only offers two services.
#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <sim_scene_testing/child_process.hpp>
#include <sim_scene_testing/scene_fixture.hpp>

#include "log_stamp.hpp"
#include "rig.hpp"
#include "scenario_support.hpp"
#include "scenarios.hpp"
#include "series.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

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
  useStampedLog();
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

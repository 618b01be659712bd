// Reset to the next weld: a user's loop resets the world over the transport
// and attaches a held child as soon as the reset call returns. The node must
// first release what the reset made anew, so the attach waits for that.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "floor_joint.hpp"
#include "floors.hpp"
#include "rig.hpp"
#include "scenario_support.hpp"
#include "scenarios.hpp"
#include "series.hpp"
#include "step_phase.hpp"
#include "world_calls.hpp"
#include "world_watch.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kHolder[] = "vemo";
// The benchmark's own joint welds a child that no pair of the node's uses.
constexpr char kFloorChild[] = "gen_1";
// Held when the world resets, the first one attached again right after.
const std::vector<std::string> kHeld{"crate_1", "crate_2", "crate_3"};
// Held and released before the reset, which makes their joints anew too.
const std::vector<std::string> kReleased{"crate_4", "crate_5"};
constexpr int kWarmUpRounds = 3;
// Far above what a reset's releases take: reaching it is a failure.
constexpr auto kResetBound = 10s;

// The node's log lines that a reset may bring.
struct LogCounts {
  std::size_t warnings = 0;
  std::size_t resets = 0;
  std::size_t attempts = 0;
};

LogCounts logCounts(const Rig& rig) {
  return {rig.nodeLogLines("[WARN]"), rig.nodeLogLines(" was reset; "),
          rig.nodeLogLines(" detach attempts as ")};
}

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The node tells that a reset's releases are all done in its one warning
// on the reset.
void awaitResetWarning(const Rig& rig, std::size_t warned_before) {
  const auto deadline = Clock::now() + kResetBound;
  while (rig.nodeLogLines(" was reset; ") <= warned_before) {
    if (Clock::now() > deadline) {
      throw std::runtime_error("the node did not tell of the reset");
    }
    std::this_thread::sleep_for(1ms);
  }
}

// Children the world welds besides the benchmark's own joint's.
std::vector<std::string> strayWelds(world_standin::Client& world) {
  std::vector<std::string> strays;
  world.waitUntil(
      [&strays](const world_standin::Snapshot& snapshot) {
        strays.clear();
        for (const std::string& child : snapshot.welded) {
          if (child != kFloorChild) {
            strays.push_back(child);
          }
        }
        return strays.empty();
      },
      1s);
  return strays;
}

}  // namespace

void runReset(Records& records, double scale, int load_ms) {
  const std::string scope = series::resetScope(load_ms);
  Rig rig({{"--reset-mode", "recreate", "--reset-load-ms", std::to_string(load_ms),
            "--extra-models", "1"},
           true});
  WorldWatch watch(rig.worldName());
  const gz::msgs::Scene scene = requestScene(rig.transport(), rig.worldName());
  FloorJoint floor(rig.worldName(), scene, kHolder, kFloorChild);
  const std::string probe = kHeld.front();

  // `at_once`: the attach goes out as soon as the reset call returns, as a
  // user's loop sends it; else once the reset's clock was heard here, when
  // the node can know of the reset too.
  const auto round = [&](Records& into, bool at_once) {
    const auto named = [load_ms, at_once](const std::string& what) {
      return series::reset(load_ms, at_once ? what : what + "_heard");
    };
    if (!watch.awaitForwardSinceRewind(kResetBound)) {
      throw std::runtime_error("the world's clock does not go forward");
    }
    for (const std::string& child : kHeld) {
      expectSuccess(rig.attach(child), "attach " + child);
    }
    for (const std::string& child : kReleased) {
      expectSuccess(rig.attach(child), "attach " + child);
      expectSuccess(rig.detach(child), "detach " + child);
    }
    recordFloors(into, rig, floor, series::floors(scope), probe);

    const LogCounts before = logCounts(rig);
    const long rewinds = watch.rewinds();
    pauseAtRandomStepPhase();
    const Clock::time_point start = Clock::now();
    requestReset(rig.transport(), rig.worldName());
    const Clock::time_point returned = Clock::now();
    if (!at_once && !watch.awaitRewind(rewinds, kResetBound)) {
      throw std::runtime_error("the world's clock was not heard going back");
    }
    const AttachModel::Response answer = rig.attach(probe);
    const Clock::time_point answered = Clock::now();
    expectSuccess(answer, "attach after the reset");
    const auto heard = watch.awaitRewind(rewinds, kResetBound);
    if (!heard) {
      throw std::runtime_error("the world's clock was not heard going back");
    }
    awaitResetWarning(rig, before.resets);
    const std::vector<std::string> welded = rig.control().welded();
    into.add(series::reset(load_ms, "call"), msBetween(start, returned));
    into.add(series::reset(load_ms, "heard"), msBetween(returned, *heard));
    into.add(named("attach"), msBetween(returned, answered));
    const bool stale = answer.message.find("already held") != std::string::npos;
    into.add(named("stale"), stale ? 1.0 : 0.0);
    const bool held = std::find(welded.begin(), welded.end(), probe) != welded.end();
    into.add(named("held"), held ? 1.0 : 0.0);
    if (!held && !stale) {
      std::printf(
          "  %s: '%s' not welded once the reset's releases were done, the attach "
          "answered \"%s\"\n",
          scope.c_str(), probe.c_str(), answer.message.c_str());
    }

    // Clean for the next round: the reset released everything but what the
    // attach after it holds.
    expectSuccess(rig.detach(probe), "detach after the reset");
    floor.reconnect();
    const std::vector<std::string> strays = strayWelds(rig.control());
    for (const std::string& child : strays) {
      std::printf("  %s: '%s' still welded after the clean-up\n", scope.c_str(), child.c_str());
    }
    const LogCounts after = logCounts(rig);
    records.add(series::reset(load_ms, "warnings"),
                static_cast<double>(after.warnings - before.warnings));
    records.add(series::reset(load_ms, "reset_warnings"),
                static_cast<double>(after.resets - before.resets));
    records.add(series::reset(load_ms, "attempts"),
                static_cast<double>(after.attempts - before.attempts));
    records.add(series::reset(load_ms, "strays"), static_cast<double>(strays.size()));
  };

  // The first rounds wait for discovery and make every pair's joint.
  Records warm_up;
  for (int i = 0; i < kWarmUpRounds; ++i) {
    round(warm_up, i % 2 == 0);
  }
  for (Repetitions reps("reset, then attach", scaled(60, scale), 60s); reps.next();) {
    round(records, reps.done() % 2 == 1);
  }
  for (const std::string& line : rig.nodeLog("[WARN]")) {
    if (line.find(" was reset; ") == std::string::npos) {
      std::printf("  %s: the node warned: %s\n", scope.c_str(), line.c_str());
    }
  }
  recordDetachDiagnostics(rig, records, scope);
}

}  // namespace sim_scene_benchmarks

// Calls from several callers at once: ~/list_holds while detaches wait on
// joints that never confirm (callers on threads of their own), and K pairs
// cycling at once (callers in processes of their own).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sim_scene_testing/child_process.hpp>
#include <world_standin/modes.hpp>

#include "caller.hpp"
#include "pair_caller.hpp"
#include "rig.hpp"
#include "scenario_support.hpp"
#include "scenarios.hpp"
#include "series.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWaitingDetaches = 8;
constexpr int kListHoldsSamples = 500;
// Spreads one phase's calls over several of the waiting detaches' rounds
// (a detach of a joint that never confirms is answered after about 1.5 s).
constexpr auto kListHoldsGap = 10ms;
constexpr auto kListHoldsBudget = 30s;
constexpr auto kPairsTime = 15s;
// A caller's start waits for discovery; its end for its last cycle.
constexpr auto kCallerTimeout = 120s;

// A fresh directory for the callers' records.
std::string temporaryDirectory() {
  std::string path = "/tmp/sim_scene_bench_pairs_XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) {
    throw std::runtime_error("cannot make a directory under /tmp");
  }
  return path;
}

// Runs `body(i)` for i = 0 .. count - 1, each on a thread of its own, and
// rethrows the first failure once all have ended.
template <typename Body>
void onThreads(int count, Body body) {
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      try {
        body(i);
      } catch (...) {
        errors[static_cast<std::size_t>(i)] = std::current_exception();
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::exception_ptr& error : errors) {
    if (error) {
      std::rethrow_exception(error);
    }
  }
}

std::vector<std::unique_ptr<Caller>> callers(const std::string& role, int count,
                                             const std::string& target = kNodeName) {
  std::vector<std::unique_ptr<Caller>> all;
  for (int i = 1; i <= count; ++i) {
    all.push_back(
        std::make_unique<Caller>("sim_scene_bench_" + role + "_" + std::to_string(i), target));
  }
  return all;
}

// Times ~/list_holds `count` times, each after a pause, into `series`;
// `each` runs after every call.
template <typename Each>
void timeListHolds(Caller& lister, Records& records, const std::string& label,
                   const std::string& series, int count, Each each) {
  for (Repetitions reps(label, count, kListHoldsBudget); reps.next();) {
    std::this_thread::sleep_for(kListHoldsGap);
    std::size_t listed = 0;
    records.add(series, millisecondsOf([&] { listed = lister.listHolds().holds.size(); }));
    if (listed != kWaitingDetaches) {
      throw std::runtime_error("~/list_holds listed " + std::to_string(listed) + " holds, not " +
                               std::to_string(kWaitingDetaches));
    }
    each();
  }
}

// One phase of the pairs: `pairs_at_once` caller processes calling
// `target`, started together once all are warmed up.
struct Phase {
  std::vector<Records> runs;  ///< each caller's records (pair_caller.hpp)
  double seconds = 0.0;       ///< from the common start to the last caller's end
};

Phase cycleAtOnce(int pairs_at_once, const std::string& target, double seconds) {
  const std::string dir = temporaryDirectory();
  std::vector<std::unique_ptr<sim_scene_testing::ChildProcess>> processes;
  std::vector<std::string> files;
  for (int pair = 1; pair <= pairs_at_once; ++pair) {
    files.push_back(dir + "/" + target + "_" + std::to_string(pair) + ".tsv");
    processes.push_back(std::make_unique<sim_scene_testing::ChildProcess>(
        pairCallerCommand({pair, target, seconds, files.back()})));
  }
  for (const auto& process : processes) {
    if (!process->waitForOutput(kPairCallerReady, kCallerTimeout)) {
      throw std::runtime_error("a pair caller did not get ready:\n" + process->output());
    }
  }
  const auto start = Clock::now();
  for (const auto& process : processes) {
    process->signal(pairStartSignal());
  }
  Phase phase;
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const std::optional<int> status = processes[i]->waitForExit(kCallerTimeout);
    if (status != 0) {
      throw std::runtime_error("a pair caller failed:\n" + processes[i]->output());
    }
    phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase.runs.push_back(Records::read(files[i]));
    std::remove(files[i].c_str());
  }
  ::rmdir(dir.c_str());
  return phase;
}

}  // namespace

void runListHolds(Records& records, double scale) {
  const std::string scope = series::kListHoldsScope;
  Rig rig({{"--extra-models", std::to_string(kWaitingDetaches)}});
  rig.control().setJointMode(world_standin::JointMode::never());
  for (int i = 1; i <= kWaitingDetaches; ++i) {
    expectSuccess(rig.attach(generatedModel(i)), "attach " + generatedModel(i));
  }
  Caller lister("sim_scene_bench_lister");
  std::vector<std::unique_ptr<Caller>> waiters = callers("waiter", kWaitingDetaches);
  const int samples = scaled(kListHoldsSamples, scale);
  const auto none = [] {};
  Records warm_up;
  timeListHolds(lister, warm_up, "list_holds, warm-up", series::kListHoldsIdle, 10, none);
  timeListHolds(lister, records, "list_holds, idle", series::kListHoldsIdle, samples, none);

  // Each waiter sends its detach again as soon as it is answered, so that
  // kWaitingDetaches detaches wait all along. Each thread keeps what it
  // measures to itself until all have ended.
  std::atomic<int> in_flight{0};
  std::atomic<bool> stop{false};
  Records busy;
  std::vector<std::vector<double>> held_answers(kWaitingDetaches);
  onThreads(kWaitingDetaches + 1, [&](int i) {
    if (i == kWaitingDetaches) {
      // The lister, once every waiter's first detach is out, and a few steps
      // later, so that they have reached the node.
      while (in_flight.load() < kWaitingDetaches && !stop.load()) {
        std::this_thread::sleep_for(1ms);
      }
      if (stop.load()) {
        return;  // a waiter failed
      }
      std::this_thread::sleep_for(20ms);
      try {
        timeListHolds(lister, busy,
                      "list_holds, " + std::to_string(kWaitingDetaches) + " detaches waiting",
                      series::kListHoldsBusy, samples,
                      [&] { busy.add(series::kListHoldsWaiting, in_flight.load()); });
      } catch (...) {
        stop = true;
        throw;
      }
      stop = true;
      return;
    }
    const std::string child = generatedModel(i + 1);
    std::vector<double>& answers = held_answers[static_cast<std::size_t>(i)];
    try {
      while (!stop.load()) {
        ++in_flight;
        const bool released = waiters[static_cast<std::size_t>(i)]->detach(child).success;
        --in_flight;
        answers.push_back(released ? 0.0 : 1.0);
        if (released) {
          throw std::runtime_error("a joint that never confirms released '" + child + "'");
        }
      }
    } catch (...) {
      stop = true;
      throw;
    }
  });
  records.merge(busy);
  for (const std::vector<double>& answers : held_answers) {
    for (double held : answers) {
      records.add(series::kListHoldsDetachHeld, held);
    }
  }

  timeListHolds(lister, records, "list_holds, idle again", series::kListHoldsIdle, samples, none);
  recordDetachDiagnostics(rig, records, scope);
}

void runPairs(Records& records, double scale, int pairs_at_once) {
  const std::string scope = series::pairsScope(pairs_at_once);
  Rig rig({{"--extra-models", std::to_string(pairs_at_once)}, true});
  const double seconds = static_cast<double>(scaledBudget(kPairsTime, scale).count());
  const Phase node = cycleAtOnce(pairs_at_once, kNodeName, seconds);
  // The same callers' round trips to a node that answers at once: what the
  // client library and the machine allow K callers.
  const Phase echo = cycleAtOnce(pairs_at_once, kEchoName, seconds);

  records.add(series::pairs(pairs_at_once, "seconds"), node.seconds);
  records.add(series::pairs(pairs_at_once, "echo_seconds"), echo.seconds);
  for (int i = 0; i < pairs_at_once; ++i) {
    const Records& run = node.runs[static_cast<std::size_t>(i)];
    const std::string pair = std::to_string(i + 1);
    for (double ms : run.values("cycle")) {
      records.add(series::pairs(pairs_at_once, "cycle." + pair), ms);
    }
    for (double ms : echo.runs[static_cast<std::size_t>(i)].values("cycle")) {
      records.add(series::pairs(pairs_at_once, "echo." + pair), ms);
    }
    for (double failed : run.values("detach_failed")) {
      records.add(series::detachFailed(scope), failed);
    }
    for (double stuck : run.values("stuck")) {
      records.add(series::stuck(scope), stuck);
      std::printf("  %s: pair %s still held after its detach calls; it stopped\n", scope.c_str(),
                  pair.c_str());
    }
    std::printf("  %s: pair %s: %zu cycles, %zu of the echo helper\n", scope.c_str(), pair.c_str(),
                run.values("cycle").size(),
                echo.runs[static_cast<std::size_t>(i)].values("cycle").size());
  }
  std::fflush(stdout);
  recordDetachDiagnostics(rig, records, scope);
}

}  // namespace sim_scene_benchmarks

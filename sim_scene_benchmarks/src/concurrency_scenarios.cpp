// Calls from several callers at once: ~/list_holds while detaches wait on
// joints that never confirm, and K pairs cycling at once; every caller but
// the one measuring ~/list_holds is a process of its own.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sim_scene_testing/child_process.hpp>
#include <world_standin/modes.hpp>
#include <world_standin/snapshot.hpp>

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

// Caller processes (pair_caller.hpp), each started and connected, with a
// records file of its own in a directory of their own.
class CallerGroup {
public:
  /// Starts one caller for each of `options` (records_file is set here)
  /// and waits until each is ready.
  explicit CallerGroup(std::vector<PairCallerOptions> options) {
    char dir[] = "/tmp/sim_scene_bench_callers_XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
      throw std::runtime_error("cannot make a directory under /tmp");
    }
    dir_ = dir;
    for (PairCallerOptions& caller : options) {
      caller.records_file = dir_ + "/" + caller.target + "_" + std::to_string(caller.pair) + ".tsv";
      files_.push_back(caller.records_file);
      processes_.push_back(
          std::make_unique<sim_scene_testing::ChildProcess>(pairCallerCommand(caller)));
    }
    for (const auto& process : processes_) {
      if (!process->waitForOutput(kPairCallerReady, kCallerTimeout)) {
        throw std::runtime_error("a caller did not get ready:\n" + process->output());
      }
    }
  }
  ~CallerGroup() {
    for (const std::string& file : files_) {
      std::remove(file.c_str());
    }
    ::rmdir(dir_.c_str());
  }
  CallerGroup(const CallerGroup&) = delete;
  CallerGroup& operator=(const CallerGroup&) = delete;

  /// Sends every caller the start (or stop) signal.
  void signal() {
    for (const auto& process : processes_) {
      process->signal(pairStartSignal());
    }
  }
  /// Waits for every caller to end; their records, in order. Throws
  /// std::runtime_error when one failed.
  std::vector<Records> finish() {
    std::vector<Records> runs;
    for (std::size_t i = 0; i < processes_.size(); ++i) {
      if (processes_[i]->waitForExit(kCallerTimeout) != 0) {
        throw std::runtime_error("a caller failed:\n" + processes_[i]->output());
      }
      runs.push_back(Records::read(files_[i]));
    }
    return runs;
  }

private:
  std::string dir_;
  std::vector<std::string> files_;
  std::vector<std::unique_ptr<sim_scene_testing::ChildProcess>> processes_;
};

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

// How many of the waiters' detaches were in flight at `at` (steady ms).
int inFlightAt(const std::vector<Records>& waiters, double at) {
  int count = 0;
  for (const Records& waiter : waiters) {
    const std::vector<double>& sent = waiter.values("sent");
    const std::vector<double>& answered = waiter.values("answered");
    for (std::size_t i = 0; i < sent.size() && i < answered.size(); ++i) {
      count += sent[i] <= at && at < answered[i] ? 1 : 0;
    }
  }
  return count;
}

// One phase of the pairs: the callers of `target`, started together once
// all are warmed up.
struct Phase {
  std::vector<Records> runs;  ///< each caller's records (pair_caller.hpp)
  double seconds = 0.0;       ///< from the common start to the last caller's end
};

Phase cycleAtOnce(int pairs_at_once, const std::string& target, double seconds) {
  std::vector<PairCallerOptions> options;
  for (int pair = 1; pair <= pairs_at_once; ++pair) {
    options.push_back({pair, target, seconds, "", false});
  }
  CallerGroup callers(options);
  const auto start = Clock::now();
  callers.signal();
  Phase phase;
  phase.runs = callers.finish();
  phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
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
  const int samples = scaled(kListHoldsSamples, scale);
  const auto none = [] {};
  Records warm_up;
  timeListHolds(lister, warm_up, "list_holds, warm-up", series::kListHoldsIdle, 10, none);
  timeListHolds(lister, records, "list_holds, idle", series::kListHoldsIdle, samples, none);

  // Each waiter sends its detach again as soon as it is answered, so that
  // kWaitingDetaches detaches wait all along; the listing starts once the
  // world has seen a detach message of each.
  std::vector<PairCallerOptions> options;
  for (int pair = 1; pair <= kWaitingDetaches; ++pair) {
    options.push_back({pair, kNodeName, 0.0, "", true});
  }
  CallerGroup waiters(options);
  const bool all_waiting = rig.control().waitUntil(
      [](const world_standin::Snapshot& world) {
        int asked = 0;
        for (const world_standin::JointInfo& joint : world.joints) {
          asked += joint.detach_messages > 0 ? 1 : 0;
        }
        return asked == kWaitingDetaches;
      },
      kCallerTimeout);
  if (!all_waiting) {
    throw std::runtime_error("the waiters' detaches did not reach the world");
  }
  std::vector<double> listed_at;
  timeListHolds(lister, records,
                "list_holds, " + std::to_string(kWaitingDetaches) + " detaches waiting",
                series::kListHoldsBusy, samples, [&] { listed_at.push_back(steadyMs()); });
  waiters.signal();
  const std::vector<Records> waited = waiters.finish();
  for (double at : listed_at) {
    records.add(series::kListHoldsWaiting, inFlightAt(waited, at));
  }
  for (const Records& waiter : waited) {
    for (double held : waiter.values("held")) {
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

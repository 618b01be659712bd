// Calls from several callers at once: ~/list_holds while detaches wait on
// joints that never confirm, and K pairs cycling at once, each with a
// caller of its own on a thread of its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <world_standin/modes.hpp>

#include "caller.hpp"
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
constexpr int kWarmUpCycles = 5;
constexpr int kDetachCalls = 3;
constexpr auto kGateTimeout = 120s;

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

// Lets the callers of a run start at one moment, once each is ready.
class StartGate {
public:
  explicit StartGate(int parties) : parties_(parties) {}

  /// Returns when every party has arrived and the run has begun.
  void arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  /// Waits for every party, then lets them go until `run_for` has passed.
  Clock::time_point openWhenAllArrived(Clock::duration run_for) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kGateTimeout, [this] { return arrived_ == parties_; })) {
      open_ = true;  // let the ready ones end; the run fails below
      deadline_ = Clock::now();
      changed_.notify_all();
      throw std::runtime_error("the callers did not get ready in time");
    }
    const Clock::time_point start = Clock::now();
    deadline_ = start + run_for;
    open_ = true;
    changed_.notify_all();
    return start;
  }
  Clock::time_point deadline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deadline_;
  }

private:
  const int parties_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
  Clock::time_point deadline_;
};

// What one pair's caller measured.
struct PairRun {
  std::vector<double> cycles;
  std::vector<double> detach_failed;  ///< 1 per call answered "still held", 0 per release
  bool stuck = false;
};

// One attach + detach of `child` under `hold`; the milliseconds of both
// calls, or a negative value when the node could not release the child.
double cycleOf(Caller& caller, const std::string& child, const std::string& hold, PairRun& run) {
  const double attach = millisecondsOf(
      [&] { expectSuccess(caller.attach(child, hold), "attach " + child + " as " + hold); });
  double detach = 0.0;
  for (int call = 1; call <= kDetachCalls; ++call) {
    bool released = false;
    detach += millisecondsOf([&] { released = caller.detach(child, hold).success; });
    run.detach_failed.push_back(released ? 0.0 : 1.0);
    if (released) {
      return attach + detach;
    }
  }
  return -1.0;
}

struct Phase {
  std::vector<PairRun> runs;
  double seconds = 0.0;  ///< from the common start to the last caller's end
};

// Every caller cycles with `cycle` (the milliseconds of one cycle, negative
// when the pair could not be released) on a thread of its own: a few
// cycles to warm up, then all together for `run_for`.
template <typename Cycle>
Phase cycleAtOnce(std::vector<std::unique_ptr<Caller>>& all, Clock::duration run_for, Cycle cycle) {
  const int count = static_cast<int>(all.size());
  Phase phase;
  phase.runs.resize(all.size());
  StartGate gate(count);
  Clock::time_point start;
  onThreads(count + 1, [&](int i) {
    if (i == count) {
      start = gate.openWhenAllArrived(run_for);
      return;
    }
    Caller& caller = *all[static_cast<std::size_t>(i)];
    PairRun& run = phase.runs[static_cast<std::size_t>(i)];
    // The first cycle of a pair loads its joint; the first calls of a
    // caller wait for discovery.
    PairRun warm_up;
    try {
      for (int done = 0; done < kWarmUpCycles && !warm_up.stuck; ++done) {
        warm_up.stuck = cycle(caller, i, warm_up) < 0.0;
      }
    } catch (...) {
      gate.arrive();
      throw;
    }
    gate.arrive();
    if (warm_up.stuck) {
      throw std::runtime_error("pair " + std::to_string(i + 1) + " still held after its warm-up");
    }
    while (!run.stuck && Clock::now() < gate.deadline()) {
      const double ms = cycle(caller, i, run);
      run.stuck = ms < 0.0;
      if (!run.stuck) {
        run.cycles.push_back(ms);
      }
    }
  });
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
  const Clock::duration run_for = scaledBudget(kPairsTime, scale);
  const auto childOf = [](int pair) { return generatedModel(pair + 1); };
  const auto holdOf = [](int pair) { return "hold_" + std::to_string(pair + 1); };

  std::vector<std::unique_ptr<Caller>> node_callers = callers("pair", pairs_at_once);
  const Phase node =
      cycleAtOnce(node_callers, run_for, [&](Caller& caller, int pair, PairRun& run) {
        return cycleOf(caller, childOf(pair), holdOf(pair), run);
      });
  // The same callers' round trips to a node that answers at once: what the
  // benchmark's process, the client library and the machine allow.
  std::vector<std::unique_ptr<Caller>> echo_callers = callers("echo", pairs_at_once, kEchoName);
  const Phase echo =
      cycleAtOnce(echo_callers, run_for, [&](Caller& caller, int pair, PairRun& /*run*/) {
        return millisecondsOf([&] { caller.attach(childOf(pair)); }) +
               millisecondsOf([&] { caller.detach(childOf(pair)); });
      });

  records.add(series::pairs(pairs_at_once, "seconds"), node.seconds);
  records.add(series::pairs(pairs_at_once, "echo_seconds"), echo.seconds);
  for (int i = 0; i < pairs_at_once; ++i) {
    const PairRun& run = node.runs[static_cast<std::size_t>(i)];
    for (double ms : run.cycles) {
      records.add(series::pairs(pairs_at_once, "cycle." + std::to_string(i + 1)), ms);
    }
    for (double ms : echo.runs[static_cast<std::size_t>(i)].cycles) {
      records.add(series::pairs(pairs_at_once, "echo." + std::to_string(i + 1)), ms);
    }
    for (double failed : run.detach_failed) {
      records.add(series::detachFailed(scope), failed);
    }
    if (run.stuck) {
      records.add(series::stuck(scope), 1.0);
      std::printf("  %s: '%s' still held after %d detach calls; its pair stopped\n", scope.c_str(),
                  childOf(i).c_str(), kDetachCalls);
    }
    std::printf("  %s: pair %d: %zu cycles, %zu of the echo helper\n", scope.c_str(), i + 1,
                run.cycles.size(), echo.runs[static_cast<std::size_t>(i)].cycles.size());
  }
  std::fflush(stdout);
  recordDetachDiagnostics(rig, records, scope);
}

}  // namespace sim_scene_benchmarks

/*
 * Calls one target from a process of its own and records the cost. runPairCaller blocks the
 * signal, connects a Caller and enters one of two loops, each of which prints kPairCallerReady to
 * tell the parent that the signal may be sent. In cycleFromTheStart the signal begins the timed
 * cycles; in waitOn it ends the detaching. Records are written after either loop, even when a call
 * threw.
 */
#include "pair_caller.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include <rclcpp/rclcpp.hpp>

#include "caller.hpp"
#include "proc_status.hpp"
#include "records.hpp"
#include "rig.hpp"
#include "scenario_support.hpp"

namespace sim_scene_benchmarks {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUpCycles = 5;
constexpr int kDetachCalls = 3;

// One attach + detach; the milliseconds of all its calls, or a negative
// value when the node could not release the child.
double cycleOf(Caller& caller, const PairCallerOptions& options, Records& records) {
  const std::string child = generatedModel(options.pair);
  // Any target but the node gets one attach and one detach, with no hold name, no retry and no
  // look at the answers.
  if (options.target != kNodeName) {
    return millisecondsOf([&] { caller.attach(child); }) +
           millisecondsOf([&] { caller.detach(child); });
  }
  const std::string hold = "hold_" + std::to_string(options.pair);
  const double attach = millisecondsOf(
      [&] { expectSuccess(caller.attach(child, hold), "attach " + child + " as " + hold); });
  double detach = 0.0;
  // Tries are added up: an attach of 5 ms, a refused detach of 20 ms and a successful one of 4 ms
  // give 29, with detach_failed recorded as 1 and then 0.
  for (int call = 1; call <= kDetachCalls; ++call) {
    bool released = false;
    detach += millisecondsOf([&] { released = caller.detach(child, hold).success; });
    records.add("detach_failed", released ? 0.0 : 1.0);
    if (released) {
      return attach + detach;
    }
  }
  // No sum of durations is negative, so this cannot be taken for a time; the milliseconds spent
  // are dropped.
  return -1.0;
}

// Detaches until the stop signal, each detach sent once the last is answered.
void waitOn(Caller& caller, const PairCallerOptions& options, const sigset_t& stop,
            Records& records) {
  const std::string child = generatedModel(options.pair);
  std::printf("%s\n", kPairCallerReady);
  // Output to a pipe is buffered in blocks, so without the flush the parent might not see the
  // line.
  std::fflush(stdout);
  const timespec no_wait{0, 0};
  // A zero timeout makes this a poll. A signal that arrives during a detach stays pending and is
  // seen once that detach is answered, so every "sent" gets its "answered" unless the call throws.
  while (sigtimedwait(&stop, nullptr, &no_wait) < 0) {
    records.add("sent", steadyMs());
    const bool released = caller.detach(child).success;
    records.add("answered", steadyMs());
    records.add("held", released ? 0.0 : 1.0);
  }
}

// Warms up, then cycles from the start signal on for options.seconds.
void cycleFromTheStart(Caller& caller, const PairCallerOptions& options, const sigset_t& start,
                       Records& records) {
  // A separate set that is thrown away, so refused detaches of the warm-up do not count in the
  // results.
  Records warm_up;
  for (int done = 0; done < kWarmUpCycles; ++done) {
    if (cycleOf(caller, options, warm_up) < 0.0) {
      throw std::runtime_error(generatedModel(options.pair) + " still held after its warm-up");
    }
  }
  std::printf("%s\n", kPairCallerReady);
  std::fflush(stdout);
  int signal_number = 0;
  // A signal sent between the ready line and this call is not lost: being blocked, it stays
  // pending until taken here.
  sigwait(&start, &signal_number);
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options.seconds));
  // Checked between cycles only, so the last one may run past the deadline; with zero seconds none
  // runs.
  while (Clock::now() < deadline) {
    const double ms = cycleOf(caller, options, records);
    if (ms < 0.0) {
      records.add("stuck", 1.0);
      // A stuck pair ends the run early but is a result, not an error, so the exit status stays 0.
      return;
    }
    records.add("cycle", ms);
  }
}

}  // namespace

int pairStartSignal() {
  return SIGUSR1;
}

std::vector<std::string> pairCallerCommand(const PairCallerOptions& options) {
  // Flags and values must match what main parses; --target must not be empty, as main picks this
  // mode by it.
  const std::string mode = options.waits ? "--wait-on" : "--pair-caller";
  return {ownProgram(),        mode,        std::to_string(options.pair),    "--target",
          options.target,      "--seconds", std::to_string(options.seconds), "--records",
          options.records_file};
}

int runPairCaller(const PairCallerOptions& options) {
  // Blocked before any thread starts, so that only this thread takes it.
  sigset_t start;
  sigemptyset(&start);
  sigaddset(&start, pairStartSignal());
  // Later threads inherit this mask. Left unblocked, SIGUSR1 would by default end the process.
  pthread_sigmask(SIG_BLOCK, &start, nullptr);
  const char* const argv[] = {"sim_scene_bench"};
  rclcpp::init(1, argv);

  Records records;
  int status = 0;
  try {
    // Target and pair number are both in the name, so callers running side by side are told apart.
    Caller caller("sim_scene_bench_" + options.target + "_caller_" + std::to_string(options.pair),
                  options.target);
    if (options.waits) {
      waitOn(caller, options, start, records);
    } else {
      cycleFromTheStart(caller, options, start, records);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pair caller %d: %s\n", options.pair, error.what());
    status = 1;
  }
  records.write(options.records_file);
  rclcpp::shutdown();
  return status;
}

}  // namespace sim_scene_benchmarks

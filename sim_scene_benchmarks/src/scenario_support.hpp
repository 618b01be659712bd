// What every scenario uses: timing, loops bounded by a count and a time
// budget that print their progress, and detaching as a caller would.
#ifndef SIM_SCENE_BENCHMARKS__SCENARIO_SUPPORT_HPP_
#define SIM_SCENE_BENCHMARKS__SCENARIO_SUPPORT_HPP_

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "records.hpp"
#include "rig.hpp"
#include "step_phase.hpp"

namespace sim_scene_benchmarks {

/// The milliseconds that `work` took, begun at a random point of the
/// world's step (step_phase.hpp).
template <typename Work>
double millisecondsOf(Work&& work) {
  pauseAtRandomStepPhase();
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

/// Now on the steady clock, in milliseconds: the clock that every process
/// of the machine shares.
double steadyMs();

/// `base` repetitions scaled by `scale`, at least 3 so that a median and
/// its spread still mean something.
int scaled(int base, double scale);

/// A time budget scaled by `scale`, at least 10 s: for scenarios whose
/// repetitions may not all fit in it.
std::chrono::seconds scaledBudget(std::chrono::seconds base, double scale);

/// The models that the world's --extra-models appends: gen_1, gen_2, ...
std::string generatedModel(int index);

/// for (Repetitions reps("attach", 100, budget); reps.next();) { ... }
/// runs the body up to `count` times, fewer when `budget` has passed, and
/// prints the progress every tenth of the way.
class Repetitions {
public:
  Repetitions(std::string label, int count, std::chrono::seconds budget);

  bool next();
  /// Repetitions begun so far.
  int done() const { return done_; }

private:
  std::string label_;
  int count_;
  int done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point deadline_;
};

/// The children a scenario attaches and detaches: the first, and the next
/// one whenever the node can no longer release the current one.
class Children {
public:
  explicit Children(std::vector<std::string> names);

  const std::string& current() const { return names_.at(index_); }
  /// Goes on with the next child; exhausted() once there is none.
  void moveOn();
  /// True when the node could release none of them any more: a scenario
  /// then stops with what it measured.
  bool exhausted() const { return exhausted_; }

private:
  std::vector<std::string> names_;
  std::size_t index_ = 0;
  bool exhausted_ = false;
};

struct DetachTiming {
  bool confirmed = false;
  double first_ms = 0.0;  ///< the first call, confirmed or not
  double total_ms = 0.0;  ///< every call up to the confirmed one
};

/// Detaches the current child from `hold` as a caller would: a detach that
/// the node answers as failed is asked again, up to three calls in all.
/// Adds each call's outcome (1 failed, 0 confirmed) to
/// series::detachFailed(scope). When no call is confirmed, the pair is
/// stuck: it is counted in series::stuck(scope) and `children` moves on.
DetachTiming detachAsACallerWould(Rig& rig, Records& records, const std::string& scope,
                                  Children& children, const std::string& hold = "");

/// Adds to the records of `scope` what tells why detaches failed or took
/// long: the node's warnings (no subscriber on a new detach topic, a detach
/// message sent again, a joint that let go unreported) and the discovery
/// datagrams that the scenario's processes dropped so far.
void recordDetachDiagnostics(const Rig& rig, Records& records, const std::string& scope);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__SCENARIO_SUPPORT_HPP_

// One caller of the node as a process of its own (this program started
// again with --pair-caller or --wait-on): a user's program has a process, a
// transport and a client library of its own, so callers in processes of
// their own share nothing but the machine and the node they call.
#ifndef SIM_SCENE_BENCHMARKS__PAIR_CALLER_HPP_
#define SIM_SCENE_BENCHMARKS__PAIR_CALLER_HPP_

#include <string>
#include <vector>

namespace sim_scene_benchmarks {

struct PairCallerOptions {
  int pair = 1;        ///< 1-based: the child gen_PAIR under the hold name hold_PAIR
  std::string target;  ///< kNodeName, or kEchoName for the echo helper's two calls
  double seconds = 0.0;
  std::string records_file;
  /// Instead of cycling: detach gen_PAIR again and again, each sent as soon
  /// as the last is answered, until the stop signal.
  bool waits = false;
};

/// The line a caller prints once warmed up; it then waits for the start signal.
constexpr char kPairCallerReady[] = "pair caller ready";
/// The signal that starts the cycles of every caller at one moment, and
/// stops a caller that waits.
int pairStartSignal();

/// The command line of a caller process.
std::vector<std::string> pairCallerCommand(const PairCallerOptions& options);

/// The --pair-caller mode: warms up, prints kPairCallerReady, waits for the
/// start signal, then cycles attach + detach for `seconds` and writes the
/// records "cycle" (milliseconds of each), "detach_failed" (1 per call
/// answered "still held", 0 per release) and "stuck" (1 when the pair could
/// not be released). One that waits prints kPairCallerReady once connected
/// and writes "sent" and "answered" (milliseconds of the steady clock, which
/// all processes share) and "held" (1 per detach answered "still held", 0
/// per release). 0 on success, 1 when a call failed.
int runPairCaller(const PairCallerOptions& options);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__PAIR_CALLER_HPP_

// The time stamps of the node's log lines: the log format is given the
// `{time}` field, so a figure measured from a line's own stamp holds no
// polling delay of ours.
#ifndef SIM_SCENE_BENCHMARKS__LOG_STAMP_HPP_
#define SIM_SCENE_BENCHMARKS__LOG_STAMP_HPP_

#include <chrono>
#include <string>

namespace sim_scene_benchmarks {

/// Has the processes started from now on log in the stamped format,
/// uncoloured.
void useStampedLog();

/// The time stamp of a line in that format, "[1700000000.123456789]" after
/// the severity; throws std::runtime_error when the line has none.
std::chrono::system_clock::time_point stampOf(const std::string& line);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__LOG_STAMP_HPP_

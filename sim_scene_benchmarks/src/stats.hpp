// Median and spread of a series of samples.
#ifndef SIM_SCENE_BENCHMARKS__STATS_HPP_
#define SIM_SCENE_BENCHMARKS__STATS_HPP_

#include <cstddef>
#include <optional>
#include <vector>

namespace sim_scene_benchmarks {

struct Summary {
  std::size_t count = 0;
  double p10 = 0.0;
  double median = 0.0;
  double p90 = 0.0;
};

/// Percentiles by linear interpolation between the closest ranks; nothing
/// for an empty series.
std::optional<Summary> summarize(std::vector<double> samples);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__STATS_HPP_

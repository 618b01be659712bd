#include "stats.hpp"

#include <algorithm>
#include <cmath>

namespace sim_scene_benchmarks {

namespace {

double percentile(const std::vector<double>& sorted, double fraction) {
  const double rank = fraction * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double weight = rank - static_cast<double>(below);
  return sorted[below] + weight * (sorted[above] - sorted[below]);
}

}  // namespace

std::optional<Summary> summarize(std::vector<double> samples) {
  if (samples.empty()) {
    return std::nullopt;
  }
  std::sort(samples.begin(), samples.end());
  Summary summary;
  summary.count = samples.size();
  summary.p10 = percentile(samples, 0.1);
  summary.median = percentile(samples, 0.5);
  summary.p90 = percentile(samples, 0.9);
  return summary;
}

}  // namespace sim_scene_benchmarks

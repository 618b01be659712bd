// Turns the records of a run into the results table (Markdown) and the data
// files that the plot script reads.
#ifndef SIM_SCENE_BENCHMARKS__REPORT_HPP_
#define SIM_SCENE_BENCHMARKS__REPORT_HPP_

#include <string>
#include <vector>

#include "records.hpp"

namespace sim_scene_benchmarks {

struct ScenarioOutcome {
  std::string name;
  double seconds = 0.0;
  std::string error;  ///< empty when the scenario ran to its end
};

struct RunInfo {
  std::string date;  ///< UTC
  int cores = 0;
  std::string cpu_model;
  std::string load_average;  ///< at the start
  double scale = 1.0;
  std::vector<ScenarioOutcome> outcomes;
};

/// Writes `markdown_path` and the plot's data files into `plot_dir`;
/// throws std::runtime_error when a file cannot be written.
void writeReport(const Records& records, const RunInfo& run, const std::string& markdown_path,
                 const std::string& plot_dir);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__REPORT_HPP_

// Runs the scenarios, each as a process of its own (this program started
// again with --scenario), shows their progress, and writes the report.
#ifndef SIM_SCENE_BENCHMARKS__ORCHESTRATOR_HPP_
#define SIM_SCENE_BENCHMARKS__ORCHESTRATOR_HPP_

#include <string>
#include <vector>

namespace sim_scene_benchmarks {

struct RunOptions {
  std::string results_file;  ///< the Markdown table
  std::string work_dir;      ///< records of each scenario and the plot's data
  double scale = 1.0;
  std::vector<std::string> only;  ///< scenario names; empty for all
};

/// 0 when every scenario ran to its end, 1 otherwise (the report is written
/// either way, with what was measured).
int runAll(const RunOptions& options);

/// Runs one scenario in this process and writes its records to
/// `records_file`; 0 on success, 1 when the scenario failed.
int runOne(const std::string& name, const std::string& records_file, double scale);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__ORCHESTRATOR_HPP_

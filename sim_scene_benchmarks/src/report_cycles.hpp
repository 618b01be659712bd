// The report's section on the long runs of attach + detach cycles.
#ifndef SIM_SCENE_BENCHMARKS__REPORT_CYCLES_HPP_
#define SIM_SCENE_BENCHMARKS__REPORT_CYCLES_HPP_

#include <ostream>
#include <string>

#include "records.hpp"

namespace sim_scene_benchmarks {

/// Writes the section and the plot's data files of the cycle runs.
void cyclesSection(std::ostream& md, const Records& records, const std::string& plot_dir);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__REPORT_CYCLES_HPP_

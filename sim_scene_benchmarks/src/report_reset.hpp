// The report's section on a world reset and the next weld.
#ifndef SIM_SCENE_BENCHMARKS__REPORT_RESET_HPP_
#define SIM_SCENE_BENCHMARKS__REPORT_RESET_HPP_

#include <ostream>
#include <string>

#include "records.hpp"

namespace sim_scene_benchmarks {

/// Writes the section and its plot's data file.
void resetSection(std::ostream& md, const Records& records, const std::string& plot_dir);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__REPORT_RESET_HPP_

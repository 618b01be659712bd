// The report's sections on calls from several callers at once.
#ifndef SIM_SCENE_BENCHMARKS__REPORT_CONCURRENCY_HPP_
#define SIM_SCENE_BENCHMARKS__REPORT_CONCURRENCY_HPP_

#include <ostream>
#include <string>

#include "records.hpp"

namespace sim_scene_benchmarks {

/// ~/list_holds while detaches wait, with its plot's data file.
void listHoldsSection(std::ostream& md, const Records& records, const std::string& plot_dir);
/// K pairs cycling at once, with its plot's data file.
void pairsSection(std::ostream& md, const Records& records, const std::string& plot_dir);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__REPORT_CONCURRENCY_HPP_

// The report's section on the first attach after the node's start.
#ifndef SIM_SCENE_BENCHMARKS__REPORT_NODE_START_HPP_
#define SIM_SCENE_BENCHMARKS__REPORT_NODE_START_HPP_

#include <ostream>

#include "records.hpp"

namespace sim_scene_benchmarks {

void nodeStartSection(std::ostream& md, const Records& records);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__REPORT_NODE_START_HPP_

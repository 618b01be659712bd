// One round of the floors of attach, re-attach and detach, each measured
// once, so that a scenario can take them in turn with what it measures and
// both see the same machine and the same world.
#ifndef SIM_SCENE_BENCHMARKS__FLOORS_HPP_
#define SIM_SCENE_BENCHMARKS__FLOORS_HPP_

#include <string>

#include "floor_joint.hpp"
#include "records.hpp"
#include "rig.hpp"
#include "series.hpp"

namespace sim_scene_benchmarks {

/// Adds one sample to each series of `names`: the echo helper's empty
/// detach and attach round trips for `child`, the world's scene/info made
/// directly, and one release and one weld of `floor` with their reports.
/// The rig must have the echo helper. Throws std::runtime_error when a call
/// fails.
void recordFloors(Records& records, Rig& rig, FloorJoint& floor, const series::FloorSeries& names,
                  const std::string& child);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__FLOORS_HPP_

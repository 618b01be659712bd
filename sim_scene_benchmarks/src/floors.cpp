/*
 * Takes one sample of each of five floor costs, in a fixed order, and files them under the given
 * series names. The release precedes the weld, so a joint found welded is left welded for the next
 * round.
 */
#include "floors.hpp"

#include "scenario_support.hpp"
#include "world_calls.hpp"

namespace sim_scene_benchmarks {

void recordFloors(Records& records, Rig& rig, FloorJoint& floor, const series::FloorSeries& names,
                  const std::string& child) {
  records.add(names.echo_detach,
              millisecondsOf([&] { expectSuccess(rig.echoDetach(child), "echo detach"); }));
  records.add(names.release, floor.releaseMs());
  records.add(names.echo_attach,
              millisecondsOf([&] { expectSuccess(rig.echoAttach(child), "echo attach"); }));
  records.add(names.scene, millisecondsOf([&] { requestScene(rig.transport(), rig.worldName()); }));
  records.add(names.reweld, floor.reweldMs());
}

}  // namespace sim_scene_benchmarks

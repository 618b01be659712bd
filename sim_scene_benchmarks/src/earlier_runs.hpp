// The joints that earlier runs of the node leave in a world that outlives
// them, made quickly by the benchmark itself: loaded as the node loads them
// (its plugin, its topics, on the holder model), each weld released once it
// stood, but the last run's, which still welds when a new node meets it.
#ifndef SIM_SCENE_BENCHMARKS__EARLIER_RUNS_HPP_
#define SIM_SCENE_BENCHMARKS__EARLIER_RUNS_HPP_

#include <string>

#include <gz/transport/Node.hh>
#include <world_standin/client.hpp>

namespace sim_scene_benchmarks {

/// What the last earlier run left welded: `kLastRunChild` to the holder's
/// `kLastRunLink` under the default hold name.
constexpr char kLastRunChild[] = "crate_2";
constexpr char kLastRunLink[] = "tool0";

/// Has `world` hold the joints of `runs` earlier runs on `holder`, one each
/// (at least 2): runs 1 to runs - 2 under hold names `run_<i>`, on `crate_2`
/// to `crate_5` in turn, welded to `tool0` and `base_link` in turn; then
/// `crate_2` under the default hold name, to `base_link` (generation 0) and
/// to `tool0` (generation 1), which alone stays welded. Returns once the
/// world shows them so; throws std::runtime_error when it does not.
void leaveEarlierRuns(gz::transport::Node& transport, world_standin::Client& control,
                      const std::string& world, const std::string& holder, int runs);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__EARLIER_RUNS_HPP_

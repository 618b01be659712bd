// The world's own record of itself (its state service): which of the node's
// joints it holds, what each welds, and which welds stand now. It settles
// what an earlier run of the node left without probing or waiting.
#ifndef SIM_SCENE__WORLD_RECORD_HPP_
#define SIM_SCENE__WORLD_RECORD_HPP_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "joint.hpp"
#include "world_link.hpp"

namespace sim_scene {

/// One joint of the node's topic scheme that the world holds.
struct RecordedJoint {
  std::string hold_name;
  int generation = 0;
  /// Holder, links and child as the joint was configured, with the entities
  /// the scene gave them (0 where it did not list them).
  Weld weld;
  bool welds_now = false;
};

struct WorldRecord {
  std::vector<RecordedJoint> joints;
  /// The release keeps its joints and welds over a reset (it registers its
  /// components under the older names); later ones make them anew.
  bool keeps_joints_at_reset = false;
  /// (parent link, child link) of every weld that stands.
  std::set<std::pair<std::uint64_t, std::uint64_t>> welds;

  /// Whether a weld of `weld`'s two links stands.
  bool welded(const Weld& weld) const;
};

/// The record, read against `scene` (the world's scene as of now); none when
/// the world serves no record this node can read (an older release, or no
/// answer within the request timeout).
std::optional<WorldRecord> readWorldRecord(WorldLink& world, const SceneList& scene);

/// Whether the record shows a weld of `weld`'s two links now; none where the
/// world serves no record this node can read, or the links are not known.
std::optional<bool> weldStands(WorldLink& world, const Weld& weld);

/// The record from the state reply, for tests and the reader above.
std::optional<WorldRecord> worldRecordOf(const gz::msgs::SerializedStepMap& state,
                                         const SceneList& scene);

}  // namespace sim_scene

#endif  // SIM_SCENE__WORLD_RECORD_HPP_

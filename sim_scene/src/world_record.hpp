// The world's own record of itself (its state service): which of the node's
// joints it holds, what each welds, and which welds stand now. It settles
// what an earlier run of the node left without probing or waiting.
#ifndef SIM_SCENE__WORLD_RECORD_HPP_
#define SIM_SCENE__WORLD_RECORD_HPP_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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
  /// How many welds stand, by (parent link, child link): one joint makes one
  /// weld entity, which does not say which joint made it.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> welds;

  /// How many welds of `weld`'s two links stand (of any two, where one of
  /// its links is not known).
  std::size_t standing(const Weld& weld) const;
};

/// How many welds of `weld`'s two links the record shows now; none where
/// the world serves no record this node can read, or the links are not known.
std::optional<std::size_t> weldsStanding(WorldLink& world, const Weld& weld);

/// The record in a state reply, read against `scene` (the world's scene as
/// of then, which names what the joints weld); none when its components are
/// of a release this node does not know.
std::optional<WorldRecord> worldRecordOf(const gz::msgs::SerializedStepMap& state,
                                         const SceneList& scene);

}  // namespace sim_scene

#endif  // SIM_SCENE__WORLD_RECORD_HPP_

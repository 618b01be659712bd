// Finding the joints that an earlier run of the node left in a world that
// keeps no record of itself: they outlive the node that loaded them, welded
// or not, and still listen on their topics.
#ifndef SIM_SCENE__LEFTOVER_SCAN_HPP_
#define SIM_SCENE__LEFTOVER_SCAN_HPP_

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "world_link.hpp"

namespace sim_scene {

/// One pair whose joints a world process serves.
struct LeftoverPair {
  std::string hold_name;
  std::string child;
  std::string process;     ///< The world process that serves them.
  std::size_t joints = 0;  ///< One state publisher each.
  /// False for another reading of a topic that a '/' in a name makes
  /// ambiguous: its joints are another pair's, whose generations it must
  /// still keep clear of.
  bool named = true;
};

/// The pairs of the node's topic scheme whose state topic one of
/// `processes` publishes. Where a '/' lets a topic be read as more than one
/// pair, the pair whose child is in the world's scene (asked of `scene` then,
/// and only then) is named, the first reading when none is; every reading is
/// listed.
std::vector<LeftoverPair> findJointPairs(WorldLink& world, const std::set<std::string>& processes,
                                         const std::function<const SceneModelMap&()>& scene);

/// The generations of a pair whose detach topic something listens on.
struct ListeningGenerations {
  std::vector<int> found;  ///< Ascending.
  int searched = 0;        ///< Generations from 0 up to this one, exclusive, were tried.
};

/// Looks for `joints` listening generations of the pair, from 0 up, a batch
/// at a time, until all are found or two batches past the highest found.
ListeningGenerations findListeningGenerations(WorldLink& world, const std::string& hold_name,
                                              const std::string& child, std::size_t joints);

}  // namespace sim_scene

#endif  // SIM_SCENE__LEFTOVER_SCAN_HPP_

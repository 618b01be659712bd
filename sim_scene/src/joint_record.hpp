// What the node knows of the latest joint it had loaded for one pair of hold
// name and child.
#ifndef SIM_SCENE__JOINT_RECORD_HPP_
#define SIM_SCENE__JOINT_RECORD_HPP_

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "command_publisher.hpp"

namespace sim_scene {

struct JointRecord {
  JointRecord(int generation_, CommandPublisher attach_, CommandPublisher detach_)
      : generation(generation_), attach(std::move(attach_)), detach(std::move(detach_)) {}

  /// Whether a weld of `holder_name` (entity `id`) at `link` to `child_link_`
  /// is what this joint makes.
  bool welds(const std::string& holder_name, std::uint32_t id, const std::string& link,
             const std::string& child_link_) const {
    return holder == holder_name && holder_id == id && parent_link == link &&
           child_link == child_link_;
  }

  int generation;
  std::string holder;
  std::uint32_t holder_id = 0;
  std::string parent_link;
  std::string child_link;
  /// The processes that served the world's system service when the joint
  /// was requested; the joint lives as long as one of them does.
  std::set<std::string> world_processes;
  CommandPublisher attach;
  CommandPublisher detach;
  /// Known to hold nothing: its release was confirmed, or it went with its
  /// world, and no attach was sent since.
  bool released = false;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__JOINT_RECORD_HPP_

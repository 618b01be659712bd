// What the node knows of a joint it had the world load for one pair of hold
// name and child.
#ifndef SIM_SCENE__JOINT_RECORD_HPP_
#define SIM_SCENE__JOINT_RECORD_HPP_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "command_publisher.hpp"

namespace sim_scene {

struct JointRecord {
  JointRecord(int generation_number, std::shared_ptr<CommandPublisher> attach_publisher,
              std::shared_ptr<CommandPublisher> detach_publisher)
      : generation(generation_number),
        attach(std::move(attach_publisher)),
        detach(std::move(detach_publisher)) {}

  /// Whether this joint welds `link_to_weld` of `holder_model` (entity
  /// `holder_entity`) to the child's `child_link_to_weld`.
  bool welds(const std::string& holder_model, std::uint32_t holder_entity,
             const std::string& link_to_weld, const std::string& child_link_to_weld) const {
    return holder == holder_model && holder_id == holder_entity && parent_link == link_to_weld &&
           child_link == child_link_to_weld;
  }

  int generation;
  std::string holder;
  std::uint32_t holder_id = 0;
  std::string parent_link;
  std::string child_link;
  /// The processes that served the world's system service when the joint
  /// was requested; the joint lives as long as one of them does.
  std::set<std::string> world_processes;
  /// Shared with the announcer while it has them queued.
  std::shared_ptr<CommandPublisher> attach;
  std::shared_ptr<CommandPublisher> detach;
  /// The transport nodes that published on the pair's state topic before the
  /// joint was requested; one that is not among them is the joint's own.
  std::set<std::string> earlier_reporters;
  /// Whether the node has waited for the joint's own state publisher.
  bool reporter_awaited = false;
  /// Known to hold nothing: its release was confirmed, or it went with its
  /// world, and no attach was sent since.
  bool released = false;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__JOINT_RECORD_HPP_

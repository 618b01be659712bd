// What the world reports about itself: its joints, the system requests it
// received and its fault modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "world_standin/modes.hpp"

namespace world_standin {

enum class JointStatus {
  kInvalid,   // refused at configuration (see error); never publishes
  kWaiting,   // child model or link not found yet; looked for at every step
  kWelded,    // holds its child
  kReleased,  // let go; an attach message welds it again
  kRemoved,   // went with the model it was loaded into; no longer on the transport
};

const char* toString(JointStatus status);

struct JointInfo {
  uint64_t entity_id = 0;  // entity the system was loaded into
  std::string model;       // that entity's model name, empty when it is no model
  std::string parent_link;
  std::string child_model;
  std::string child_link;
  std::string attach_topic;  // after the topic rewrite
  std::string detach_topic;
  std::string output_topic;
  JointStatus status = JointStatus::kWaiting;
  int detach_messages = 0;  // every message received on the detach topic
  int attach_messages = 0;
  JointMode mode;
  std::string error;   // why the joint is invalid
  int generation = 0;  // times a world reset re-created it; the counts above are its own
  // The entity of the weld it makes now (0 while it makes none): a fresh one
  // for every weld, as the simulator's fixed joint is.
  uint64_t weld_entity = 0;

  bool welded() const { return status == JointStatus::kWelded; }
};

// One plugin of an entity/system/add request, in arrival order.
struct SystemRequest {
  uint64_t entity_id = 0;
  std::string entity_type;  // enum name of Entity.type, e.g. "MODEL"
  std::string name;
  std::string filename;
  std::string innerxml;
  bool accepted = false;  // answered true (and, for a joint plugin, queued)
};

struct Snapshot {
  std::string world;
  uint64_t steps = 0;       // taken since start, resets included; none while paused
  uint64_t iterations = 0;  // steps since load or the last clock reset
  double sim_time = 0.0;    // seconds: iterations / rate
  bool paused = false;
  ResetMode reset_mode = ResetMode::kRecreate;
  uint64_t resets = 0;            // reset requests carried out
  size_t pending_changes = 0;     // world control, remove and create requests due at the next step
  std::vector<JointInfo> joints;  // in load order
  size_t pending_joints = 0;      // accepted, to be loaded at the next step
  std::vector<SystemRequest> requests;  // in arrival order
  std::vector<std::string> welded;      // child models held by a joint now, sorted
  SceneMode scene_mode;
  SystemAddMode system_add_mode;
  JointMode joint_mode;
};

}  // namespace world_standin

// The world's record of itself as its state service answers it: every entity
// with its components, each as (type id, serialized data), as the
// simulator's scene broadcaster serves it.
#pragma once

#include <gz/msgs/serialized_map.pb.h>

#include <vector>

#include "joint_table.hpp"
#include "live_scene.hpp"
#include "system_record.hpp"
#include "world_standin/modes.hpp"

namespace world_standin {

// Fills the entities of `out.state()` under the component names of `mode`:
// the world, models and links with their Name; each model systems were
// loaded into with its SystemPluginInfo (a binary Plugin_V); each weld that
// stands with its DetachableJoint ("<parent link> <child link> fixed").
void fillStateRecord(StateRecordMode mode, const LiveScene& scene, const SystemRecord& systems,
                     const std::vector<JointTable::Weld>& welds, gz::msgs::SerializedStepMap& out);

}  // namespace world_standin

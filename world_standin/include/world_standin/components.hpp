// The component types of a world's state record, named and numbered as the
// simulators register them, for the world to write and its readers to find.
#pragma once

#include <cstdint>
#include <string>

#include "world_standin/modes.hpp"

namespace world_standin {

// The type id of a component registered under `registered_name`: the 64-bit
// FNV-1a hash of the name.
uint64_t componentTypeId(const std::string& registered_name);

// The name a component `name` ("SystemPluginInfo", "DetachableJoint",
// "Name") is registered under: "gz_sim_components.<name>" for kGz,
// "ign_gazebo_components.<name>" for kIgn (and kNone).
std::string componentName(StateRecordMode mode, const std::string& name);

// componentTypeId(componentName(mode, name)).
uint64_t componentTypeId(StateRecordMode mode, const std::string& name);

}  // namespace world_standin

// Walks over a world's state record: the components of an entity, the
// systems of a model, the welds that stand.
#pragma once

#include <gz/msgs/plugin_v.pb.h>
#include <gz/msgs/serialized_map.pb.h>
#include <sim_scene_gz/state_components.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace world_standin::test {

// The record's components, read as the node reads them.
inline std::vector<sim_scene_gz::StateComponent> componentsOf(
    const gz::msgs::SerializedStepMap& record) {
  std::vector<sim_scene_gz::StateComponent> components;
  sim_scene_gz::stateComponents(record, components);
  return components;
}

// The data of an entity's component of type `type`, if it has one.
inline std::optional<std::string> componentOf(const gz::msgs::SerializedStepMap& record,
                                              uint64_t entity, uint64_t type) {
  for (const auto& component : componentsOf(record)) {
    if (component.entity == entity && component.type == type) return component.data;
  }
  return std::nullopt;
}

// The systems of a model's plugin record (none without one).
inline gz::msgs::Plugin_V pluginsOf(const gz::msgs::SerializedStepMap& record, uint64_t entity,
                                    uint64_t type) {
  gz::msgs::Plugin_V plugins;
  if (const auto data = componentOf(record, entity, type)) plugins.ParseFromString(*data);
  return plugins;
}

// Every entity with a component of type `type`, with its data.
inline std::map<uint64_t, std::string> entitiesWith(const gz::msgs::SerializedStepMap& record,
                                                    uint64_t type) {
  std::map<uint64_t, std::string> found;
  for (const auto& component : componentsOf(record)) {
    if (component.type == type) found[component.entity] = component.data;
  }
  return found;
}

// Every component type that occurs in the record.
inline std::set<uint64_t> typesOf(const gz::msgs::SerializedStepMap& record) {
  std::set<uint64_t> types;
  for (const auto& component : componentsOf(record)) types.insert(component.type);
  return types;
}

// Every entity the record holds.
inline std::set<uint64_t> entitiesOf(const gz::msgs::SerializedStepMap& record) {
  std::set<uint64_t> entities;
  for (const auto& component : componentsOf(record)) entities.insert(component.entity);
  return entities;
}

}  // namespace world_standin::test

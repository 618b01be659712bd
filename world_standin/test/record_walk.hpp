// Walks over a world's state record: the components of an entity, the
// systems of a model, the welds that stand.
#pragma once

#include <gz/msgs/plugin_v.pb.h>
#include <gz/msgs/serialized_map.pb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace world_standin::test {

// The data of an entity's component of type `type`, if it has one.
inline std::optional<std::string> componentOf(const gz::msgs::SerializedStepMap& record,
                                              uint64_t entity, uint64_t type) {
  const auto& entities = record.state().entities();
  const auto found = entities.find(entity);
  if (found == entities.end()) return std::nullopt;
  const auto& components = found->second.components();
  const auto component = components.find(static_cast<int64_t>(type));
  if (component == components.end()) return std::nullopt;
  return component->second.component();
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
  for (const auto& [id, entity] : record.state().entities()) {
    const auto component = entity.components().find(static_cast<int64_t>(type));
    if (component != entity.components().end()) found[id] = component->second.component();
  }
  return found;
}

// Every component type that occurs in the record.
inline std::set<uint64_t> typesOf(const gz::msgs::SerializedStepMap& record) {
  std::set<uint64_t> types;
  for (const auto& [id, entity] : record.state().entities()) {
    for (const auto& [key, component] : entity.components()) types.insert(component.type());
  }
  return types;
}

}  // namespace world_standin::test

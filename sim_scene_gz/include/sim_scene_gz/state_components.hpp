// The components of a world's state reply (SerializedStepMap), read and
// written through the message's wire form rather than its map fields. The
// wire form is the same on every release; the map API's inline code, built
// with ThreadSanitizer against a protobuf library built without it, walks
// the library's tables wrongly and crashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gz/msgs/serialized.pb.h>
#include <gz/msgs/serialized_map.pb.h>

namespace sim_scene_gz {

// One component of one entity.
struct StateComponent {
  std::uint64_t entity = 0;
  std::uint64_t type = 0;
  std::string data;
  bool removed = false;
};

namespace wire {

// A reader over a message's bytes: fields one by one.
class Reader {
public:
  explicit Reader(const std::string& bytes)
      : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  Reader(const char* begin, const char* end) : at_(begin), end_(end) {}

  bool done() const { return at_ >= end_; }

  // The next field's number and wire type; false at the end or on bad bytes.
  bool next(std::uint32_t& number, std::uint32_t& type) {
    std::uint64_t key = 0;
    if (done() || !varint(key)) {
      return false;
    }
    number = static_cast<std::uint32_t>(key >> 3);
    type = static_cast<std::uint32_t>(key & 7);
    return true;
  }
  bool varint(std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && at_ < end_; shift += 7) {
      const auto byte = static_cast<unsigned char>(*at_++);
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) {
        return true;
      }
    }
    return false;
  }
  // A length-delimited field's bytes.
  bool bytes(const char*& begin, const char*& end) {
    std::uint64_t size = 0;
    if (!varint(size) || size > static_cast<std::uint64_t>(end_ - at_)) {
      return false;
    }
    begin = at_;
    end = at_ + size;
    at_ = end;
    return true;
  }
  // Passes over a field of wire type `type`.
  bool skip(std::uint32_t type) {
    std::uint64_t ignored = 0;
    const char* begin = nullptr;
    const char* end = nullptr;
    switch (type) {
      case 0:
        return varint(ignored);
      case 1:
        return advance(8);
      case 2:
        return bytes(begin, end);
      case 5:
        return advance(4);
      default:
        return false;
    }
  }

private:
  bool advance(std::ptrdiff_t size) {
    if (end_ - at_ < size) {
      return false;
    }
    at_ += size;
    return true;
  }

  const char* at_;
  const char* end_;
};

inline void putVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

inline void putBytes(std::string& out, std::uint32_t number, const std::string& bytes) {
  putVarint(out, (static_cast<std::uint64_t>(number) << 3) | 2);
  putVarint(out, bytes.size());
  out += bytes;
}

inline void putNumber(std::string& out, std::uint32_t number, std::uint64_t value) {
  putVarint(out, static_cast<std::uint64_t>(number) << 3);
  putVarint(out, value);
}

// The fields of a map entry (key 1, value 2) or of a component.
constexpr std::uint32_t kKey = 1;
constexpr std::uint32_t kValue = 2;
// SerializedStepMap.state, SerializedStateMap.entities,
// SerializedEntityMap.components and .remove.
constexpr std::uint32_t kState = 2;
constexpr std::uint32_t kEntities = 2;
constexpr std::uint32_t kComponents = 2;
constexpr std::uint32_t kRemove = 3;

// Calls `each(reader)` for every length-delimited field `number` of `message`.
template <typename Each>
bool eachField(const char* begin, const char* end, std::uint32_t number, Each each) {
  Reader reader(begin, end);
  std::uint32_t field = 0;
  std::uint32_t type = 0;
  while (reader.next(field, type)) {
    if (field == number && type == 2) {
      const char* inner_begin = nullptr;
      const char* inner_end = nullptr;
      if (!reader.bytes(inner_begin, inner_end) || !each(inner_begin, inner_end)) {
        return false;
      }
    } else if (!reader.skip(type)) {
      return false;
    }
  }
  return reader.done();
}

// A map entry's key (a number) and value (a message).
inline bool entry(const char* begin, const char* end, std::uint64_t& key, const char*& value_begin,
                  const char*& value_end) {
  Reader reader(begin, end);
  std::uint32_t field = 0;
  std::uint32_t type = 0;
  value_begin = value_end = end;
  while (reader.next(field, type)) {
    if (field == kKey && type == 0) {
      if (!reader.varint(key)) return false;
    } else if (field == kValue && type == 2) {
      if (!reader.bytes(value_begin, value_end)) return false;
    } else if (!reader.skip(type)) {
      return false;
    }
  }
  return reader.done();
}

}  // namespace wire

// Every component of every entity of `state`, in the order the reply holds
// them; false when its bytes cannot be read.
inline bool stateComponents(const gz::msgs::SerializedStepMap& state,
                            std::vector<StateComponent>& components) {
  components.clear();
  const std::string bytes = state.SerializeAsString();
  return wire::eachField(
      bytes.data(), bytes.data() + bytes.size(), wire::kState,
      [&](const char* state_begin, const char* state_end) {
        return wire::eachField(
            state_begin, state_end, wire::kEntities,
            [&](const char* entry_begin, const char* entry_end) {
              std::uint64_t entity = 0;
              const char* entity_begin = nullptr;
              const char* entity_end = nullptr;
              if (!wire::entry(entry_begin, entry_end, entity, entity_begin, entity_end)) {
                return false;
              }
              return wire::eachField(
                  entity_begin, entity_end, wire::kComponents,
                  [&](const char* component_begin, const char* component_end) {
                    std::uint64_t key = 0;
                    const char* value_begin = nullptr;
                    const char* value_end = nullptr;
                    if (!wire::entry(component_begin, component_end, key, value_begin, value_end)) {
                      return false;
                    }
                    gz::msgs::SerializedComponent component;
                    if (!component.ParseFromArray(value_begin,
                                                  static_cast<int>(value_end - value_begin))) {
                      return false;
                    }
                    components.push_back(
                        {entity, component.type(), component.component(), component.remove()});
                    return true;
                  });
            });
      });
}

// Adds `components` to `state`'s entities, each entity once with all of its
// components.
inline void addStateComponents(gz::msgs::SerializedStateMap& state,
                               const std::vector<StateComponent>& components) {
  std::map<std::uint64_t, std::string> entity_maps;
  for (const StateComponent& added : components) {
    std::string& entity_map = entity_maps[added.entity];
    if (entity_map.empty()) {
      wire::putNumber(entity_map, 1, added.entity);  // SerializedEntityMap.id
    }
    gz::msgs::SerializedComponent component;
    component.set_type(added.type);
    component.set_component(added.data);
    component.set_remove(added.removed);
    std::string map_entry;
    // The key is the type id as a signed number, as the simulator keys it.
    wire::putNumber(map_entry, wire::kKey, added.type);
    wire::putBytes(map_entry, wire::kValue, component.SerializeAsString());
    wire::putBytes(entity_map, wire::kComponents, map_entry);
  }
  std::string entries;
  for (const auto& [entity, entity_map] : entity_maps) {
    std::string state_entry;
    wire::putNumber(state_entry, wire::kKey, entity);
    wire::putBytes(state_entry, wire::kValue, entity_map);
    wire::putBytes(entries, wire::kEntities, state_entry);
  }
  state.MergeFromString(entries);
}

}  // namespace sim_scene_gz

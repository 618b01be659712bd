/*
 * Derives 64-bit component type ids by hashing names with FNV-1a, after the mode has chosen the
 * name's prefix; each byte must be XORed in before the multiply.
 */
#include "world_standin/components.hpp"

namespace world_standin {

uint64_t componentTypeId(const std::string& registered_name) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : registered_name) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string componentName(StateRecordMode mode, const std::string& name) {
  return (mode == StateRecordMode::kGz ? "gz_sim_components." : "ign_gazebo_components.") + name;
}

uint64_t componentTypeId(StateRecordMode mode, const std::string& name) {
  return componentTypeId(componentName(mode, name));
}

}  // namespace world_standin

#include "live_nodes.hpp"

namespace sim_scene {

void LiveNodes::enter(const void* node) {
  static std::uint64_t last_serial = 0;
  std::lock_guard<std::mutex> lock(mutex());
  nodes()[node] = ++last_serial;
}

void LiveNodes::leave(const void* node) {
  std::lock_guard<std::mutex> lock(mutex());
  nodes().erase(node);
}

std::uint64_t LiveNodes::serialOf(const void* node) {
  std::lock_guard<std::mutex> lock(mutex());
  const auto found = nodes().find(node);
  return found == nodes().end() ? 0 : found->second;
}

// Never destroyed: transport threads may still deliver during static
// destruction, after every node is gone.
std::mutex& LiveNodes::mutex() {
  static auto* const instance = new std::mutex;
  return *instance;
}

std::map<const void*, std::uint64_t>& LiveNodes::nodes() {
  static auto* const instance = new std::map<const void*, std::uint64_t>;
  return *instance;
}

}  // namespace sim_scene

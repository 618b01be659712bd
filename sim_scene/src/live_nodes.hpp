// Which nodes are alive, for callbacks that may outlive the node they write to.
#ifndef SIM_SCENE__LIVE_NODES_HPP_
#define SIM_SCENE__LIVE_NODES_HPP_

#include <cstdint>
#include <map>
#include <mutex>

namespace sim_scene {

/// The transport's node destructor unsubscribes but does not wait for a
/// callback that is already running on a transport thread, so a callback can
/// still be on its way into a node that is being destroyed. Each callback
/// therefore does its work inside `runIfAlive`, and the node leaves this
/// registry in its destructor, which waits for a callback that is inside.
/// The serial tells a node from a later one created at the same address.
class LiveNodes {
public:
  /// Registers `node` under a new serial.
  static void enter(const void* node);

  /// Unregisters `node`; returns once no callback for it runs.
  static void leave(const void* node);

  /// The serial under which `node` is registered, 0 when it is not.
  static std::uint64_t serialOf(const void* node);

  /// Runs `work` if `node` is still registered under `serial`.
  template <typename Work>
  static void runIfAlive(const void* node, std::uint64_t serial, Work&& work) {
    std::lock_guard<std::mutex> lock(mutex());
    const auto found = nodes().find(node);
    if (found != nodes().end() && found->second == serial) {
      work();
    }
  }

private:
  static std::mutex& mutex();
  static std::map<const void*, std::uint64_t>& nodes();
};

}  // namespace sim_scene

#endif  // SIM_SCENE__LIVE_NODES_HPP_

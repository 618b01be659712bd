/*
 * Polls the transport's discovery on a background thread until a server of the world is known or
 * the destructor ends the watch. The constructor starts that thread and the destructor joins it,
 * so the log sink, held by reference, must outlive the object. Both sides share a stop flag,
 * guarded by the mutex and signalled through the condition variable.
 */
#include "world_reach_notice.hpp"

#include <cstdlib>
#include <vector>

#include <gz/transport/NodeOptions.hh>

namespace sim_scene {

namespace {

// Discovery of a server on the same machine takes about a second at most.
constexpr std::chrono::milliseconds kLookInterval{100};

// The variable that picks the address this release of the transport
// advertises.
#if SIM_SCENE_GZ_TRANSPORT_MAJOR < 12
constexpr const char* kIpVariable = "IGN_IP";
#else
constexpr const char* kIpVariable = "GZ_IP";
#endif

}  // namespace

// The thread uses the other members at once, so `thread_` must stay declared last, to be
// initialised after them.
WorldReachNotice::WorldReachNotice(const std::string& world, const LogSink& log)
    : world_(world), log_(log), thread_([this] { run(); }) {}

WorldReachNotice::~WorldReachNotice() {
  {
    // Without the lock the flag could change between the waiter's check and its sleep, and the
    // wake-up would be missed.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::string WorldReachNotice::unreachedLine(const std::string& world,
                                            const std::string& partition) {
  const char* ip = std::getenv(kIpVariable);
  const std::string address = ip != nullptr && *ip != '\0' ? std::string(ip) : "unset";
  return "No Gazebo process has served world '" + world + "' within " +
         std::to_string(kPatience.count()) + " s (partition '" + partition + "', " + kIpVariable +
         " " + address + "); see docs/many-worlds.md";
}

std::string WorldReachNotice::foundLine(const std::string& world) {
  return "World '" + world + "' found";
}

void WorldReachNotice::run() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool warned = false;
  // Looking comes before the deadline check, so a server found on the first look after 3 s still
  // prevents the warning.
  while (!served()) {
    if (!warned && std::chrono::steady_clock::now() >= deadline) {
      log_.warn(unreachedLine(world_, gz::transport::NodeOptions().Partition()));
      warned = true;
    }
    if (!pauseFor(kLookInterval)) {
      return;
    }
  }
  if (warned) {
    log_.info(foundLine(world_));
  }
}

bool WorldReachNotice::served() {
  std::vector<gz::transport::ServicePublisher> servers;
  for (const char* service : {"/scene/info", "/entity/system/add"}) {
    if (node_.ServiceInfo("/world/" + world_ + service, servers) && !servers.empty()) {
      return true;
    }
  }
  return false;
}

bool WorldReachNotice::pauseFor(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate's value comes back, so a stop set before the wait ends it immediately and
  // spurious wake-ups do not.
  return !wake_.wait_for(lock, pause, [this] { return stopping_; });
}

}  // namespace sim_scene

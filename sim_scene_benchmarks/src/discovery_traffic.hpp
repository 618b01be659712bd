// Counts the transport's discovery datagrams that every process of this
// one's discovery group receives: each process announces every topic it
// advertises once a second, so the rate tells how many topics are alive.
#ifndef SIM_SCENE_BENCHMARKS__DISCOVERY_TRAFFIC_HPP_
#define SIM_SCENE_BENCHMARKS__DISCOVERY_TRAFFIC_HPP_

#include <atomic>
#include <chrono>
#include <thread>

namespace sim_scene_benchmarks {

/// The discovery ports of this process's environment (IGN_ or
/// GZ_DISCOVERY_MSG_PORT and _SRV_PORT, else the transport's defaults).
struct DiscoveryPorts {
  int messages;
  int services;
};
DiscoveryPorts discoveryPorts();

class DiscoveryTraffic {
public:
  /// Listens on the topic discovery port of discoveryPorts(). Throws
  /// std::runtime_error when it cannot join the group.
  DiscoveryTraffic();
  ~DiscoveryTraffic();

  DiscoveryTraffic(const DiscoveryTraffic&) = delete;
  DiscoveryTraffic& operator=(const DiscoveryTraffic&) = delete;

  /// Datagrams per second since the previous call, or since the start;
  /// waits until `at_least` has passed since then. The transport announces
  /// in bursts once a second, so a window of a few seconds evens them out.
  double ratePerSecond(std::chrono::milliseconds at_least = std::chrono::milliseconds(0));

private:
  void receive();

  int socket_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<long> datagrams_{0};
  long counted_ = 0;
  std::chrono::steady_clock::time_point counted_at_;
  std::thread receiver_;
};

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__DISCOVERY_TRAFFIC_HPP_

// The names of the measured series, shared by the scenarios that fill them
// and the report that reads them. Times are in milliseconds, memory in KiB.
#ifndef SIM_SCENE_BENCHMARKS__SERIES_HPP_
#define SIM_SCENE_BENCHMARKS__SERIES_HPP_

#include <string>

namespace sim_scene_benchmarks::series {

// Attach against its floor.
constexpr char kAttach[] = "attach.node";
constexpr char kEchoAttach[] = "attach.echo";
constexpr char kSceneDirect[] = "attach.scene_direct";
constexpr char kAddDirect[] = "attach.add_direct";

// Detach against its floor.
constexpr char kDetachFirst[] = "detach.first";
constexpr char kDetachKnown[] = "detach.known";
constexpr char kDetachFailed[] = "detach.failed";
constexpr char kEchoDetach[] = "detach.echo";
constexpr char kPublishSeen[] = "detach.publish_seen";

// Cycles of one pair. kCycleRss and kCycleDiscovery (discovery datagrams
// per second since the previous sample) are sampled at the cycle numbers of
// kCycleSampleAt.
constexpr char kCycle[] = "cycles.cycle";
constexpr char kCycleAttach[] = "cycles.attach";
constexpr char kCycleDetach[] = "cycles.detach";
constexpr char kCycleSeconds[] = "cycles.seconds";
constexpr char kCycleRssBefore[] = "cycles.rss_before";
constexpr char kCycleSampleAt[] = "cycles.sample_at";
constexpr char kCycleRss[] = "cycles.rss";
constexpr char kCycleDiscovery[] = "cycles.discovery";

// Start-up to the ready line.
constexpr char kStartupNode[] = "startup.node";
constexpr char kStartupEcho[] = "startup.echo";

/// Holds: `variant` is "one" or "ten" hold names, `what` one of attach,
/// detach, rss (before the level's probes), rss_after (after them) and
/// discovery (datagrams per second during them).
inline std::string holds(const std::string& variant, int held, const std::string& what) {
  return "holds." + variant + "." + std::to_string(held) + "." + what;
}

/// Holds: each attach that raised the number of children held, in order.
inline std::string holdsBuild(const std::string& variant) {
  return "holds." + variant + ".build";
}

/// World size: `what` one of attach, detach, scene (the direct request) and
/// scene_bytes.
inline std::string world(int models, const std::string& what) {
  return "world." + std::to_string(models) + "." + what;
}

/// The detach calls of a scenario (`scope`), 1 for each the node answered
/// as failed and 0 for each confirmed.
inline std::string detachFailed(const std::string& scope) {
  return "detach_failed." + scope;
}

/// The pairs of a scenario that the node could not release in three calls.
inline std::string stuck(const std::string& scope) {
  return "stuck." + scope;
}

/// Discovery datagrams that the processes of a scenario dropped for want of
/// receive buffer: the transport announces its topics in them.
inline std::string discoveryDrops(const std::string& scope) {
  return "discovery_drops." + scope;
}

/// The node's warnings in a scenario: no subscriber on a detach topic, and
/// a detach message sent again.
inline std::string notListening(const std::string& scope) {
  return "warnings.not_listening." + scope;
}
inline std::string resent(const std::string& scope) {
  return "warnings.resent." + scope;
}

}  // namespace sim_scene_benchmarks::series

#endif  // SIM_SCENE_BENCHMARKS__SERIES_HPP_

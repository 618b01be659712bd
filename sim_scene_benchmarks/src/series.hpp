// The names of the measured series, shared by the scenarios that fill them
// and the report that reads them. Times are in milliseconds, memory in KiB.
#ifndef SIM_SCENE_BENCHMARKS__SERIES_HPP_
#define SIM_SCENE_BENCHMARKS__SERIES_HPP_

#include <string>

namespace sim_scene_benchmarks::series {

// The floors of one scenario, measured in turn (floors.hpp): the empty
// round trips of the echo helper, the scene request made directly, and one
// message through the benchmark's own joint with its report seen back.
struct FloorSeries {
  std::string echo_attach;
  std::string scene;
  std::string reweld;  ///< an attach message and the joint's "attached"
  std::string echo_detach;
  std::string release;  ///< a detach message and the joint's "detached"
};

inline FloorSeries floors(const std::string& scope) {
  const std::string base = scope + ".floor.";
  return {base + "echo_attach", base + "scene", base + "reweld", base + "echo_detach",
          base + "release"};
}

// Attach, re-attach and detach against their floors (scope "attach_detach").
constexpr char kAttachScope[] = "attach_detach";
constexpr char kAttachFirst[] = "attach.first";  ///< a pair the node has never held
constexpr char kAddDirect[] = "attach.add_direct";
constexpr char kReattach[] = "attach.again";          ///< a pair the node held and released
constexpr char kDetachFirst[] = "detach.first";       ///< after the pair's first attach
constexpr char kDetachReattached[] = "detach.again";  ///< after a re-attach

/// Long runs of attach + detach cycles of one pair (scope "cycles" or
/// "cycles_held"): `what` one of cycle, attach, detach (every cycle, in
/// order), seconds (wall time), rss_before, memory_at and rss (sampled at
/// those cycle numbers), discovery_at and discovery (datagrams per second
/// since the previous sample), discovery_before and discovery_after (over
/// a window before and after the cycles), held (other children held throughout),
/// pairs (distinct pairs the node was asked to hold), joints (joints of the
/// node loaded in the world at the end), stray_welds (children welded in
/// the world at the end that the node had released) and stuck_released
/// (pairs the node could not release whose child the world had let go).
inline std::string cycles(const std::string& scope, const std::string& what) {
  return scope + "." + what;
}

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

/// World size: `what` one of attach, detach, scene (the direct request),
/// scene_bytes, and for models spawned while the node runs: create (the
/// create call), spawned_attach (the attach of a model spawned just before,
/// from the create call's return, asked again until answered), not_yet (a 1
/// for each of those answered "No model named ..." and asked again),
/// announced_attach (the attach of a spawned model once its announcement was
/// heard here) and spawned_detach (the detaches of both).
inline std::string world(int models, const std::string& what) {
  return "world." + std::to_string(models) + "." + what;
}

/// Reset to the next weld, with the world's joints made anew `load_ms`
/// after a reset: `what` one of call (the reset call), heard (the reset's
/// clock heard here, from the call's return), attach (the attach of a held
/// child sent as soon as the reset call returned, from that return), stale
/// (1 for each such attach answered "already held", 0 for each welded), held
/// (1 for each round whose child was held once the reset's releases were
/// done), and the same three with "_heard" for an attach sent once the
/// reset's clock was heard here; and for every reset of the scenario:
/// warnings (the node's WARN lines), reset_warnings (its "was reset" ones),
/// attempts (its lines on releases that needed more than one attempt) and
/// strays (children still welded after the clean-up, which nothing holds).
/// The floors of the same rounds are floors(resetScope(load_ms)).
inline std::string reset(int load_ms, const std::string& what) {
  return "reset." + std::to_string(load_ms) + "." + what;
}
inline std::string resetScope(int load_ms) {
  return "reset_" + std::to_string(load_ms);
}

/// Attach with the attach distance's guard on and off, taken in turn (scope
/// "reach"): `what` one of attach_on, attach_off, detach_on and detach_off.
constexpr char kReachScope[] = "reach";
inline std::string reach(const std::string& what) {
  return std::string("reach.") + what;
}

/// The first attach after a node's start (scope "node_start"), beside a world
/// in `variant`'s state (scenarios.hpp: nodeStartWorlds). `what` one of
/// attach (from the ready line's stamp to the answer), seen (from that stamp
/// to the line seen here), joints (the world's joints when the node
/// started), joints_added (those the node loaded by the attach), welds (the
/// joints welding the attached child afterwards) and other_node (the node's
/// warnings on another node commanding joints), one of each per start.
constexpr char kNodeStartScope[] = "node_start";
inline std::string nodeStart(const std::string& variant, const std::string& what) {
  return "node_start." + variant + "." + what;
}

// ~/list_holds on an idle node (before and after the waiting detaches) and
// while detaches wait on joints that never confirm; `waiting` holds the
// detaches in flight at each call made while they wait.
constexpr char kListHoldsScope[] = "list_holds";
constexpr char kListHoldsIdle[] = "list_holds.idle";
constexpr char kListHoldsBusy[] = "list_holds.busy";
constexpr char kListHoldsWaiting[] = "list_holds.waiting";
/// Detaches answered while they waited: 1 each "still held", 0 each released.
constexpr char kListHoldsDetachHeld[] = "list_holds.detach_held";

/// K pairs cycling at once (scope "pairs_K"): `what` is cycle.I, the cycle
/// times of pair I (1 to K) in order, echo.I, the same caller's cycles of
/// the echo helper's two calls, or seconds and echo_seconds (the wall time
/// of all pairs).
inline std::string pairs(int pairs_at_once, const std::string& what) {
  return "pairs." + std::to_string(pairs_at_once) + "." + what;
}
inline std::string pairsScope(int pairs_at_once) {
  return "pairs_" + std::to_string(pairs_at_once);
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

/// The node's warnings in a scenario: no subscriber on a detach topic, a
/// detach message sent again, and a joint that let go unreported.
inline std::string notListening(const std::string& scope) {
  return "warnings.not_listening." + scope;
}
inline std::string resent(const std::string& scope) {
  return "warnings.resent." + scope;
}
inline std::string unreported(const std::string& scope) {
  return "warnings.unreported." + scope;
}

}  // namespace sim_scene_benchmarks::series

#endif  // SIM_SCENE_BENCHMARKS__SERIES_HPP_

// Attach and detach with the attach distance's guard on against the same
// calls with it off, in turn, in the world file's scene: what the distance
// check adds to an attach.
#include <chrono>
#include <string>
#include <vector>

#include "rig.hpp"
#include "scenario_support.hpp"
#include "scenarios.hpp"
#include "series.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;

// Every crate is about 1.3 m from vemo's first link: all within reach, so
// that every attach with the guard on is measured through to its weld.
constexpr char kWithinReach[] = "2.0";
constexpr int kCallsPerSetting = 10;
constexpr int kWarmUpCalls = 5;

}  // namespace

void runReach(Records& records, double scale) {
  const std::string scope = series::kReachScope;
  Rig rig({{}, false, {"-p", "attach_distance:=0.0"}});
  Children children({"crate_3", "crate_1", "crate_4", "crate_5"});
  const auto cycle = [&](Records& into, const std::string& setting) {
    into.add(series::reach("attach_" + setting), millisecondsOf([&] {
               expectSuccess(rig.attach(children.current()), "attach " + children.current());
             }));
    into.add(series::reach("detach_" + setting),
             detachAsACallerWould(rig, records, scope, children).first_ms);
  };
  // Switched on, the node subscribes to the world's poses anew, and its
  // first attach may wait for them: the calls after each switch are not
  // measured until it has had one.
  const auto switchTo = [&](const std::string& setting) {
    rig.setNodeParameter("attach_distance", setting == "on" ? kWithinReach : "0.0");
    Records ignored;
    cycle(ignored, setting);
  };
  for (int i = 0; i < kWarmUpCalls; ++i) {
    Records ignored;
    cycle(ignored, "off");
  }
  for (Repetitions reps("guard on and off", scaled(15, scale), 60s);
       !children.exhausted() && reps.next();) {
    for (const std::string setting : {"on", "off"}) {
      switchTo(setting);
      for (int i = 0; i < kCallsPerSetting && !children.exhausted(); ++i) {
        cycle(records, setting);
      }
    }
  }
  recordDetachDiagnostics(rig, records, scope);
}

}  // namespace sim_scene_benchmarks

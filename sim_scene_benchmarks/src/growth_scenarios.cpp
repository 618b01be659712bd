// How the cost of attach and detach grows with many children held and with
// many models in the world, loaded or spawned while the node runs.
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "discovery_traffic.hpp"
#include "rig.hpp"
#include "scenario_support.hpp"
#include "scenarios.hpp"
#include "series.hpp"
#include "world_calls.hpp"
#include "world_watch.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;

// Models of the world file at every depth; worlds of other sizes add
// generated ones.
constexpr int kWorldFileModels = 12;
// Children to go on with when the node cannot release one.
constexpr int kSpareChildren = 5;
// Far above the world's next step, which adds a model spawned.
constexpr auto kSpawnBound = 5s;

std::vector<std::string> crates() {
  return {"crate_1", "crate_2", "crate_3", "crate_4", "crate_5"};
}

// The first calls of each path wait for discovery.
void warmUp(Rig& rig, Records& records, const std::string& scope, Children& children,
            const std::string& hold = "") {
  for (int i = 0; i < 5; ++i) {
    // The current child is asked for on every turn, because a child that cannot be released is
    // replaced by a spare.
    expectSuccess(rig.attach(children.current(), hold), "attach " + children.current());
    detachAsACallerWould(rig, records, scope, children, hold);
  }
}

// A model as the world's generated ones are, to be spawned while the node
// runs.
std::string spawnedModelSdf(const std::string& name) {
  return "<sdf version='1.9'><model name='" + name +
         "'><link name='link_1'/><link name='link_2'/><link name='link_3'/></model></sdf>";
}

// Counts each model and, by recursion, the models nested in it. A model holding two others, one of
// which holds a third, counts as 4; an empty list gives 0.
int modelsAtEveryDepth(const google::protobuf::RepeatedPtrField<gz::msgs::Model>& models) {
  int count = 0;
  for (const gz::msgs::Model& model : models) {
    count += 1 + modelsAtEveryDepth(model.model());
  }
  return count;
}

}  // namespace

// Measures a probe's attach and detach at rising numbers of held children. Held children are never
// released between levels, so each level builds on the last: going from 10 to 50 attaches 40 more.
// This needs holdLevels() in ascending order, as its last entry is also taken as the largest when
// sizing the world.
void runHolds(Records& records, double scale, const std::string& variant, int hold_names) {
  const std::string scope = "holds_" + variant;
  const int most = holdLevels().back();
  Rig rig({{"--extra-models", std::to_string(most + kSpareChildren)}});
  // The probe is attached and detached while the others are held.
  std::vector<std::string> probes;
  for (int i = 1; i <= kSpareChildren; ++i) {
    // Probe names start past the largest level, so they never collide with a held child: with 50
    // as the largest, gen_1 to gen_50 are held and gen_51 to gen_55 are probes.
    probes.push_back(generatedModel(most + i));
  }
  Children probe(probes);
  // Spreads children over the hold names in turn: with 4 names, child 6 goes to hold_2. A single
  // name becomes "default". hold_names must be at least 1, since it is the divisor.
  const auto holdOf = [hold_names](int index) {
    return hold_names == 1 ? std::string("default") : "hold_" + std::to_string(index % hold_names);
  };
  warmUp(rig, records, scope, probe, holdOf(0));
  DiscoveryTraffic discovery;
  records.add(series::holds(variant, 0, "rss"), static_cast<double>(rig.nodeResidentKiB()));

  int held = 0;
  for (const int level : holdLevels()) {
    Repetitions building("holding " + std::to_string(level), level - held, 60s);
    while (building.next()) {
      // Raised before the attach, because the new value is also the index of the child to attach.
      ++held;
      records.add(series::holdsBuild(variant), millisecondsOf([&] {
                    expectSuccess(rig.attach(generatedModel(held), holdOf(held)), "attach");
                  }));
    }
    if (held < level) {
      break;  // out of time: the levels measured so far stand
    }
    records.add(series::holds(variant, level, "rss"), static_cast<double>(rig.nodeResidentKiB()));
    discovery.ratePerSecond();
    for (Repetitions reps("probe with " + std::to_string(level) + " held", scaled(30, scale), 30s);
         !probe.exhausted() && reps.next();) {
      records.add(series::holds(variant, level, "attach"), millisecondsOf([&] {
                    // The probe uses the hold of index 0, which it shares with each held child
                    // whose index is a multiple of hold_names.
                    expectSuccess(rig.attach(probe.current(), holdOf(0)), "attach probe");
                  }));
      records.add(series::holds(variant, level, "detach"),
                  detachAsACallerWould(rig, records, scope, probe, holdOf(0)).first_ms);
    }
    records.add(series::holds(variant, level, "discovery"), discovery.ratePerSecond(5s));
    records.add(series::holds(variant, level, "rss_after"),
                static_cast<double>(rig.nodeResidentKiB()));
  }
  recordDetachDiagnostics(rig, records, scope);
}

void runWorldSize(Records& records, double scale, int models) {
  const std::string scope = "world_" + std::to_string(models);
  Rig rig({{"--extra-models", std::to_string(models - kWorldFileModels), "--extra-links", "3"}});
  WorldWatch watch(rig.worldName());
  Children children(crates());
  const gz::msgs::Scene scene = requestScene(rig.transport(), rig.worldName());
  if (modelsAtEveryDepth(scene.model()) != models) {
    throw std::runtime_error("the world has " + std::to_string(modelsAtEveryDepth(scene.model())) +
                             " models, not " + std::to_string(models));
  }
  records.add(series::world(models, "scene_bytes"), static_cast<double>(scene.ByteSizeLong()));
  int spawned = 0;
  // A model spawned, attached and detached; `at_once`: the attach goes out
  // as soon as the create call returns, else once the world's announcement
  // of the model was heard here.
  const auto spawnAndAttach = [&](Records& into, bool at_once) {
    const std::string name = "spawned_" + std::to_string(++spawned);
    into.add(series::world(models, "create"), millisecondsOf([&] {
               requestCreate(rig.transport(), rig.worldName(), spawnedModelSdf(name));
             }));
    if (at_once) {
      const auto returned = std::chrono::steady_clock::now();
      // The world adds the model at its next step: an attach that reaches
      // the node first is answered "No model named ...", and is asked again.
      while (true) {
        const AttachModel::Response answer = rig.attach(name);
        if (answer.success) {
          break;
        }
        if (answer.message.find("No model named") == std::string::npos ||
            std::chrono::steady_clock::now() - returned > kSpawnBound) {
          expectSuccess(answer, "attach " + name);
        }
        into.add(series::world(models, "not_yet"), 1.0);
      }
      into.add(
          series::world(models, "spawned_attach"),
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - returned)
              .count());
    } else {
      if (!watch.awaitAnnounced(name, kSpawnBound)) {
        throw std::runtime_error("the world did not announce '" + name + "'");
      }
      into.add(series::world(models, "announced_attach"),
               millisecondsOf([&] { expectSuccess(rig.attach(name), "attach " + name); }));
    }
    Children one({name});
    into.add(series::world(models, "spawned_detach"),
             detachAsACallerWould(rig, records, scope, one).first_ms);
  };
  const auto warmUpSpawns = [&] {
    Records ignored;
    spawnAndAttach(ignored, true);
    spawnAndAttach(ignored, false);
  };
  warmUp(rig, records, scope, children);
  warmUpSpawns();
  // The node keeps the scene it is answered once its subscriptions have met
  // the world's announcing publishers for a second; a node that has run a
  // while does.
  std::this_thread::sleep_for(2s);
  warmUp(rig, records, scope, children);
  warmUpSpawns();

  for (Repetitions reps("world of " + std::to_string(models), scaled(40, scale), 40s);
       !children.exhausted() && reps.next();) {
    records.add(series::world(models, "attach"),
                millisecondsOf([&] { expectSuccess(rig.attach(children.current()), "attach"); }));
    records.add(series::world(models, "detach"),
                detachAsACallerWould(rig, records, scope, children).first_ms);
    spawnAndAttach(records, true);
    spawnAndAttach(records, false);
  }
  // Apart from the attaches, which no longer ask for it: the world's work on
  // a large reply would otherwise meet the attach made right after it.
  for (Repetitions reps("scene of " + std::to_string(models), scaled(20, scale), 20s);
       reps.next();) {
    records.add(series::world(models, "scene"),
                millisecondsOf([&] { requestScene(rig.transport(), rig.worldName()); }));
  }
  recordDetachDiagnostics(rig, records, scope);
}

}  // namespace sim_scene_benchmarks

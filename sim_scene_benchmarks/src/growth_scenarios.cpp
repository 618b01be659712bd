// How the cost of attach and detach grows: over many cycles of one pair,
// with many children held, and with many models in the world.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "discovery_traffic.hpp"
#include "rig.hpp"
#include "scenario_support.hpp"
#include "scenarios.hpp"
#include "series.hpp"
#include "world_calls.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;

// Models of the world file at every depth; worlds of other sizes add
// generated ones.
constexpr int kWorldFileModels = 12;
// Memory and discovery traffic are sampled when the repetition count reaches a multiple of this; a
// run that stops at 99 records no such sample.
constexpr int kSampleEvery = 100;
// Children to go on with when the node cannot release one.
constexpr int kSpareChildren = 5;
// Added to the five crates, these give runCycles 20 children to work through.
constexpr int kSpareCycleChildren = 15;

std::vector<std::string> crates() {
  return {"crate_1", "crate_2", "crate_3", "crate_4", "crate_5"};
}

// Indices start at 1 wherever this is called, matching the number passed as --extra-models: with
// 15 extra models the names used are gen_1 to gen_15.
std::string generatedModel(int index) {
  return "gen_" + std::to_string(index);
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

void runCycles(Records& records, double scale) {
  const std::string scope = "cycles";
  // Spares: on a busy machine the node loses pairs over many cycles.
  Rig rig({{"--extra-models", std::to_string(kSpareCycleChildren)}});
  std::vector<std::string> names = crates();
  for (int i = 1; i <= kSpareCycleChildren; ++i) {
    names.push_back(generatedModel(i));
  }
  Children children(names);
  warmUp(rig, records, scope, children);
  // The baseline is read after the warm-up, so that memory taken by the first calls does not show
  // up as growth over the cycles.
  records.add(series::kCycleRssBefore, static_cast<double>(rig.nodeResidentKiB()));

  DiscoveryTraffic discovery;
  const auto start = std::chrono::steady_clock::now();
  Repetitions reps("cycles", scaled(1000, scale), 150s);
  // Exhaustion is tested first, so no repetition is begun without a child left to attach.
  while (!children.exhausted() && reps.next()) {
    const double attach =
        millisecondsOf([&] { expectSuccess(rig.attach(children.current()), "attach"); });
    // total_ms is used here, while the hold and world scenarios record first_ms, so their detach
    // series are not directly comparable with this one.
    const double detach = detachAsACallerWould(rig, records, scope, children).total_ms;
    records.add(series::kCycleAttach, attach);
    records.add(series::kCycleDetach, detach);
    // The sum of the two measured parts: an attach of 4.0 ms and a detach of 6.5 ms give 10.5,
    // leaving out the bookkeeping between them.
    records.add(series::kCycle, attach + detach);
    if (reps.done() % kSampleEvery == 0) {
      records.add(series::kCycleSampleAt, reps.done());
      records.add(series::kCycleRss, static_cast<double>(rig.nodeResidentKiB()));
      records.add(series::kCycleDiscovery, discovery.ratePerSecond());
    }
  }
  // Wall time of the whole loop, including the sampling and recording, so it exceeds the sum of
  // the cycles.
  records.add(series::kCycleSeconds,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  recordDetachDiagnostics(rig, records, scope);
}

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
  // `models` is the wanted total, so the world file's own models are taken off: 100 asks for 88
  // generated ones. It must not be below kWorldFileModels.
  Rig rig({{"--extra-models", std::to_string(models - kWorldFileModels), "--extra-links", "3"}});
  Children children(crates());
  const gz::msgs::Scene scene = requestScene(rig.transport(), rig.worldName());
  // Checks the real count before measuring, since the series are labelled with `models` and a
  // world of another size would put figures under the wrong label.
  if (modelsAtEveryDepth(scene.model()) != models) {
    throw std::runtime_error("the world has " + std::to_string(modelsAtEveryDepth(scene.model())) +
                             " models, not " + std::to_string(models));
  }
  records.add(series::world(models, "scene_bytes"), static_cast<double>(scene.ByteSizeLong()));
  warmUp(rig, records, scope, children);

  for (Repetitions reps("world of " + std::to_string(models), scaled(40, scale), 25s);
       !children.exhausted() && reps.next();) {
    // The bare scene request is timed in the same turn as the attach and detach, so all three
    // series see the same load and world.
    records.add(series::world(models, "scene"),
                millisecondsOf([&] { requestScene(rig.transport(), rig.worldName()); }));
    records.add(series::world(models, "attach"),
                millisecondsOf([&] { expectSuccess(rig.attach(children.current()), "attach"); }));
    records.add(series::world(models, "detach"),
                detachAsACallerWould(rig, records, scope, children).first_ms);
  }
  recordDetachDiagnostics(rig, records, scope);
}

}  // namespace sim_scene_benchmarks

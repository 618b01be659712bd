// A world's reset in both modes, pause and run, and its clock, as a client of
// the world sees them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "world_fixture.hpp"

namespace world_standin::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class ResetTest : public WorldTest {
protected:
  // The nodes of the state publishers under `prefix` once there are `count`
  // of them, none of `old`: discovery tells of new and withdrawn ones a
  // little later.
  std::set<std::string> newNodes(const std::string& prefix, size_t count,
                                 const std::set<std::string>& old) {
    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (true) {
      std::set<std::string> nodes;
      for (const auto& publisher : statePublishers(prefix)) nodes.insert(publisher.NUuid());
      bool fresh = nodes.size() == count;
      for (const auto& node : nodes) fresh = fresh && old.count(node) == 0;
      if (fresh || std::chrono::steady_clock::now() >= deadline) return nodes;
      std::this_thread::sleep_for(milliseconds(200));
    }
  }
};
// The first clock value clearly below `before`, a sim time the world showed
// before its reset: the rewound time.
std::optional<double> rewoundTime(Probe& probe, double before) {
  for (int i = 0; i < 1000; ++i) {
    const auto value = probe.clock.next(seconds(5));
    if (!value || *value < before - 0.1) return value;
  }
  return std::nullopt;
}

void drain(Probe& probe, const std::string& topic) {
  while (probe.next(topic, milliseconds(0))) {
  }
}

TEST_F(ResetTest, RecreateRewindsTheClockAndReCreatesEveryJointWhichWeldsAgain) {
  startWorld();
  probe_.watchWorld();
  const uint32_t vemo = modelId("vemo");
  const std::string a = "/sim/r/crate_1/0";
  const std::string b = "/sim/r/crate_2/0";
  probe_.watch(a + "/state");
  probe_.watch(b + "/state");
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_1", "body", a)).data);
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_2", "body", b)).data);
  weldedJoint(0);
  weldedJoint(1);
  // Released; no flood on its state topic, whose publisher would count below.
  deliver(b + "/detach",
          [](const Snapshot& s) { return s.joints[1].status == JointStatus::kReleased; });
  ASSERT_TRUE(client_.waitUntil([](const Snapshot& s) { return s.sim_time > 1.0; }, seconds(10)));
  const auto old_nodes = newNodes("/sim/r/", 2, {});
  ASSERT_EQ(old_nodes.size(), 2u);

  // Paused, so that the re-created joints wait for a subscriber to connect.
  client_.pauseWorld(true);
  const double before = client_.inspect().sim_time;
  probe_.clock.clear();
  client_.resetWorld();
  const Snapshot reset = client_.inspect();
  EXPECT_TRUE(reset.paused);
  EXPECT_EQ(reset.resets, 1u);
  EXPECT_EQ(reset.iterations, 0u);
  EXPECT_EQ(reset.sim_time, 0.0);
  EXPECT_EQ(rewoundTime(probe_, before), 0.0);
  ASSERT_EQ(reset.joints.size(), 2u);
  for (const auto& joint : reset.joints) {
    EXPECT_EQ(joint.generation, 1) << joint.child_model;
    EXPECT_EQ(joint.status, JointStatus::kWaiting) << joint.child_model;
    EXPECT_EQ(joint.detach_messages, 0) << joint.child_model;
    EXPECT_EQ(joint.mode, JointMode::normal());
  }
  EXPECT_TRUE(reset.welded.empty());

  // Each joint has a new node; the old ones are gone.
  const auto nodes = newNodes("/sim/r/", 2, old_nodes);
  ASSERT_EQ(nodes.size(), 2u);
  for (const auto& node : nodes) EXPECT_EQ(old_nodes.count(node), 0u);
  std::this_thread::sleep_for(seconds(1));  // the subscriptions reach the new publishers
  drain(probe_, a + "/state");
  drain(probe_, b + "/state");

  client_.pauseWorld(false);
  EXPECT_EQ(nextState(a + "/state"), "attached");
  EXPECT_EQ(nextState(b + "/state"), "attached");
  weldedJoint(0);
  weldedJoint(1);
  // The new subscriptions release.
  deliver(b + "/detach", [](const Snapshot& s) { return s.joints[1].detach_messages == 1; });
  EXPECT_EQ(nextState(b + "/state"), "detached");
  EXPECT_EQ(client_.welded(), std::vector<std::string>{"crate_1"});
}

TEST_F(ResetTest, KeepOnlyRewindsTheClockUntilSwitchedToRecreate) {
  startWorld({"--reset-mode", "keep"});
  probe_.watchWorld();
  EXPECT_EQ(client_.inspect().reset_mode, ResetMode::kKeep);
  const uint32_t vemo = modelId("vemo");
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_1", "body", "/sim/k/1")).data);
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_2", "body", "/sim/k/2")).data);
  weldedJoint(0);
  weldedJoint(1);
  deliver("/sim/k/2/detach", [](const Snapshot& s) { return !s.joints[1].welded(); });
  client_.removeModel("crate_4");
  ASSERT_TRUE(client_.waitUntil([](const Snapshot& s) { return s.sim_time > 0.5; }, seconds(10)));

  const double before = client_.inspect().sim_time;
  probe_.clock.clear();
  client_.resetWorld();
  const auto rewound = rewoundTime(probe_, before);
  ASSERT_TRUE(rewound);
  EXPECT_LT(*rewound, 0.05);
  const Snapshot kept = client_.inspect();
  EXPECT_EQ(kept.resets, 1u);
  EXPECT_FALSE(kept.paused);
  ASSERT_EQ(kept.joints.size(), 2u);
  EXPECT_EQ(kept.joints[0].generation, 0);
  EXPECT_TRUE(kept.joints[0].welded());
  EXPECT_EQ(kept.joints[1].status, JointStatus::kReleased);
  EXPECT_EQ(kept.joints[1].detach_messages, 1);
  EXPECT_EQ(kept.welded, std::vector<std::string>{"crate_1"});
  EXPECT_EQ(findModel(currentScene(), "crate_4"), nullptr);

  client_.setResetMode(ResetMode::kRecreate);
  client_.resetWorld();
  EXPECT_EQ(weldedJoint(1).generation, 1);
  EXPECT_EQ(weldedJoint(0).generation, 1);
  EXPECT_NE(findModel(currentScene(), "crate_4"), nullptr);
}

TEST_F(ResetTest, TimeOnlyRewindsTheClockAndModelOnlyPutsBackTheModelsAndJoints) {
  startWorld();
  ASSERT_TRUE(
      probe_.addSystem(modelId("vemo"), jointXml("tool0", "crate_1", "body", "/sim/t/1")).data);
  weldedJoint(0);
  client_.removeModel("crate_3");
  ASSERT_TRUE(client_.waitUntil([](const Snapshot& s) { return s.sim_time > 0.5; }, seconds(10)));

  const uint64_t before = client_.inspect().iterations;
  gz::msgs::WorldControl time_only;
  time_only.mutable_reset()->set_time_only(true);
  ASSERT_TRUE(probe_.call("control", time_only).data);
  ASSERT_TRUE(client_.waitUntil([](const Snapshot& s) { return s.resets == 1; }, seconds(5)));
  Snapshot s = client_.inspect();
  EXPECT_LT(s.iterations, before);
  EXPECT_EQ(s.joints[0].generation, 0);
  EXPECT_EQ(findModel(currentScene(), "crate_3"), nullptr);

  ASSERT_TRUE(client_.waitUntil([](const Snapshot& s) { return s.sim_time > 0.5; }, seconds(10)));
  const uint64_t later = client_.inspect().iterations;
  gz::msgs::WorldControl model_only;
  model_only.mutable_reset()->set_model_only(true);
  ASSERT_TRUE(probe_.call("control", model_only).data);
  ASSERT_TRUE(client_.waitUntil([](const Snapshot& s) { return s.resets == 2; }, seconds(5)));
  s = client_.inspect();
  EXPECT_GE(s.iterations, later);
  EXPECT_EQ(weldedJoint(0).generation, 1);
  EXPECT_NE(findModel(currentScene(), "crate_3"), nullptr);
}

TEST_F(ResetTest, ResetPutsTheSceneBackAsLoadedAndAnnouncesWhatWent) {
  startWorld();
  connectDeletions();
  const gz::msgs::Scene loaded = currentScene();
  client_.removeModel("crate_1");
  client_.removeModel("crate_2");
  client_.respawnModel("crate_2");
  client_.spawnModel(
      "<sdf version='1.9'><model name='cart'><static>true</static><link name='plate'/>"
      "</model></sdf>");
  ASSERT_TRUE(probe_.deletions.next());  // crate_1
  ASSERT_TRUE(probe_.deletions.next());  // crate_2
  // A joint loaded into a spawned model, and one holding it.
  const uint32_t cart = modelId("cart");
  ASSERT_TRUE(probe_.addSystem(cart, jointXml("plate", "crate_3", "body", "/sim/c/3")).data);
  ASSERT_TRUE(
      probe_.addSystem(modelId("vemo"), jointXml("tool0", "cart", "plate", "/sim/c/4")).data);
  weldedJoint(0);
  weldedJoint(1);
  const gz::msgs::Scene changed = currentScene();
  const std::vector<uint32_t> respawned = idsOf(*findModel(changed, "crate_2"));
  const std::vector<uint32_t> spawned = idsOf(*findModel(changed, "cart"));

  client_.resetWorld();
  std::set<std::vector<uint32_t>> announced;
  for (int i = 0; i < 2; ++i) {
    const auto ids = probe_.deletions.next();
    ASSERT_TRUE(ids) << i;
    announced.insert(*ids);
  }
  EXPECT_EQ(announced, (std::set<std::vector<uint32_t>>{respawned, spawned}));
  EXPECT_FALSE(probe_.deletions.next(milliseconds(300)));
  EXPECT_EQ(shapesOf(currentScene(), true), shapesOf(loaded, true));

  // The joint went with its model; the one holding it waits for it.
  EXPECT_EQ(client_.joints()[0].status, JointStatus::kRemoved);
  const JointInfo waiting = jointWhen(1, [](const JointInfo& j) { return j.generation == 1; });
  EXPECT_EQ(waiting.status, JointStatus::kWaiting);
  EXPECT_TRUE(client_.welded().empty());

  // Ids are never handed out twice, a reset or not.
  client_.spawnModel(
      "<sdf version='1.9'><model name='late'><static>true</static><link name='l'/></model></sdf>");
  EXPECT_GT(modelId("late"), spawned.back());
}

TEST_F(ResetTest, APausedWorldTakesNoStepAndItsJointsWaitUntilItRuns) {
  startWorld();
  probe_.watchWorld();
  const uint32_t vemo = modelId("vemo");
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_1", "body", "/sim/p/1")).data);
  weldedJoint(0);

  client_.pauseWorld(true);
  const Snapshot first = client_.inspect();
  std::this_thread::sleep_for(milliseconds(300));
  const Snapshot second = client_.inspect();
  EXPECT_TRUE(second.paused);
  EXPECT_EQ(second.steps, first.steps);
  EXPECT_EQ(second.sim_time, first.sim_time);
  // It keeps publishing its statistics, paused.
  std::optional<gz::msgs::WorldStatistics> stats;
  for (int i = 0; i < 50 && (stats = probe_.stats.next()) && !stats->paused(); ++i) {
  }
  ASSERT_TRUE(stats && stats->paused());
  const auto again = probe_.stats.next();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->paused());
  EXPECT_EQ(again->iterations(), stats->iterations());
  EXPECT_EQ(again->iterations(), second.iterations);

  // A detach is counted but acted on only once the world runs; a joint loaded
  // meanwhile is configured but welds only then.
  deliver("/sim/p/1/detach", [](const Snapshot& s) { return s.joints[0].detach_messages == 1; });
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_2", "body", "/sim/p/2")).data);
  ASSERT_EQ(client_.joints().size(), 2u);
  std::this_thread::sleep_for(milliseconds(300));
  const Snapshot waiting = client_.inspect();
  EXPECT_TRUE(waiting.joints[0].welded());
  EXPECT_EQ(waiting.joints[1].status, JointStatus::kWaiting);

  client_.pauseWorld(false);
  jointWhen(0, [](const JointInfo& j) { return j.status == JointStatus::kReleased; });
  weldedJoint(1);
  EXPECT_GT(client_.inspect().steps, second.steps);

  // Every control request sets the pause state: a reset alone runs the world.
  client_.pauseWorld(true);
  gz::msgs::WorldControl reset;
  reset.mutable_reset()->set_all(true);
  ASSERT_TRUE(probe_.call("control", reset).data);
  EXPECT_TRUE(client_.waitUntil(
      [](const Snapshot& s) { return s.resets == 1 && !s.paused && s.iterations > 0; },
      seconds(5)));
}

}  // namespace
}  // namespace world_standin::test

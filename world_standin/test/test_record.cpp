// The world's state record as a reader of the state service sees it: the
// systems loaded into each model and the welds that stand, under both
// releases' component names, through detach, attach, removals and resets.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "record_walk.hpp"
#include "world_fixture.hpp"
#include "world_standin/components.hpp"

namespace world_standin::test {
namespace {

using std::chrono::seconds;

TEST(ComponentIdTest, AreTheIdsTheSimulatorsRegister) {
  EXPECT_EQ(componentTypeId(StateRecordMode::kGz, "SystemPluginInfo"), 9904571861011273795ULL);
  EXPECT_EQ(componentTypeId(StateRecordMode::kGz, "DetachableJoint"), 4618113539621515562ULL);
  EXPECT_EQ(componentTypeId(StateRecordMode::kIgn, "SystemPluginInfo"), 3246420869490501367ULL);
  EXPECT_EQ(componentTypeId(StateRecordMode::kIgn, "DetachableJoint"), 285520019272511910ULL);
}

class RecordTest : public WorldTest {
protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    // The world runs in this process, and an in-process reply with map
    // fields is parsed by the uninstrumented protobuf through the map code
    // this instrumented test carries: it fails to parse. The node's own tests
    // read the record from a world process of its own under the same build.
    GTEST_SKIP() << "in-process state replies cannot be parsed in a ThreadSanitizer build";
#endif
    WorldTest::SetUp();
  }

  gz::msgs::SerializedStepMap record() {
    gz::msgs::SerializedStepMap reply;
    const Answer answer = probe_.state(reply);
    EXPECT_TRUE(answer.answered && answer.result);
    return reply;
  }

  // The welds that stand, by entity, under the names of `mode`.
  std::map<uint64_t, std::string> welds(
      StateRecordMode mode = recordModeFor(ResetMode::kRecreate)) {
    return entitiesWith(record(), componentTypeId(mode, "DetachableJoint"));
  }

  static std::string weldText(uint32_t parent_link, uint32_t child_link) {
    return std::to_string(parent_link) + " " + std::to_string(child_link) + " fixed";
  }
};

class RecordFamilyTest : public RecordTest, public testing::WithParamInterface<StateRecordMode> {};

TEST_P(RecordFamilyTest, ListsEverySystemLoadedAndTheWeldsThatStand) {
  const StateRecordMode mode = GetParam();
  const StateRecordMode other =
      mode == StateRecordMode::kGz ? StateRecordMode::kIgn : StateRecordMode::kGz;
  startWorld({"--state-record", toString(mode)});
  const uint32_t vemo = modelId("vemo");
  const uint32_t tool0 = linkId("vemo", "tool0");
  const uint32_t body = linkId("crate_2", "body");
  const std::string base = "/sim/record/crate_2/0";
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_2", "body", base)).data);
  // An invalid joint and a system of another kind are recorded all the same.
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("no_link", "crate_3", "body", "/sim/record/x")).data);
  ASSERT_TRUE(probe_.addSystem(vemo, "<gain>2</gain>", 5000, "custom::Other", "custom-other").data);
  const JointInfo joint = weldedJoint(0);
  EXPECT_EQ(jointWhen(1, [](const JointInfo&) { return true; }).status, JointStatus::kInvalid);

  gz::msgs::SerializedStepMap state = record();
  for (const char* name : {"Name", "SystemPluginInfo", "DetachableJoint"}) {
    EXPECT_EQ(typesOf(state).count(componentTypeId(other, name)), 0u) << name;
  }
  EXPECT_EQ(componentOf(state, vemo, componentTypeId(mode, "Name")), "vemo");
  EXPECT_EQ(componentOf(state, tool0, componentTypeId(mode, "Name")), "tool0");
  const gz::msgs::Plugin_V plugins =
      pluginsOf(state, vemo, componentTypeId(mode, "SystemPluginInfo"));
  ASSERT_EQ(plugins.plugins_size(), 3);
  EXPECT_EQ(plugins.plugins(0).name(), "gz::sim::systems::DetachableJoint");
  EXPECT_EQ(plugins.plugins(0).filename(), "gz-sim-detachable-joint-system");
  EXPECT_EQ(plugins.plugins(1).name(), "gz::sim::systems::DetachableJoint");
  EXPECT_EQ(plugins.plugins(2).name(), "custom::Other");
  EXPECT_EQ(plugins.plugins(2).filename(), "custom-other");
  // Written anew, an element a line, as the simulator gives it back.
  const std::string& xml = plugins.plugins(0).innerxml();
  EXPECT_NE(xml.find("<parent_link>tool0</parent_link>\n<child_model>crate_2</child_model>\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<detach_topic>" + base + "/detach</detach_topic>"), std::string::npos);
  EXPECT_NE(plugins.plugins(1).innerxml().find("<parent_link>no_link</parent_link>"),
            std::string::npos);

  // One weld entity, fresh, that no model or link has.
  const auto first = welds(mode);
  ASSERT_EQ(first.size(), 1u);
  const uint64_t weld = first.begin()->first;
  EXPECT_EQ(first.begin()->second, weldText(tool0, body));
  EXPECT_EQ(weld, joint.weld_entity);
  const auto scene_ids = idsOf(currentScene());
  EXPECT_EQ(std::count(scene_ids.begin(), scene_ids.end(), weld), 0);

  // Gone with the release; a new one with the next weld.
  deliver(base + "/detach", [](const Snapshot& s) { return !s.joints[0].welded(); });
  EXPECT_TRUE(welds(mode).empty());
  deliver(base + "/attach", [](const Snapshot& s) { return s.joints[0].welded(); });
  const auto again = welds(mode);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again.begin()->first, weld);
  EXPECT_EQ(again.begin()->second, weldText(tool0, body));
  EXPECT_EQ(pluginsOf(record(), vemo, componentTypeId(mode, "SystemPluginInfo")).plugins_size(), 3);

  // A model spawned afterwards takes none of the welds' ids.
  client_.spawnModel(
      "<sdf version='1.9'><model name='cart'><static>true</static><link name='plate'/>"
      "</model></sdf>");
  for (uint32_t id : idsOf(*findModel(currentScene(), "cart"))) {
    EXPECT_NE(id, weld);
    EXPECT_NE(id, again.begin()->first);
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, RecordFamilyTest,
                         testing::Values(StateRecordMode::kGz, StateRecordMode::kIgn),
                         [](const testing::TestParamInfo<StateRecordMode>& info) {
                           return toString(info.param);
                         });

struct ServiceCase {
  std::vector<std::string> args;
  bool answered;
  bool result;
};

class RecordServiceTest : public RecordTest, public testing::WithParamInterface<ServiceCase> {};

// The scene modes govern the state service too: one system serves both.
TEST_P(RecordServiceTest, AnswersAsTheWorldIsSetUp) {
  startWorld(GetParam().args);
  gz::msgs::SerializedStepMap reply;
  const Answer answer = probe_.state(reply, 3000);
  EXPECT_EQ(answer.answered, GetParam().answered);
  if (answer.answered) {
    EXPECT_EQ(answer.result, GetParam().result);
  }
  if (answer.answered && answer.result) {
    EXPECT_EQ(entitiesOf(reply).size(), 1u + 12 + 13);  // world, models, links
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordServiceTest,
                         testing::Values(ServiceCase{{}, true, true},
                                         ServiceCase{{"--state-record", "none"}, false, false},
                                         ServiceCase{{"--scene-mode", "silent"}, false, false},
                                         ServiceCase{{"--scene-mode", "fail"}, true, false},
                                         ServiceCase{{"--scene-mode", "delay:300"}, true, true}));

TEST_F(RecordTest, WeldsGoWithTheirHoldersAndFollowTheResetModes) {
  startWorld();
  const uint32_t vemo = modelId("vemo");
  const uint32_t tool0 = linkId("vemo", "tool0");
  const uint32_t crate_1 = linkId("crate_1", "body");
  client_.spawnModel(
      "<sdf version='1.9'><model name='cart'><static>true</static><link name='plate'/>"
      "</model></sdf>");
  const uint32_t cart = modelId("cart");
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_1", "body", "/sim/w/1")).data);
  ASSERT_TRUE(probe_.addSystem(cart, jointXml("plate", "crate_3", "body", "/sim/w/3")).data);
  weldedJoint(0);
  weldedJoint(1);
  ASSERT_EQ(welds().size(), 2u);
  const uint64_t held = client_.joints()[0].weld_entity;

  // A weld of a removed child stands; one whose holder went goes with it,
  // and so does the holder's record.
  client_.removeModel("crate_1");
  client_.removeModel("cart");
  auto now = welds();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now.begin()->first, held);
  EXPECT_EQ(now.begin()->second, weldText(tool0, crate_1));
  EXPECT_EQ(entitiesOf(record()).count(cart), 0u);

  // Recreate: the joint made anew welds at its first step, a new entity.
  client_.resetWorld();
  weldedJoint(0);
  now = welds();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now.begin()->first, held);
  EXPECT_EQ(now.begin()->second, weldText(tool0, crate_1));
  EXPECT_EQ(pluginsOf(record(), vemo,
                      componentTypeId(recordModeFor(ResetMode::kRecreate), "SystemPluginInfo"))
                .plugins_size(),
            1);

  // Keep: the weld stays.
  client_.setResetMode(ResetMode::kKeep);
  client_.resetWorld();
  EXPECT_EQ(welds(), now);
}

}  // namespace
}  // namespace world_standin::test

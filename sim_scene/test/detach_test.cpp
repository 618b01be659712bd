// ~/detach against the joint behaviours a world can show, the hold registry
// rules, and the whole attach/detach cycle, with the world as the oracle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using world_standin::JointMode;
using Strings = std::vector<std::string>;

struct JointBehaviourCase {
  std::string name;
  JointMode mode;
  bool success;
  Strings released;
  int detach_messages;      // what the joint received
  Strings warnings;         // the node's WARN lines, in order
  bool gives_up;            // the ERROR after three attempts
  Strings welded_after;     // what the world holds afterwards
  Strings world_args = {};  // how the world is started
};

const std::string kStillHeld =
    "'crate_1' is still held as 'default': the joint did not report itself detached";

class JointBehaviours : public SceneFixture,
                        public ::testing::WithParamInterface<JointBehaviourCase> {};

TEST_P(JointBehaviours, DetachAnswersAndLogsAsTheJointBehaves) {
  const JointBehaviourCase& c = GetParam();
  DetachModel::Response response;
  for (int run = 1;; ++run) {
    start(c.world_args);
    world().setJointMode(c.mode);
    ASSERT_TRUE(attach("crate_1").success);
    expectWorldWelds({"crate_1"});
    response = detach("crate_1");
    // On a busy machine the transport can drop the first message on a
    // connection that has just come up (what the retries are for), or miss
    // the 1 s connection budget; such a run shows nothing of the joint's
    // behaviour, so it is run again.
    const bool lost = releaseLost();
    const bool unconnected =
        c.mode.kind != JointMode::Kind::kNoSubscribe && !nodeLog("Nothing is listening").empty();
    if ((!lost && !unconnected) || run == 3) break;
  }

  EXPECT_EQ(response.success, c.success);
  EXPECT_EQ(response.message, c.success ? "'crate_1' released" : kStillHeld);
  EXPECT_EQ(response.released, c.released);
  EXPECT_EQ(nodeLog("[WARN]"), c.warnings);
  const Strings error{
      "[ERROR] [sim_scene]: 'crate_1' did not report itself detached as 'default' after 3 "
      "attempts"};
  EXPECT_EQ(nodeLog("[ERROR]"), c.gives_up ? error : Strings{});
  EXPECT_EQ(nodeLog("[INFO] [sim_scene]: " + response.message).size(), 1u);
  const auto joints = world().joints();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(joints.front().detach_messages, c.detach_messages);
  expectWorldWelds(c.welded_after);
}

void PrintTo(const JointBehaviourCase& c, std::ostream* out) {
  *out << c.name;
}

const Strings kNone;
const Strings kCrate{"crate_1"};
const Strings kDefault{"default"};

INSTANTIATE_TEST_SUITE_P(
    Table, JointBehaviours,
    ::testing::Values(
        JointBehaviourCase{"ConfirmsAtOnce", JointMode::normal(), true, kDefault, 1, kNone, false,
                           kNone},
        JointBehaviourCase{"ConfirmsAtSecondPublish",
                           JointMode::confirmAt(2),
                           true,
                           kDefault,
                           2,
                           {"[WARN] [sim_scene]: 'crate_1' needed 2 detach attempts as 'default'"},
                           false,
                           kNone},
        JointBehaviourCase{"ConfirmsAtThirdPublish",
                           JointMode::confirmAt(3),
                           true,
                           kDefault,
                           3,
                           {"[WARN] [sim_scene]: 'crate_1' needed 3 detach attempts as 'default'"},
                           false,
                           kNone},
        JointBehaviourCase{"NeverConfirms", JointMode::never(), false, kNone, 3, kNone, true,
                           kCrate},
        JointBehaviourCase{
            "NothingListens",
            JointMode::noSubscribe(),
            false,
            kNone,
            0,
            {"[WARN] [sim_scene]: Nothing is listening on /sim/default/crate_1/0/detach"},
            false,
            kCrate},
        // Lets go at the first message, but its report reaches no one: the
        // world's record shows the weld gone. A world that keeps no record
        // is asked with an attach, and the joint released once more.
        JointBehaviourCase{"ItsReportIsLost",
                           JointMode::lostReport(),
                           true,
                           kDefault,
                           1,
                           {"[WARN] [sim_scene]: 'crate_1' let go as 'default' unreported"},
                           false,
                           kNone},
        JointBehaviourCase{"ItsReportIsLostInAWorldWithoutARecord",
                           JointMode::lostReport(),
                           true,
                           kDefault,
                           4,
                           {"[WARN] [sim_scene]: 'crate_1' let go as 'default' unreported; welded "
                            "again and released"},
                           false,
                           kNone,
                           {"--state-record", "none"}},
        // These joints let go but say so in words the node does not take: the
        // world's record shows the weld gone. Without a record the node keeps
        // the hold, as it cannot know.
        JointBehaviourCase{"ReportsCapitalised",
                           JointMode::releaseText("Detached"),
                           true,
                           kDefault,
                           1,
                           {"[WARN] [sim_scene]: 'crate_1' let go as 'default' unreported"},
                           false,
                           kNone},
        JointBehaviourCase{"ReportsCapitalisedInAWorldWithoutARecord",
                           JointMode::releaseText("Detached"),
                           false,
                           kNone,
                           3,
                           kNone,
                           true,
                           kNone,
                           {"--state-record", "none"}},
        JointBehaviourCase{"ReportsWithLineBreakInAWorldWithoutARecord",
                           JointMode::releaseText("detached\n"),
                           false,
                           kNone,
                           3,
                           kNone,
                           true,
                           kNone,
                           {"--state-record", "none"}}),
    [](const ::testing::TestParamInfo<JointBehaviourCase>& info) { return info.param.name; });

class Detach : public SceneFixture {};

TEST_F(Detach, RefusesAnEmptyChildAndAnswersFreeChildrenAsNotHeld) {
  start();
  ASSERT_TRUE(attach("crate_1", "", "", "a").success);

  const auto empty = detach("", "a");
  EXPECT_FALSE(empty.success);
  EXPECT_EQ(empty.message, "child_model must not be empty");

  for (const auto& [child, hold] :
       std::vector<std::pair<std::string, std::string>>{{"crate_2", ""},
                                                        {"crate_1", "b"},
                                                        {"crate_1", "A"},
                                                        {"crate_1", "a "},
                                                        {"nobody", "a"}}) {
    const auto response = detach(child, hold);
    EXPECT_TRUE(response.success) << child << " as '" << hold << "'";
    EXPECT_EQ(response.message, "'" + child + "' was not held");
    EXPECT_TRUE(response.released.empty());
  }
  // None of these published anything, and nothing of them was logged.
  EXPECT_EQ(world().joints().front().detach_messages, 0);
  EXPECT_TRUE(nodeLog("was not held").empty());
  EXPECT_TRUE(nodeLog("must not be empty").empty());
  expectWorldWelds({"crate_1"});
}

TEST_F(Detach, ReleasesTheNamedHoldOnlyAndEveryHoldWhenNoneIsNamed) {
  start();
  ASSERT_TRUE(attach("crate_1", "", "", "left").success);
  ASSERT_TRUE(attach("crate_2", "", "", "left").success);
  ASSERT_TRUE(attach("crate_3", "", "", "right").success);
  expectWorldWelds({"crate_1", "crate_2", "crate_3"});

  const auto named = detach("crate_1", "left");
  EXPECT_TRUE(named.success);
  EXPECT_EQ(named.released, Strings{"left"});
  expectWorldWelds({"crate_2", "crate_3"});

  const auto all = detach("crate_3");
  EXPECT_TRUE(all.success);
  EXPECT_EQ(all.message, "'crate_3' released");
  EXPECT_EQ(all.released, Strings{"right"});
  expectWorldWelds({"crate_2"});

  const auto again = detach("crate_3");
  EXPECT_TRUE(again.success);
  EXPECT_EQ(again.message, "'crate_3' was not held");
}

TEST_F(Detach, AFailedReleaseKeepsTheHoldAndALaterOneEndsIt) {
  start();
  world().setJointMode(JointMode::confirmAt(4));
  ASSERT_TRUE(attach("crate_1").success);

  const auto first = detach("crate_1");
  EXPECT_FALSE(first.success);
  EXPECT_EQ(first.message, kStillHeld);
  expectWorldWelds({"crate_1"});
  // Still held: another hold name is refused, the same one is no new joint.
  EXPECT_FALSE(attach("crate_1", "", "", "other").success);
  EXPECT_EQ(attach("crate_1").message, "'crate_1' is already held as 'default'");

  const auto second = detach("crate_1", "default");
  EXPECT_TRUE(second.success);
  EXPECT_EQ(second.released, kDefault);
  EXPECT_EQ(world().joints().front().detach_messages, 4);
  expectWorldWelds({});
}

TEST_F(Detach, AttachAndDetachRepeatOnTheSamePair) {
  start();
  for (int generation = 0; generation < 3; ++generation) {
    const auto attached = attach("crate_4", "vemo", "tool0");
    ASSERT_TRUE(attached.success) << attached.message;
    EXPECT_EQ(attached.message, "'crate_4' welded to vemo/tool0 as 'default'");
    expectWorldWelds({"crate_4"});

    const auto released = detach("crate_4");
    ASSERT_TRUE(released.success) << released.message;
    EXPECT_EQ(released.released, kDefault);
    expectWorldWelds({});
  }
  // One joint for the pair, welded again through its attach topic each time.
  const auto joints = world().joints();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(joints.front().attach_topic, "/sim/default/crate_4/0/attach");
  EXPECT_EQ(joints.front().detach_topic, "/sim/default/crate_4/0/detach");
  EXPECT_EQ(joints.front().output_topic, "/sim/default/crate_4/state");
  EXPECT_EQ(joints.front().attach_messages, 2);
  EXPECT_EQ(joints.front().detach_messages, 3);
  EXPECT_FALSE(joints.front().welded());
  EXPECT_TRUE(nodeLog("[WARN]").empty());
}

TEST_F(Detach, TwoChildrenUnderOneHoldAreReleasedOneByOne) {
  start();
  ASSERT_TRUE(attach("crate_1", "", "", "tray").success);
  ASSERT_TRUE(attach("crate_2", "", "", "tray").success);
  ASSERT_TRUE(detach("crate_1", "tray").success);
  expectWorldWelds({"crate_2"});
  EXPECT_EQ(attach("crate_2", "", "", "tray").message, "'crate_2' is already held as 'tray'");
  ASSERT_TRUE(attach("crate_1", "", "", "tray").success);
  expectWorldWelds({"crate_1", "crate_2"});
}

}  // namespace
}  // namespace sim_scene_testing

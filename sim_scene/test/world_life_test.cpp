// What the node holds when the world is reset, or loses a model it holds or
// that holds: never a weld it does not report, nor a hold the world lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;
using world_standin::JointMode;
using Strings = std::vector<std::string>;

class WorldLife : public SceneFixture {
protected:
  /// Waits until the node has logged a line with `fragment`.
  bool waitForNodeLog(const std::string& fragment, std::chrono::seconds timeout = 30s) {
    return nodeProcess().waitForOutput(fragment, timeout);
  }
  /// The node's lines with `fragment` after the first `earlier` of them (a
  /// first command to a new joint may need a second attempt before a reset).
  Strings linesAfter(const std::string& fragment, std::size_t earlier) {
    const Strings all = nodeLog(fragment);
    return Strings(all.begin() + static_cast<std::ptrdiff_t>(std::min(earlier, all.size())),
                   all.end());
  }
};

struct ResetCase {
  std::string name;
  std::string reset_mode;           // recreate: Harmonic and later; keep: Fortress
  std::string reset_load_ms = "0";  // how long the world takes to load its joints again
};

void PrintTo(const ResetCase& c, std::ostream* out) {
  *out << c.name;
}

class Reset : public WorldLife, public ::testing::WithParamInterface<ResetCase> {};

// A pair released before the reset is welded again by a world that makes its
// joints anew, a held one stays welded where the world keeps them: either
// way the node releases both, each at its first attempt, says so in one
// warning, and afterwards works as before. The weld reported just before the
// reset (crate_3's) is not taken for the one its new joint makes.
TEST_P(Reset, NothingIsHeldAfterAResetAndEverythingWorksAsBefore) {
  start({"--reset-mode", GetParam().reset_mode, "--reset-load-ms", GetParam().reset_load_ms});
  ASSERT_EQ(attach("crate_1").message, "'crate_1' welded to vemo/base_link as 'default'");
  ASSERT_EQ(detach("crate_1").message, "'crate_1' released");
  ASSERT_EQ(attach("crate_2", "", "tool0").message, "'crate_2' welded to vemo/tool0 as 'default'");
  ASSERT_EQ(attach("crate_3").message, "'crate_3' welded to vemo/base_link as 'default'");
  ASSERT_EQ(detach("crate_3").message, "'crate_3' released");
  expectWorldWelds({"crate_2"});

  const std::size_t warnings = nodeLog("[WARN]").size();
  const std::size_t retries = nodeLog("detach attempts").size();
  ASSERT_EQ(attach("crate_3").message, "'crate_3' welded to vemo/base_link as 'default'");
  world().resetWorld();
  ASSERT_TRUE(waitForNodeLog("was reset")) << nodeProcess().output();
  EXPECT_EQ(linesAfter("[WARN]", warnings),
            Strings{"[WARN] [sim_scene]: World 'bag_sorting' was reset; released 'crate_2' as "
                    "'default', 'crate_3' as 'default'"});
  // Each release went out once its joint could hear it.
  EXPECT_TRUE(linesAfter("detach attempts", retries).empty()) << nodeProcess().output();
  EXPECT_TRUE(holdLines().empty());
  EXPECT_TRUE(welded().empty());
  EXPECT_TRUE(nodeLog("[ERROR]").empty()) << nodeProcess().output();
  EXPECT_EQ(detach("crate_1").message, "'crate_1' was not held");
  EXPECT_EQ(detach("crate_2").message, "'crate_2' was not held");

  // The same weld reuses the pair's joint; another link takes a new one.
  EXPECT_EQ(attach("crate_1").message, "'crate_1' welded to vemo/base_link as 'default'");
  EXPECT_EQ(attach("crate_2").message, "'crate_2' welded to vemo/base_link as 'default'");
  EXPECT_EQ(holdLines(), (Strings{"default crate_1 0", "default crate_2 1"}));
  expectWorldWelds({"crate_1", "crate_2"});
  EXPECT_EQ(detach("crate_1").message, "'crate_1' released");
  EXPECT_EQ(detach("crate_2").message, "'crate_2' released");
  expectWorldWelds({});
}

// A joint that does not confirm its release after the reset leaves nothing
// held in the node, and its pair marked: another weld of the child is
// refused rather than made beside it.
TEST_P(Reset, AJointThatKeepsHoldingAfterAResetKeepsASecondJointAway) {
  start({"--reset-mode", GetParam().reset_mode, "--reset-load-ms", GetParam().reset_load_ms});
  world().setJointMode(JointMode::never());
  ASSERT_TRUE(attach("crate_3").success);
  world().setJointMode(JointMode::normal());

  const std::size_t warnings = nodeLog("[WARN]").size();
  world().resetWorld();
  ASSERT_TRUE(waitForNodeLog("was reset")) << nodeProcess().output();
  EXPECT_EQ(nodeLog("[ERROR]"),
            Strings{"[ERROR] [sim_scene]: 'crate_3' did not report itself detached as 'default' "
                    "after 3 attempts"});
  EXPECT_EQ(linesAfter("[WARN]", warnings),
            Strings{"[WARN] [sim_scene]: World 'bag_sorting' was reset; released 'crate_3' as "
                    "'default'"});
  EXPECT_TRUE(holdLines().empty());
  EXPECT_EQ(welded(), Strings{"crate_3"});

  const auto joints = world().joints().size();
  EXPECT_EQ(attach("crate_3", "", "tool0").message,
            "Gazebo refused the 'default' joint for 'crate_3'");
  EXPECT_EQ(world().joints().size(), joints);
}

INSTANTIATE_TEST_SUITE_P(Modes, Reset,
                         ::testing::Values(ResetCase{"JointsMadeAnew", "recreate"},
                                           ResetCase{"JointsMadeAnewAfterALoad", "recreate", "100"},
                                           ResetCase{"JointsKept", "keep"}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) {
                           return info.param.name;
                         });

// A node that has welded nothing yet still says the world was reset.
TEST_F(WorldLife, AResetBeforeAnyWeldIsWarnedOf) {
  start();
  ASSERT_EQ(detach("crate_1").message, "'crate_1' was not held");
  world().resetWorld();
  ASSERT_TRUE(waitForNodeLog("was reset")) << nodeProcess().output();
  EXPECT_EQ(nodeLog("was reset"),
            Strings{"[WARN] [sim_scene]: World 'bag_sorting' was reset; no hold to release"});
}

TEST_F(WorldLife, ADetachUnderWayDuringAResetIsAnsweredWithinItsBounds) {
  start();
  world().setJointMode(JointMode::never());
  ASSERT_TRUE(attach("crate_1").success);
  ChildProcess waiting_detach(outsideCall("detach", "crate_1"));
  ASSERT_TRUE(waitForFirstDetachMessage(30s));
  world().resetWorld();
  ASSERT_EQ(waiting_detach.waitForExit(30s), 0) << waiting_detach.output();
  EXPECT_NE(waiting_detach.output().find("is still held as 'default'"), std::string::npos)
      << waiting_detach.output();
  // The reset's release comes after the detach, and forgets the hold.
  ASSERT_TRUE(waitForNodeLog("was reset")) << nodeProcess().output();
  EXPECT_TRUE(holdLines().empty());
  EXPECT_TRUE(nodeProcess().running());
}

TEST_F(WorldLife, AHeldChildRemovedIsReleasedAndWeldedAgainOnceSpawnedAnew) {
  start();
  ASSERT_TRUE(attach("crate_3").success);
  ASSERT_TRUE(attach("crate_4", "", "", "left").success);
  world().removeModel("crate_3");
  ASSERT_TRUE(waitForNodeLog("was removed")) << nodeProcess().output();
  EXPECT_EQ(nodeLog("was removed"),
            Strings{"[WARN] [sim_scene]: 'crate_3' was removed from world 'bag_sorting' while "
                    "held as 'default'; released"});
  EXPECT_EQ(holdLines(), Strings{"left crate_4 0"});
  EXPECT_EQ(detach("crate_3").message, "'crate_3' was not held");

  world().respawnModel("crate_3");
  EXPECT_EQ(attach("crate_3").message, "'crate_3' welded to vemo/base_link as 'default'");
  expectWorldWelds({"crate_3", "crate_4"});
  EXPECT_EQ(detach("crate_3").message, "'crate_3' released");
  expectWorldWelds({"crate_4"});
}

TEST_F(WorldLife, AHolderRemovedLetsItsHoldsGo) {
  start();
  ASSERT_EQ(attach("crate_1", "crate_5").message, "'crate_1' welded to crate_5/body as 'default'");
  world().removeModel("crate_5");
  ASSERT_TRUE(waitForNodeLog("was removed")) << nodeProcess().output();
  EXPECT_EQ(nodeLog("was removed"),
            Strings{"[WARN] [sim_scene]: 'crate_5' was removed from world 'bag_sorting' while "
                    "holding 'crate_1' as 'default'; released"});
  EXPECT_TRUE(holdLines().empty());
  EXPECT_EQ(attach("crate_1").message, "'crate_1' welded to vemo/base_link as 'default'");
}

}  // namespace
}  // namespace sim_scene_testing

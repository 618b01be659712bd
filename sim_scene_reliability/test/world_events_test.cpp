// What a reset and a removal leave behind, in the few steps that show each
// rule: one reset is handled once, every joint a reset makes again lets go,
// and a joint that went with its holder keeps nothing from the child.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class WorldEvents : public SceneFixture, public ::testing::WithParamInterface<std::string> {
protected:
  /// Resets the world and waits for the node's warning of it.
  void resetAndWait() {
    const std::size_t warned = nodeLog("was reset").size();
    world().resetWorld();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (nodeLog("was reset").size() == warned && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(nodeLog("was reset").size(), warned) << nodeProcess().output();
  }
};

// The world's clock and its statistics both go back at a reset: still one
// reset, one warning, one round of releases.
TEST_P(WorldEvents, OneResetIsHandledOnce) {
  start({"--reset-mode", GetParam()});
  ASSERT_TRUE(attach("crate_1").success);
  resetAndWait();
  // Longer than the statistics' period and a release round that follows it.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(nodeLog("was reset"),
            Strings{"[WARN] [sim_scene]: World 'bag_sorting' was reset; released 'crate_1' as "
                    "'default'"});
  EXPECT_TRUE(nodeLog("let go as").empty()) << nodeProcess().output();
}

// A joint that a later weld of its pair replaced still belongs to the world,
// which makes it again at a reset: it must let go as well.
TEST_P(WorldEvents, EveryJointAResetMakesAgainLetsGo) {
  start({"--reset-mode", GetParam()});
  ASSERT_TRUE(attach("crate_1").success);
  ASSERT_TRUE(detach("crate_1").success);
  ASSERT_EQ(attach("crate_1", "", "tool0").message, "'crate_1' welded to vemo/tool0 as 'default'");
  ASSERT_TRUE(detach("crate_1").success);
  expectWorldWelds({});
  resetAndWait();
  EXPECT_TRUE(listHolds().empty());
  expectWorldWelds({});
}

// A joint that went with its holder holds nothing, whatever a later reset
// finds on its topics: the child is welded by the next attach.
TEST_P(WorldEvents, AJointGoneWithItsHolderKeepsNothingFromTheChild) {
  start({"--reset-mode", GetParam()});
  ASSERT_EQ(attach("crate_1", "crate_5").message, "'crate_1' welded to crate_5/body as 'default'");
  ASSERT_TRUE(detach("crate_1").success);
  world().removeModel("crate_5");
  resetAndWait();
  EXPECT_EQ(attach("crate_1").message, "'crate_1' welded to vemo/base_link as 'default'");
  expectWorldWelds({"crate_1"});
}

// The pair's latest joint went with its holder, but the one it replaced is
// still in the world, which makes it again at a reset: that one must let go.
TEST_P(WorldEvents, AJointTheLatestReplacedLetsGoWhenTheLatestWentWithItsHolder) {
  start({"--reset-mode", GetParam()});
  ASSERT_EQ(attach("crate_5", "crate_1").message, "'crate_5' welded to crate_1/body as 'default'");
  ASSERT_TRUE(detach("crate_5").success);
  ASSERT_EQ(attach("crate_5", "bin_a").message, "'crate_5' welded to bin_a/tray as 'default'");
  // The world loads the joint at its next step, which on a busy machine can
  // come after the removal: the joint would then never have been made.
  expectWorldWelds({"crate_5"});
  world().removeModel("shelf");
  resetAndWait();
  EXPECT_TRUE(listHolds().empty());
  expectWorldWelds({});
}

// A pair's latest joint that does not listen cannot be released at a reset,
// yet the one it replaced, which the world made again too, must let go.
TEST_P(WorldEvents, AJointTheLatestReplacedLetsGoWhenTheLatestDoesNotListen) {
  start({"--reset-mode", GetParam()});
  ASSERT_TRUE(attach("crate_5").success);
  ASSERT_TRUE(detach("crate_5").success);
  world().setJointMode(world_standin::JointMode::noSubscribe());
  ASSERT_EQ(attach("crate_5", "shelf").message, "'crate_5' welded to shelf/frame as 'default'");
  resetAndWait();
  // The latest joint goes with its holder; no other may hold the child.
  world().removeModel("shelf");
  expectWorldWelds({});
}

// A joint that had let go ignores the releases of a reset; told to attach
// while its child was gone, it would weld the child once it is back.
TEST_P(WorldEvents, AChildGoneAfterItsReleaseComesBackFree) {
  start({"--reset-mode", GetParam()});
  ASSERT_TRUE(attach("crate_1").success);
  ASSERT_TRUE(detach("crate_1").success);
  world().removeModel("crate_1");
  resetAndWait();
  // A reset that makes the joints anew puts the models back as well.
  if (GetParam() == "keep") {
    world().respawnModel("crate_1");
  }
  expectWorldWelds({});
  EXPECT_EQ(attach("crate_1").message, "'crate_1' welded to vemo/base_link as 'default'");
  EXPECT_TRUE(detach("crate_1").success);
  expectWorldWelds({});
}

INSTANTIATE_TEST_SUITE_P(ResetModes, WorldEvents, ::testing::Values("recreate", "keep"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "recreate" ? std::string("JointsMadeAnew")
                                                           : std::string("JointsKept");
                         });

}  // namespace
}  // namespace sim_scene_testing

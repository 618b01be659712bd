// A world that dies, comes back or stops answering around the node's
// requests: what the node answers, and that it stays up throughout.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;
using world_standin::SystemAddMode;
using Strings = std::vector<std::string>;

const std::string kWelded = "'crate_1' welded to vemo/base_link as 'default'";
const std::string kRefused = "Gazebo refused the 'default' joint for 'crate_1'";
// A killed world's process is forgotten after a few seconds of silence; a
// detach that still reaches for it takes 1.5 s or more.
constexpr int kDetachesForAGoneWorld = 10;

class WorldFaults : public SceneFixture {
protected:
  /// Ends the world without letting it say goodbye, then starts a fresh one
  /// in the same partition.
  void restartWorldHard(const std::vector<std::string>& world_args = {}) {
    worldProcess().signal(SIGKILL);
    ASSERT_TRUE(worldProcess().waitForExit(20s).has_value());
    startWorld(world_args);
  }

  /// Detaches `child` until the answer no longer says it is still held, at
  /// most a few times: a world killed without a goodbye counts as serving
  /// until the transport's discovery has missed it for a while.
  DetachModel::Response detachOnceTheOldWorldIsForgotten(const std::string& child) {
    DetachModel::Response response;
    for (int attempt = 0; attempt < kDetachesForAGoneWorld; ++attempt) {
      response = detach(child);
      if (response.message.find("is still held") == std::string::npos) {
        break;
      }
    }
    return response;
  }
};

TEST_F(WorldFaults, AWorldKilledWhileItLoadsAJointLeavesTheAttachRefusedAndNothingHeld) {
  start({"--system-add-mode", "delay:4000"});
  ChildProcess caller(outsideCall("attach", "crate_1"));
  // The world has answered the scene lookup and queued the joint; its answer
  // to the system request is seconds away.
  ASSERT_TRUE(worldProcess().waitForOutput("joint 0 loaded into 'vemo' for 'crate_1'", 30s))
      << worldProcess().output();
  worldProcess().signal(SIGKILL);
  ASSERT_TRUE(worldProcess().waitForExit(20s).has_value());

  ASSERT_EQ(caller.waitForExit(30s), 0) << caller.output();
  EXPECT_NE(caller.output().find(kRefused), std::string::npos) << caller.output();
  EXPECT_TRUE(nodeProcess().running());
  EXPECT_EQ(detach("crate_1").message, "'crate_1' was not held");

  // The request went out, so a joint may have loaded on the pair's first
  // topics: a new world gets the next joint, with nothing to release first,
  // since the one that may have loaded went with its world.
  startWorld();
  EXPECT_EQ(attach("crate_1").message, kWelded);
  const auto requests = world().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests.front().innerxml.find("/sim/default/crate_1/1/detach"), std::string::npos);
  EXPECT_TRUE(nodeLog("Nothing is listening").empty());
  EXPECT_TRUE(nodeLog("did not report itself detached").empty());
  expectWorldWelds({"crate_1"});
  EXPECT_TRUE(detach("crate_1").success);
  expectWorldWelds({});
}

TEST_F(WorldFaults, AJointAnsweredLateThatNeverLetsGoKeepsASecondJointAway) {
  start({"--system-add-mode", "delay:6000", "--joint-mode", "never"});
  EXPECT_EQ(attach("crate_1").message, kRefused);
  expectWorldWelds({"crate_1"});

  // The late joint welds the child and does not confirm its release: the
  // next attach is refused rather than weld the child with a second joint.
  world().setSystemAddMode(SystemAddMode::answer());
  EXPECT_EQ(attach("crate_1").message, kRefused);
  const auto joints = world().joints();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_GE(joints.front().detach_messages, 1);
  EXPECT_EQ(
      nodeLog("'crate_1' did not report itself detached as 'default' after 3 attempts").size(), 1u);
  EXPECT_TRUE(nodeLog("Nothing is listening").empty());
  EXPECT_TRUE(holdLines().empty());
  EXPECT_EQ(world().requests().size(), 1u);
}

TEST_F(WorldFaults, AfterAWorldRestartItsHoldsAreReleasedOrWeldedAnewAndTheRestStay) {
  start();
  ASSERT_TRUE(attach("crate_1").success);
  ASSERT_TRUE(attach("crate_2", "", "tool0", "left").success);
  ASSERT_TRUE(attach("crate_3", "", "", "right").success);
  expectWorldWelds({"crate_1", "crate_2", "crate_3"});

  restartWorldHard();
  EXPECT_TRUE(welded().empty());

  // The joints went with the old world: a detach releases the hold. Until
  // the node's transport has noticed the old world's silence, it still
  // counts as serving and the hold stays.
  const auto released = detachOnceTheOldWorldIsForgotten("crate_1");
  EXPECT_TRUE(released.success);
  EXPECT_EQ(released.message, "'crate_1' released");
  EXPECT_EQ(released.released, Strings{"default"});
  EXPECT_EQ(nodeLog("[WARN] [sim_scene]: 'crate_1' was held as 'default' by a world that is "
                    "gone; released")
                .size(),
            1u);
  EXPECT_EQ(holdLines(), (Strings{"left crate_2 0", "right crate_3 0"}));

  // A held child is welded anew in the new world, with the pair's next joint.
  EXPECT_EQ(attach("crate_2", "", "tool0", "left").message,
            "'crate_2' welded to vemo/tool0 as 'left'");
  const auto requests = world().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests.front().innerxml.find("/sim/left/crate_2/1/detach"), std::string::npos);
  expectWorldWelds({"crate_2"});
  // The released one is welded again by a new joint too, and what else was
  // held stays held.
  EXPECT_EQ(attach("crate_1").message, kWelded);
  expectWorldWelds({"crate_1", "crate_2"});
  EXPECT_EQ(holdLines(), (Strings{"default crate_1 1", "left crate_2 1", "right crate_3 0"}));
  EXPECT_EQ(attach("crate_3", "", "", "default").message,
            "'crate_3' is already held as 'right'. Two holders close a kinematic loop; detach "
            "that one first.");

  // In the new world everything answers as ever.
  EXPECT_EQ(detach("crate_2").released, Strings{"left"});
  EXPECT_EQ(detach("crate_1").released, Strings{"default"});
  expectWorldWelds({});
  EXPECT_EQ(nodeLog("by a world that is gone").size(), 1u);
  EXPECT_TRUE(nodeProcess().running());
}

TEST_F(WorldFaults, AWorldGoneForGoodLetsItsHoldsGo) {
  start();
  ASSERT_TRUE(attach("crate_1").success);
  expectWorldWelds({"crate_1"});
  worldProcess().signal(SIGKILL);
  ASSERT_TRUE(worldProcess().waitForExit(20s).has_value());

  const auto released = detachOnceTheOldWorldIsForgotten("crate_1");
  EXPECT_EQ(released.message, "'crate_1' released");
  EXPECT_EQ(released.released, Strings{"default"});
  EXPECT_TRUE(holdLines().empty());
  EXPECT_EQ(attach("crate_1").message, "Gazebo did not answer /world/bag_sorting/scene/info");
  EXPECT_TRUE(holdLines().empty());
  EXPECT_TRUE(nodeProcess().running());
}

struct StaleRequestCase {
  std::string name;
  bool new_world;  // else the same world answers again
};

// Failures name the case, not its bytes.
void PrintTo(const StaleRequestCase& c, std::ostream* out) {
  *out << c.name;
}

class StaleJointRequest : public WorldFaults,
                          public ::testing::WithParamInterface<StaleRequestCase> {};

TEST_P(StaleJointRequest, AJointRequestThatTimedOutWeldsNothingLater) {
  start({"--system-add-mode", "silent"});
  EXPECT_EQ(attach("crate_1").message, kRefused);

  if (GetParam().new_world) {
    restartWorldHard();
  } else {
    world().setSystemAddMode(SystemAddMode::answer());
  }
  // The next joint request goes to the same service, once it is found again.
  EXPECT_EQ(attach("crate_2").message, "'crate_2' welded to vemo/base_link as 'default'");
  expectWorldWelds({"crate_2"});
  EXPECT_EQ(world().requests().size(), 1u);
  EXPECT_EQ(detach("crate_1").message, "'crate_1' was not held");
}

INSTANTIATE_TEST_SUITE_P(Table, StaleJointRequest,
                         ::testing::Values(StaleRequestCase{"SameWorldAnswersAgain", false},
                                           StaleRequestCase{"NextWorld", true}),
                         [](const ::testing::TestParamInfo<StaleRequestCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace sim_scene_testing

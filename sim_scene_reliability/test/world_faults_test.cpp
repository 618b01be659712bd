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

class WorldFaults : public SceneFixture {
protected:
  /// Ends the world without letting it say goodbye, then starts a fresh one
  /// in the same partition.
  void restartWorldHard(const std::vector<std::string>& world_args = {}) {
    worldProcess().signal(SIGKILL);
    ASSERT_TRUE(worldProcess().waitForExit(20s).has_value());
    startWorld(world_args);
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

  // A new world gets the pair's first joint again: nothing was recorded.
  startWorld();
  EXPECT_EQ(attach("crate_1").message, kWelded);
  const auto requests = world().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests.front().innerxml.find("/sim/default/crate_1/0/detach"), std::string::npos);
  expectWorldWelds({"crate_1"});
  EXPECT_TRUE(detach("crate_1").success);
  expectWorldWelds({});
}

TEST_F(WorldFaults, AfterAWorldRestartTheNodeKeepsItsHoldsAndServesTheRest) {
  start();
  ASSERT_TRUE(attach("crate_1").success);
  ASSERT_TRUE(attach("crate_2", "", "tool0", "left").success);
  expectWorldWelds({"crate_1", "crate_2"});

  restartWorldHard();
  EXPECT_TRUE(welded().empty());

  // The node does not see that the world forgot its joints: it still holds
  // both children and cannot release them, since no joint listens any more.
  EXPECT_EQ(attach("crate_1").message, "'crate_1' is already held as 'default'");
  EXPECT_EQ(attach("crate_2").message,
            "'crate_2' is already held as 'left'. Two holders close a kinematic loop; detach "
            "that one first.");
  const auto stale = detach("crate_1");
  EXPECT_FALSE(stale.success);
  EXPECT_EQ(stale.message,
            "'crate_1' is still held as 'default': the joint did not report itself detached");
  EXPECT_TRUE(stale.released.empty());
  EXPECT_TRUE(world().requests().empty());

  // Children it never held are welded and released in the new world as ever.
  EXPECT_EQ(attach("crate_3").message, "'crate_3' welded to vemo/base_link as 'default'");
  expectWorldWelds({"crate_3"});
  EXPECT_EQ(detach("crate_3").released, Strings{"default"});
  expectWorldWelds({});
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

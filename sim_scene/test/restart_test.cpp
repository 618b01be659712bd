// A node started beside a world that an earlier node used: the welds that
// node left are released before they can confuse an answer, its joints'
// topics are never taken again, and a node that still runs keeps its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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

class Restart : public SceneFixture {
protected:
  /// Ends the node with `signal_number` and starts a new one beside the same
  /// world.
  void restartNode(int signal_number) {
    nodeProcess().signal(signal_number);
    ASSERT_TRUE(nodeProcess().waitForExit(20s).has_value()) << nodeProcess().output();
    startNode();
    // A killed node's services stay in discovery until its silence runs out,
    // and a call meanwhile may go to them; the new node's search runs
    // meanwhile, while the old node's publishers still show.
    if (signal_number == SIGKILL) {
      std::this_thread::sleep_for(4s);
    }
  }
  bool waitForNodeLog(const std::string& fragment) {
    return nodeProcess().waitForOutput(fragment, 30s);
  }
};

struct EndCase {
  std::string name;
  int signal_number;
};

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

class NodeEnd : public Restart, public ::testing::WithParamInterface<EndCase> {};

// Killed or stopped cleanly, the old node leaves its welds in the world; the
// new one releases them before it answers for the child, then welds it anew
// on topics of its own.
TEST_P(NodeEnd, TheWeldsAnEarlierNodeLeftAreReleased) {
  start();
  ASSERT_EQ(attach("crate_2", "", "tool0").message, "'crate_2' welded to vemo/tool0 as 'default'");
  // A new joint welds at the world's next step, which can come after the answer.
  expectWorldWelds({"crate_2"});
  ASSERT_FALSE(HasFailure());

  restartNode(GetParam().signal_number);
  EXPECT_EQ(detach("crate_2").message, "'crate_2' was not held");
  EXPECT_TRUE(welded().empty());
  EXPECT_TRUE(holdLines().empty());
  EXPECT_EQ(nodeLog("earlier sim_scene"),
            Strings{"[WARN] [sim_scene]: Released welds an earlier sim_scene left in world "
                    "'bag_sorting': 'crate_2' as 'default'"});

  EXPECT_EQ(attach("crate_2", "", "tool0").message, "'crate_2' welded to vemo/tool0 as 'default'");
  EXPECT_EQ(holdLines(), Strings{"default crate_2 1"});
  expectWorldWelds({"crate_2"});
  EXPECT_EQ(detach("crate_2").message, "'crate_2' released");
  expectWorldWelds({});
  EXPECT_TRUE(nodeLog("[ERROR]").empty()) << nodeProcess().output();
}

INSTANTIATE_TEST_SUITE_P(Signals, NodeEnd,
                         ::testing::Values(EndCase{"Killed", SIGKILL}, EndCase{"Stopped", SIGTERM}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return info.param.name;
                         });

// Several pairs and hold names, one released before the node ended and one
// whose holder changed: only welds are reported released, and every pair
// numbers its joints above the highest generation the world has.
TEST_F(Restart, LeftoversOfSeveralPairsAreReleasedAndNumberedAbove) {
  start();
  ASSERT_TRUE(attach("crate_1").success);
  ASSERT_TRUE(detach("crate_1").success);
  ASSERT_TRUE(attach("crate_3", "", "", "left").success);
  ASSERT_TRUE(detach("crate_3").success);
  ASSERT_TRUE(attach("crate_3", "", "tool0", "left").success);
  ASSERT_TRUE(attach("crate_4", "", "tool0", "right").success);
  ASSERT_EQ(holdLines(), (Strings{"left crate_3 1", "right crate_4 0"}));

  restartNode(SIGKILL);
  // An attach of a child left welded waits for its release.
  EXPECT_EQ(attach("crate_4", "", "", "right").message,
            "'crate_4' welded to vemo/base_link as 'right'");
  EXPECT_EQ(detach("crate_3").message, "'crate_3' was not held");
  EXPECT_EQ(nodeLog("earlier sim_scene"),
            (Strings{"[WARN] [sim_scene]: Released welds an earlier sim_scene left in world "
                     "'bag_sorting': 'crate_3' as 'left', 'crate_4' as 'right'",
                     "[INFO] [sim_scene]: Joints an earlier sim_scene left in world "
                     "'bag_sorting' held nothing: 'crate_1' as 'default'"}));
  EXPECT_EQ(holdLines(), Strings{"right crate_4 1"});
  EXPECT_EQ(attach("crate_1").message, "'crate_1' welded to vemo/base_link as 'default'");
  EXPECT_EQ(attach("crate_3", "", "", "left").message,
            "'crate_3' welded to vemo/base_link as 'left'");
  EXPECT_EQ(holdLines(), (Strings{"default crate_1 1", "left crate_3 2", "right crate_4 1"}));
  expectWorldWelds({"crate_1", "crate_3", "crate_4"});
}

// Two nodes on one world is not the documented way, but the second must not
// take the first's welds from under it.
TEST_F(Restart, ALiveNodesJointsAreLeftAlone) {
  start();
  ASSERT_TRUE(attach("crate_2").success);
  ChildProcess second({nodeExecutable(), "--ros-args", "-r", "__node:=sim_scene_second"});
  ASSERT_TRUE(second.waitForOutput("Another node commands joints in world 'bag_sorting'", 30s))
      << second.output();
  EXPECT_EQ(second.output().find("Released welds"), std::string::npos) << second.output();
  EXPECT_EQ(welded(), Strings{"crate_2"});
  EXPECT_EQ(detach("crate_2").message, "'crate_2' released");
  expectWorldWelds({});
}

// A world reset while no node runs makes the joints anew (welded); the new
// node finds them all the same.
TEST_F(Restart, LeftoversMadeAnewByAResetAreReleased) {
  start({"--reset-mode", "recreate"});
  ASSERT_TRUE(attach("crate_1").success);
  ASSERT_TRUE(detach("crate_1").success);
  nodeProcess().signal(SIGTERM);
  ASSERT_TRUE(nodeProcess().waitForExit(20s).has_value());
  world().resetWorld();
  ASSERT_EQ(welded(), Strings{"crate_1"});
  startNode();
  EXPECT_EQ(detach("crate_1").message, "'crate_1' was not held");
  EXPECT_TRUE(welded().empty());
}

// A joint that may still hold its child keeps it from a second holder under
// another hold name: it is released first, or the weld is refused.
TEST_F(Restart, AMarkedPairKeepsItsChildFromAnotherHoldName) {
  start({"--reset-mode", "keep"});
  world().setJointMode(JointMode::never());
  ASSERT_TRUE(attach("crate_3").success);
  world().setJointMode(JointMode::normal());
  world().resetWorld();
  ASSERT_TRUE(waitForNodeLog("was reset")) << nodeProcess().output();
  ASSERT_EQ(welded(), Strings{"crate_3"});
  const auto joints = world().joints().size();
  EXPECT_EQ(attach("crate_3", "", "", "left").message,
            "Gazebo refused the 'left' joint for 'crate_3'");
  EXPECT_EQ(world().joints().size(), joints);
  EXPECT_EQ(welded(), Strings{"crate_3"});
  EXPECT_TRUE(holdLines().empty());
}

}  // namespace
}  // namespace sim_scene_testing

// A pair's joint welded again through its attach topic: when it does not
// answer, the node replaces it once it has let go, and never welds the
// child twice.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;
using world_standin::JointMode;

struct SilentJointCase {
  std::string name;
  JointMode mode;
  std::string message;      // the answer to the attach after the release
  std::size_t joints;       // the world's joints afterwards
  std::size_t welding;      // the one joint that holds the child
  std::size_t error_lines;  // the node's ERROR lines
};

void PrintTo(const SilentJointCase& c, std::ostream* out) {
  *out << c.name;
}

class SilentJoint : public SceneFixture, public ::testing::WithParamInterface<SilentJointCase> {};

TEST_P(SilentJoint, ItIsReplacedOnceItLetsGoAndTheChildIsNeverWeldedTwice) {
  const SilentJointCase& c = GetParam();
  start();
  world().setJointMode(c.mode);
  ASSERT_TRUE(attach("crate_1").success);

  // Someone else's "detached" on the state topic makes the node take a
  // release for done that the joint has not made: it still holds the child,
  // so it ignores the attach that follows and reports nothing.
  ChildProcess caller(outsideCall("detach", "crate_1"));
  ASSERT_TRUE(waitForFirstDetachMessage(30s));
  world().flood("/sim/default/crate_1/state", "detached", 100);
  ASSERT_EQ(caller.waitForExit(30s), 0) << caller.output();
  ASSERT_NE(caller.output().find("'crate_1' released"), std::string::npos) << caller.output();
  ASSERT_TRUE(worldProcess().waitForOutput("x 'detached'", 30s));
  expectWorldWelds({"crate_1"});

  const auto response = attach("crate_1");
  EXPECT_EQ(response.message, c.message);
  const auto joints = world().joints();
  ASSERT_EQ(joints.size(), c.joints);
  EXPECT_EQ(world().requests().size(), c.joints);
  for (std::size_t i = 0; i < joints.size(); ++i) {
    EXPECT_EQ(joints[i].welded(), i == c.welding) << "joint " << i;
  }
  expectWorldWelds({"crate_1"});
  EXPECT_EQ(nodeLog("[ERROR]").size(), c.error_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SilentJoint,
    ::testing::Values(
        // Lets go at its fourth detach message: the node's release of it
        // before loading the next joint gets there.
        SilentJointCase{"LetsGoLater", JointMode::confirmAt(4),
                        "'crate_1' welded to vemo/base_link as 'default'", 2, 1, 0},
        SilentJointCase{"NeverLetsGo", JointMode::never(),
                        "Gazebo refused the 'default' joint for 'crate_1'", 1, 0, 1}),
    [](const ::testing::TestParamInfo<SilentJointCase>& info) { return info.param.name; });

}  // namespace
}  // namespace sim_scene_testing

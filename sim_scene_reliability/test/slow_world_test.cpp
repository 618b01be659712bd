// A world that answers just within the node's 5 s timeouts, and just after.
// The margins are 100 ms, so these tests run alone (RUN_SERIAL).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using world_standin::SceneMode;
using world_standin::SystemAddMode;
using Strings = std::vector<std::string>;

struct SlowWorldCase {
  std::string name;
  SceneMode scene;
  SystemAddMode system_add;
  bool success;
  std::string message;
  Strings welded;  // what the world holds after the slow answer
};

// Failures name the case, not its bytes.
void PrintTo(const SlowWorldCase& c, std::ostream* out) {
  *out << c.name;
}

class SlowWorld : public SceneFixture, public ::testing::WithParamInterface<SlowWorldCase> {};

TEST_P(SlowWorld, AnswersByTheTimeoutAndAgreesWithTheWorldAfterARelease) {
  const SlowWorldCase& c = GetParam();
  start();
  // A first request finds both services: on a node's first request the
  // transport's discovery takes part of the timeout.
  ASSERT_TRUE(attach("crate_2").success);
  world().setSceneMode(c.scene);
  world().setSystemAddMode(c.system_add);

  const auto slow = attach("crate_1");
  EXPECT_EQ(slow.success, c.success);
  EXPECT_EQ(slow.message, c.message);
  expectWorldWelds(c.welded);

  // Once the world answers at once again, an attach holds the child (anew,
  // or already), and one release frees it in the world too: a joint loaded
  // for a late answer listens on the topics of the pair's next first joint.
  world().setSceneMode(SceneMode::answer());
  world().setSystemAddMode(SystemAddMode::answer());
  EXPECT_TRUE(attach("crate_1").success);
  const auto released = detach("crate_1");
  EXPECT_TRUE(released.success) << released.message;
  EXPECT_EQ(released.released, Strings{"default"});
  expectWorldWelds({"crate_2"});
}

const std::string kWelded = "'crate_1' welded to vemo/base_link as 'default'";

INSTANTIATE_TEST_SUITE_P(
    Table, SlowWorld,
    ::testing::Values(
        SlowWorldCase{"SceneAfter4900ms", SceneMode::delay(4900), SystemAddMode::answer(), true,
                      kWelded, Strings{"crate_1", "crate_2"}},
        SlowWorldCase{"SceneAfter5100ms", SceneMode::delay(5100), SystemAddMode::answer(), false,
                      "Gazebo did not answer /world/bag_sorting/scene/info", Strings{"crate_2"}},
        SlowWorldCase{"SystemAddAfter4900ms", SceneMode::answer(), SystemAddMode::delay(4900), true,
                      kWelded, Strings{"crate_1", "crate_2"}},
        // The world loads the joint before its late answer: the child is
        // welded while the node holds nothing, as designed for a lost answer.
        SlowWorldCase{"SystemAddAfter5100ms", SceneMode::answer(), SystemAddMode::delay(5100),
                      false, "Gazebo refused the 'default' joint for 'crate_1'",
                      Strings{"crate_1", "crate_2"}}),
    [](const ::testing::TestParamInfo<SlowWorldCase>& info) { return info.param.name; });

}  // namespace
}  // namespace sim_scene_testing

// A world that answers just within the node's 5 s timeouts, and just after.
// The margins are 100 ms, so these tests run alone (RUN_SERIAL).
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>
#include <world_standin/snapshot.hpp>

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
  // The detach topics of the world's joints for crate_1 once the world
  // answers at once again and the child is held, in load order.
  Strings detach_topics;
};

// Failures name the case, not its bytes.
void PrintTo(const SlowWorldCase& c, std::ostream* out) {
  *out << c.name;
}

class SlowWorld : public SceneFixture, public ::testing::WithParamInterface<SlowWorldCase> {
protected:
  /// crate_1's joints in the world, once there are `count` of them (a joint
  /// shows one step after its load was answered).
  std::vector<world_standin::JointInfo> crate1Joints(std::size_t count) {
    std::vector<world_standin::JointInfo> found;
    const auto collect = [&found](const world_standin::Snapshot& snapshot) {
      found.clear();
      for (const auto& joint : snapshot.joints) {
        if (joint.child_model == "crate_1") {
          found.push_back(joint);
        }
      }
    };
    world().waitUntil(
        [&](const world_standin::Snapshot& snapshot) {
          collect(snapshot);
          return found.size() == count;
        },
        std::chrono::seconds(2));
    return found;
  }

  /// How many of `joints` weld their child.
  static int welding(const std::vector<world_standin::JointInfo>& joints) {
    int count = 0;
    for (const auto& joint : joints) {
      count += joint.welded() ? 1 : 0;
    }
    return count;
  }
};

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
  // or already) with exactly one joint: a joint loaded for a late answer is
  // released first, and the new one listens on topics of its own. One
  // release then frees the child in the world too.
  world().setSceneMode(SceneMode::answer());
  world().setSystemAddMode(SystemAddMode::answer());
  EXPECT_TRUE(attach("crate_1").success);
  const auto joints = crate1Joints(c.detach_topics.size());
  Strings topics;
  for (const auto& joint : joints) {
    topics.push_back(joint.detach_topic);
  }
  EXPECT_EQ(topics, c.detach_topics);
  EXPECT_EQ(welding(joints), 1);
  expectWorldWelds({"crate_1", "crate_2"});

  const auto released = detach("crate_1");
  EXPECT_TRUE(released.success) << released.message;
  EXPECT_EQ(released.released, Strings{"default"});
  expectWorldWelds({"crate_2"});
  EXPECT_EQ(welding(crate1Joints(c.detach_topics.size())), 0);
}

const std::string kWelded = "'crate_1' welded to vemo/base_link as 'default'";

const std::string kFirstDetach = "/sim/default/crate_1/0/detach";

INSTANTIATE_TEST_SUITE_P(
    Table, SlowWorld,
    ::testing::Values(
        SlowWorldCase{"SceneAfter4900ms", SceneMode::delay(4900), SystemAddMode::answer(), true,
                      kWelded, Strings{"crate_1", "crate_2"}, Strings{kFirstDetach}},
        SlowWorldCase{"SceneAfter5100ms", SceneMode::delay(5100), SystemAddMode::answer(), false,
                      "Gazebo did not answer /world/bag_sorting/scene/info", Strings{"crate_2"},
                      Strings{kFirstDetach}},
        SlowWorldCase{"SystemAddAfter4900ms", SceneMode::answer(), SystemAddMode::delay(4900), true,
                      kWelded, Strings{"crate_1", "crate_2"}, Strings{kFirstDetach}},
        // The world loads the joint before its late answer: the child is
        // welded while the node holds nothing, until the next attach of the
        // pair releases that joint and loads the next one.
        SlowWorldCase{"SystemAddAfter5100ms", SceneMode::answer(), SystemAddMode::delay(5100),
                      false, "Gazebo refused the 'default' joint for 'crate_1'",
                      Strings{"crate_1", "crate_2"},
                      Strings{kFirstDetach, "/sim/default/crate_1/1/detach"}}),
    [](const ::testing::TestParamInfo<SlowWorldCase>& info) { return info.param.name; });

}  // namespace
}  // namespace sim_scene_testing

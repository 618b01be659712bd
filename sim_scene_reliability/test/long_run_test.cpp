// Thousands of attach/detach cycles of one pair: none strands it, every
// release is confirmed, and the world never gets a second joint for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

constexpr int kCycles = 2000;
constexpr int kInspectEvery = 100;

class LongRun : public SceneFixture {};

TEST_F(LongRun, OnePairCyclesOnOneJoint) {
  start();
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    const auto attached = attach("crate_1");
    ASSERT_EQ(attached.message, "'crate_1' welded to vemo/base_link as 'default'")
        << "cycle " << cycle;
    ASSERT_TRUE(attached.success);
    const auto released = detach("crate_1");
    ASSERT_EQ(released.message, "'crate_1' released") << "cycle " << cycle;
    ASSERT_EQ(released.released, std::vector<std::string>{"default"});
    if (cycle % kInspectEvery == 0) {
      ASSERT_EQ(world().requests().size(), 1u) << "cycle " << cycle;
      expectWorldWelds({});
    }
  }
  const auto joints = world().joints();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_GE(joints.front().attach_messages, kCycles - 1);
  EXPECT_GE(joints.front().detach_messages, kCycles);
  EXPECT_TRUE(nodeLog("Nothing is listening").empty());
  EXPECT_TRUE(nodeLog("[ERROR]").empty());
}

}  // namespace
}  // namespace sim_scene_testing

// Floods of state reports on a joint's state topic while the node waits for
// the world: they neither stall nor break it, and only "detached" counts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;
using world_standin::JointMode;
using world_standin::SystemAddMode;
using Strings = std::vector<std::string>;

const std::string kStateTopic = "/sim/default/crate_1/state";
constexpr int kFloodSize = 200000;

class Flood : public SceneFixture {
protected:
  /// Waits until the world has sent all of a flood of `text`.
  void waitForFlood(const std::string& text) {
    ASSERT_TRUE(worldProcess().waitForOutput(
        "flood on " + kStateTopic + ": " + std::to_string(kFloodSize) + " x '" + text + "'", 60s))
        << worldProcess().output();
  }
};

TEST_F(Flood, AFloodDuringAnAttachNeitherStallsItNorSpoilsTheNextRelease) {
  start();
  // A first hold and release, so that the node watches the pair's state topic.
  ASSERT_TRUE(attach("crate_1").success);
  ASSERT_TRUE(detach("crate_1").success);

  // The state callbacks run on the thread that also takes the world's
  // answer to the waiting attach (at another link: a new joint loads).
  world().setSystemAddMode(SystemAddMode::delay(1000));
  world().flood(kStateTopic, "detached", kFloodSize);
  const auto attached = attach("crate_1", "", "tool0");
  EXPECT_EQ(attached.message, "'crate_1' welded to vemo/tool0 as 'default'");
  expectWorldWelds({"crate_1"});
  waitForFlood("detached");

  world().setSystemAddMode(SystemAddMode::answer());
  const auto released = detach("crate_1");
  EXPECT_TRUE(released.success) << released.message;
  EXPECT_EQ(released.released, Strings{"default"});
  expectWorldWelds({});
  EXPECT_TRUE(nodeProcess().running());
}

TEST_F(Flood, AFloodOfOtherTextsDuringADetachConfirmsNothing) {
  std::unique_ptr<ChildProcess> caller;
  for (int run = 1;; ++run) {
    start({"--joint-mode", "never"});
    ASSERT_TRUE(attach("crate_1").success);
    caller = std::make_unique<ChildProcess>(outsideCall("detach", "crate_1"));
    ASSERT_TRUE(waitForFirstDetachMessage(30s));
    world().flood(kStateTopic, "Detached", kFloodSize);
    ASSERT_EQ(caller->waitForExit(60s), 0) << caller->output();
    waitForFlood("Detached");
    // A release the transport lost says nothing of the node.
    if (!releaseLost() || run == 3) break;
  }
  EXPECT_NE(caller->output().find(
                "'crate_1' is still held as 'default': the joint did not report itself detached"),
            std::string::npos)
      << caller->output();
  EXPECT_EQ(world().joints().front().detach_messages, 3);
  expectWorldWelds({"crate_1"});
  EXPECT_EQ(attach("crate_1").message, "'crate_1' is already held as 'default'");
  EXPECT_TRUE(nodeProcess().running());
}

}  // namespace
}  // namespace sim_scene_testing

// Where an attach finds its models: in the scene the node keeps from the
// world's announcements, asking the world whenever that scene may not hold
// the answer. Every answer is the one a fresh scene request gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;

const std::string kNoHatch = "No model named 'hatch' in world 'bag_sorting'";
const std::string kNoCrate2 = "No model named 'crate_2' in world 'bag_sorting'";

// A model with one nested in it.
const char* const kBoxWithHatch =
    "<sdf version='1.9'><model name='box'><link name='shell'/>"
    "<model name='hatch'><link name='cover'/></model></model></sdf>";
// A top-level model named as the world file's nested "bin_a".
const char* const kTopLevelBin =
    "<sdf version='1.9'><model name='bin_a'><link name='base'/></model></sdf>";

class SceneLookup : public SceneFixture {
protected:
  /// The scene requests the world has answered so far.
  size_t sceneRequests() {
    const std::string output = worldProcess().output();
    size_t count = 0;
    for (size_t at = output.find("scene/info: answered"); at != std::string::npos;
         at = output.find("scene/info: answered", at + 1)) {
      ++count;
    }
    return count;
  }

  /// Attaches and detaches crate_1 until an attach is answered without
  /// asking the world: the node keeps the scene from then on.
  bool sceneKept() {
    for (int round = 0; round < 10; ++round) {
      const size_t before = sceneRequests();
      if (!attach("crate_1").success || !detach("crate_1").success) {
        return false;
      }
      if (sceneRequests() == before) {
        return true;
      }
      // The node trusts announcements once its subscriptions have had time
      // to meet the world's publishers.
      std::this_thread::sleep_for(1100ms);
    }
    return false;
  }

  /// The child link of the world's latest joint request.
  std::string lastChildLink() {
    const auto requests = world().requests();
    if (requests.empty()) {
      return "";
    }
    const std::string& xml = requests.back().innerxml;
    const auto begin = xml.find("<child_link>");
    const auto end = xml.find("</child_link>");
    return begin == std::string::npos || end == std::string::npos
               ? ""
               : xml.substr(begin + 12, end - begin - 12);
  }
};

// Models removed, spawned again under their name, nested in a spawned model
// and named as another model: each attach is answered as a fresh request
// would answer it, and only a name the kept scene lacks is asked of the world.
TEST_F(SceneLookup, AnswersFromTheKeptSceneAsAFreshRequestWould) {
  start();
  ASSERT_TRUE(sceneKept()) << worldProcess().output();
  const size_t kept_from = sceneRequests();

  world().removeModel("crate_2");
  EXPECT_EQ(attach("crate_2").message, kNoCrate2);
  world().respawnModel("crate_2");
  EXPECT_EQ(attach("crate_2").message, "'crate_2' welded to vemo/base_link as 'default'");
  EXPECT_EQ(detach("crate_2").message, "'crate_2' released");

  // A model nested in a spawned one is found, and goes with it.
  world().spawnModel(kBoxWithHatch);
  EXPECT_EQ(attach("hatch").message, "'hatch' welded to vemo/base_link as 'default'");
  EXPECT_EQ(lastChildLink(), "cover");
  EXPECT_EQ(detach("hatch").message, "'hatch' released");
  world().removeModel("box");
  EXPECT_EQ(attach("hatch").message, kNoHatch);

  // A later model of a name wins; once it goes, the earlier one is found.
  world().spawnModel(kTopLevelBin);
  EXPECT_EQ(attach("crate_3", "bin_a").message, "'crate_3' welded to bin_a/base as 'default'");
  EXPECT_EQ(detach("crate_3").message, "'crate_3' released");
  world().removeModel("bin_a");
  EXPECT_EQ(attach("crate_3", "bin_a").message, "'crate_3' welded to bin_a/tray as 'default'");
  EXPECT_EQ(detach("crate_3").message, "'crate_3' released");

  // Only the two names the kept scene lacked were asked of the world.
  EXPECT_EQ(sceneRequests() - kept_from, 2u) << worldProcess().output();
}

// A world that announces no change of its scene is asked at every attach.
TEST_F(SceneLookup, AWorldWithoutSceneTopicsIsAskedAtEveryAttach) {
  start({"--scene-topics", "silent"});
  const size_t before = sceneRequests();
  EXPECT_EQ(attach("crate_2").message, "'crate_2' welded to vemo/base_link as 'default'");
  EXPECT_EQ(detach("crate_2").message, "'crate_2' released");
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(attach("crate_2").message, "'crate_2' welded to vemo/base_link as 'default'");
  EXPECT_EQ(detach("crate_2").message, "'crate_2' released");
  world().removeModel("crate_2");
  EXPECT_EQ(attach("crate_2").message, kNoCrate2);
  world().respawnModel("crate_2");
  EXPECT_EQ(attach("crate_2").message, "'crate_2' welded to vemo/base_link as 'default'");
  EXPECT_EQ(sceneRequests() - before, 4u);
}

// A model whose announcement was lost is asked of the world when an attach
// names it, and found; the reply is the kept scene from then on.
TEST_F(SceneLookup, AModelWhoseAnnouncementWasLostIsAskedOfTheWorld) {
  start({"--scene-topics", "lose-added"});
  ASSERT_TRUE(sceneKept()) << worldProcess().output();
  world().removeModel("crate_2");
  world().respawnModel("crate_2");
  const size_t before = sceneRequests();
  EXPECT_EQ(attach("crate_2").message, "'crate_2' welded to vemo/base_link as 'default'");
  EXPECT_EQ(sceneRequests() - before, 1u);
  EXPECT_EQ(detach("crate_2").message, "'crate_2' released");
  EXPECT_EQ(attach("crate_2").message, "'crate_2' welded to vemo/base_link as 'default'");
  EXPECT_EQ(sceneRequests() - before, 1u);
}

}  // namespace
}  // namespace sim_scene_testing

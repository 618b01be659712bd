// A world the node does not reach is named in one warning a few seconds
// after start, with the settings that decide what the node sees; one found
// later is told once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

#include "world_reach_notice.hpp"

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class WorldReach : public SceneFixture {};

TEST_F(WorldReach, AWorldNotServedIsWarnedOfOnceAndItsArrivalToldOnce) {
  startNode();  // the fixture's partition, and its IGN_IP / GZ_IP of 127.0.0.1
  const std::string warning =
      "[WARN] [sim_scene]: " +
      sim_scene::WorldReachNotice::unreachedLine("bag_sorting", std::getenv("GZ_PARTITION"));
  ASSERT_TRUE(nodeProcess().waitForOutput(warning, 30s)) << nodeProcess().output();
  EXPECT_NE(warning.find(" 127.0.0.1); see docs/many-worlds.md"), std::string::npos) << warning;

  startWorld();
  const std::string found = "[INFO] [sim_scene]: World 'bag_sorting' found";
  ASSERT_TRUE(nodeProcess().waitForOutput(found, 30s)) << nodeProcess().output();
  EXPECT_TRUE(attach("crate_1").success);
  EXPECT_EQ(nodeLog("has served world"), Strings{warning});
  EXPECT_EQ(nodeLog("found"), Strings{found});
}

}  // namespace
}  // namespace sim_scene_testing

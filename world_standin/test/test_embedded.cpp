// The World embedded in the test process, with its client and a probe in the
// same process: the transport serves a same-process provider on the
// caller's thread, and this shows that the world copes with that.
#include <gtest/gtest.h>

#include "probe.hpp"
#include "world_standin/client.hpp"
#include "world_standin/world.hpp"

namespace world_standin::test {
namespace {

TEST(EmbeddedTest, ServesWeldsAndReleasesInProcess) {
  World world(loadSdfScene(WORLD_FILE, 1), WorldOptions{});
  world.start();
  Client client;
  ASSERT_TRUE(client.waitReady(std::chrono::seconds(20)));
  Probe probe;

  gz::msgs::Scene scene;
  const Answer scene_answer = probe.scene(scene);
  ASSERT_TRUE(scene_answer.answered && scene_answer.result);
  ASSERT_EQ(scene.model(0).name(), "vemo");

  const std::string base = "/sim/default/crate_1/0";
  probe.watch(base + "/state");
  const Answer add =
      probe.addSystem(scene.model(0).id(), jointXml("tool0", "crate_1", "body", base));
  ASSERT_TRUE(add.answered && add.result && add.data);
  ASSERT_TRUE(client.waitUntil([](const Snapshot& s) { return s.welded.size() == 1; },
                               std::chrono::seconds(10)));

  // Mode changes re-advertise services from inside a served request.
  client.setSceneMode(SceneMode::silent());
  EXPECT_FALSE(probe.scene(scene, 1000).answered);
  client.setSceneMode(SceneMode::answer());
  EXPECT_TRUE(probe.scene(scene, 5000).answered);

  ASSERT_TRUE(probe.publish(base + "/detach"));
  auto text = probe.next(base + "/state");
  if (text == "attached") text = probe.next(base + "/state");
  EXPECT_EQ(text, "detached");
  EXPECT_TRUE(world.snapshot().welded.empty());

  // The world's own services too are served on the caller's thread.
  client.removeModel("crate_1");
  client.respawnModel("crate_1");
  client.pauseWorld(true);
  client.resetWorld();
  const Snapshot reset = world.snapshot();
  EXPECT_TRUE(reset.paused);
  EXPECT_EQ(reset.resets, 1u);
  EXPECT_EQ(reset.joints[0].generation, 1);
  world.stop();
}

}  // namespace
}  // namespace world_standin::test

// Models removed and spawned at run time: what the world announces and
// serves, and how its joints find, keep or lose their models.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>

#include "world_fixture.hpp"

namespace world_standin::test {
namespace {

using ModelTest = WorldTest;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string modelSdf(const std::string& name, const std::string& link) {
  return "<sdf version='1.9'><model name='" + name + "'><static>true</static><link name='" + link +
         "'/></model></sdf>";
}

gz::msgs::Entity entity(const std::string& name, uint64_t id,
                        gz::msgs::Entity::Type type = gz::msgs::Entity::MODEL) {
  gz::msgs::Entity request;
  request.set_name(name);
  request.set_id(id);
  request.set_type(type);
  return request;
}

gz::msgs::EntityFactory factory(const std::string& sdf, const std::string& name = "") {
  gz::msgs::EntityFactory request;
  if (!sdf.empty()) request.set_sdf(sdf);
  request.set_name(name);
  return request;
}

TEST_F(ModelTest, RemoveAnnouncesEveryIdOfTheModelAndTheSceneDropsIt) {
  startWorld();
  connectDeletions();
  const gz::msgs::Scene loaded = currentScene();
  const uint32_t crate_3 = modelId("crate_3");
  struct Refused {
    const char* what;
    gz::msgs::Entity request;
  };
  const std::vector<Refused> refused = {
      {"unknown name", entity("crate_9", 0)},
      {"nested model", entity("bin_a", 0)},
      {"link", entity("tool0", 0)},
      {"name and id of different models", entity("crate_2", crate_3)},
      {"unknown id", entity("", 4000000000u)},
      {"neither name nor id", entity("", 0)},
      {"not a model", entity("crate_2", 0, gz::msgs::Entity::LINK)},
  };
  for (const auto& r : refused) {
    const Answer answer = probe_.call("remove", r.request);
    EXPECT_TRUE(answer.answered && answer.result) << r.what;
    EXPECT_FALSE(answer.data) << r.what;
  }
  EXPECT_THROW(client_.removeModel("crate_9"), ClientError);
  EXPECT_FALSE(probe_.deletions.next(milliseconds(300)));
  EXPECT_EQ(shapesOf(currentScene(), true), shapesOf(loaded, true));

  client_.removeModel("shelf");
  EXPECT_EQ(probe_.deletions.next(), idsOf(*findModel(loaded, "shelf")));
  ASSERT_TRUE(probe_.call("remove", entity("", crate_3)).data);  // by id alone
  ASSERT_TRUE(
      client_.waitUntil([](const Snapshot& s) { return s.pending_changes == 0; }, seconds(5)));
  EXPECT_EQ(probe_.deletions.next(), idsOf(*findModel(loaded, "crate_3")));
  EXPECT_THROW(client_.removeModel("shelf"), ClientError);  // gone already

  std::vector<std::string> left;
  for (const auto& model : loaded.model()) {
    if (model.name() != "shelf" && model.name() != "crate_3") left.push_back(shapeOf(model, true));
  }
  const gz::msgs::Scene now = currentScene();
  EXPECT_EQ(shapesOf(now, true), left);
  EXPECT_EQ(findModel(now, "lid"), nullptr);
}

TEST_F(ModelTest, RespawnGivesNewIdsAndJointsFindTheNewModelByName) {
  startWorld();
  const uint32_t vemo = modelId("vemo");
  const std::string base = "/sim/w/crate_2/0";
  probe_.watch(base + "/state");
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_2", "body", base)).data);
  ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_9", "body", "/sim/w/9")).data);
  weldedJoint(0);
  const gz::msgs::Scene loaded = currentScene();

  // A joint welding a removed model still counts itself attached, and
  // answers a detach.
  client_.removeModel("crate_2");
  EXPECT_TRUE(client_.joints()[0].welded());
  EXPECT_EQ(client_.welded(), std::vector<std::string>{"crate_2"});
  connectState(base + "/state");
  deliver(base + "/detach",
          [](const Snapshot& s) { return s.joints[0].status == JointStatus::kReleased; });
  EXPECT_EQ(nextState(base + "/state", true), "detached");

  // An attach while the model is away waits for it.
  deliver(base + "/attach", [](const Snapshot& s) { return s.joints[0].attach_messages == 1; });
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(client_.joints()[0].status, JointStatus::kReleased);

  client_.respawnModel("crate_2");
  const gz::msgs::Scene now = currentScene();
  const gz::msgs::Model* crate_2 = findModel(now, "crate_2");
  ASSERT_NE(crate_2, nullptr);
  EXPECT_EQ(shapeOf(*crate_2), shapeOf(*findModel(loaded, "crate_2")));
  const std::vector<uint32_t> old_ids = idsOf(loaded);
  for (uint32_t id : idsOf(*crate_2)) {
    EXPECT_GT(id, *std::max_element(old_ids.begin(), old_ids.end()));
  }
  EXPECT_EQ(weldedJoint(0).generation, 0);
  EXPECT_EQ(nextState(base + "/state"), "attached");

  // A joint waiting for a model that was never there welds it once spawned.
  EXPECT_EQ(client_.joints()[1].status, JointStatus::kWaiting);
  client_.spawnModel(modelSdf("crate_9", "body"));
  weldedJoint(1);
  EXPECT_EQ(client_.welded(), (std::vector<std::string>{"crate_2", "crate_9"}));
}

// As the simulators do: scene/info carries only the models added, scene/deletion
// the ids removed, in the order of the changes; a reset announces the models
// that go and those that come back.
TEST_F(ModelTest, TheSceneTopicsAnnounceWhatWasAddedAndRemoved) {
  startWorld();
  connectDeletions();
  while (probe_.additions.next(milliseconds(300))) {
  }
  client_.spawnModel(modelSdf("crate_9", "body"));
  const gz::msgs::Scene spawned = currentScene();
  EXPECT_EQ(probe_.additions.next(),
            std::vector<std::string>{shapeOf(*findModel(spawned, "crate_9"), true)});
  const gz::msgs::Scene loaded = currentScene();
  client_.removeModel("shelf");
  EXPECT_EQ(probe_.deletions.next(), idsOf(*findModel(loaded, "shelf")));
  EXPECT_FALSE(probe_.additions.next(milliseconds(300)));

  client_.resetWorld();
  EXPECT_EQ(probe_.deletions.next(), idsOf(*findModel(spawned, "crate_9")));
  EXPECT_EQ(probe_.additions.next(),
            std::vector<std::string>{shapeOf(*findModel(loaded, "shelf"), true)});
}

// A world without scene topics, or one whose scene service does not answer,
// has no publisher on them; one that loses its additions still announces
// removals.
TEST_F(ModelTest, SceneTopicsCanBeSilentOrLoseTheirAdditions) {
  const auto publishes = [this](const std::string& topic) {
    return !probe_.publishers("/world/bag_sorting/scene/" + topic).empty();
  };
  startWorld({"--scene-topics", "silent"});
  // Long enough for discovery to show a publisher, and for one of the world
  // an earlier test ended to be dropped once its silence (3 s) runs out, as
  // happens when its goodbye is lost on a busy machine.
  std::this_thread::sleep_for(seconds(4));
  EXPECT_FALSE(publishes("info"));
  EXPECT_FALSE(publishes("deletion"));

  startWorld({"--scene-topics", "lose-added"});
  connectDeletions();
  client_.spawnModel(modelSdf("crate_9", "body"));
  EXPECT_FALSE(probe_.additions.next(milliseconds(500)));
  EXPECT_TRUE(publishes("info"));

  client_.setSceneMode(SceneMode::fail());
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (publishes("info") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_FALSE(publishes("info"));
}

TEST_F(ModelTest, EveryModelOfTheWorldFileComesBackTheSameWithNewIds) {
  startWorld();
  const gz::msgs::Scene loaded = currentScene();
  for (const auto& model : loaded.model()) {
    client_.removeModel(model.name());
    client_.respawnModel(model.name());
  }
  const gz::msgs::Scene again = currentScene();
  EXPECT_EQ(shapesOf(again), shapesOf(loaded));
  std::set<uint32_t> seen;
  for (uint32_t id : idsOf(loaded)) seen.insert(id);
  for (uint32_t id : idsOf(again)) EXPECT_TRUE(seen.insert(id).second) << "id " << id << " reused";
  EXPECT_THROW(client_.respawnModel("vemo"), ClientError);     // exists
  EXPECT_THROW(client_.respawnModel("bin_a"), ClientError);    // not top level at load
  EXPECT_THROW(client_.respawnModel("crate_9"), ClientError);  // not in the file
}

// Slow steps, so that requests meet the ones queued before them.
TEST_F(ModelTest, CreateRefusesBadRequestsAndChecksAgainstQueuedOnes) {
  startWorld({"--rate", "4"});
  struct Case {
    const char* what;
    gz::msgs::EntityFactory request;
    bool accepted;
  };
  gz::msgs::EntityFactory from_file;
  from_file.set_sdf_filename("/etc/hostname");
  const std::vector<Case> cases = {
      {"name of the world file's model", factory(modelSdf("crate_1", "body")), false},
      {"name given that exists", factory(modelSdf("fresh", "body"), "vemo"), false},
      {"truncated SDF", factory("<sdf version='1.9'><model name='x'>"), false},
      {"a world, no model", factory("<sdf version='1.9'><world name='w'/></sdf>"), false},
      {"not an SDF text", factory("crate"), false},
      {"no SDF text", factory(""), false},
      {"a file name", from_file, false},
      {"name given", factory(modelSdf("crate_1", "body"), "crate_1b"), true},
  };
  for (const auto& c : cases) {
    const Answer answer = probe_.call("create", c.request);
    EXPECT_TRUE(answer.answered && answer.result) << c.what;
    EXPECT_EQ(answer.data, c.accepted) << c.what;
  }
  EXPECT_THROW(client_.spawnModel("<sdf version='1.9'/>"), ClientError);

  // Sent back to back, these meet at one step.
  EXPECT_TRUE(probe_.call("create", factory(modelSdf("twin", "l"))).data);
  EXPECT_FALSE(probe_.call("create", factory(modelSdf("twin", "l"))).data);
  EXPECT_TRUE(probe_.call("remove", entity("crate_5", 0)).data);
  EXPECT_FALSE(probe_.call("remove", entity("crate_5", 0)).data);
  EXPECT_TRUE(probe_.call("create", factory(modelSdf("crate_5", "body"))).data);
  ASSERT_TRUE(
      client_.waitUntil([](const Snapshot& s) { return s.pending_changes == 0; }, seconds(5)));
  const auto names = namesOf(currentScene());
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"crate_1b", "twin", "crate_5"}));
  EXPECT_EQ(std::count(names.begin(), names.end(), "crate_5"), 1);
}

// A real joint is removed with the model it was loaded into: it publishes and
// hears nothing more, and a reset does not bring it back.
TEST_F(ModelTest, AJointGoesWithTheModelItWasLoadedInto) {
  startWorld();
  ASSERT_TRUE(
      probe_.addSystem(modelId("bin_a"), jointXml("tray", "lid", "panel", "/sim/n/0")).data);
  ASSERT_TRUE(
      probe_.addSystem(modelId("vemo"), jointXml("tool0", "crate_1", "body", "/sim/v/0")).data);
  weldedJoint(0);
  weldedJoint(1);

  client_.removeModel("shelf");
  EXPECT_EQ(client_.joints()[0].status, JointStatus::kRemoved);
  EXPECT_EQ(client_.welded(), std::vector<std::string>{"crate_1"});
  EXPECT_FALSE(probe_.publish("/sim/n/0/detach", milliseconds(1500)));
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (!statePublishers("/sim/n/").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(200));
  }
  EXPECT_TRUE(statePublishers("/sim/n/").empty());

  client_.resetWorld();
  EXPECT_NE(findModel(currentScene(), "bin_a"), nullptr);
  EXPECT_EQ(weldedJoint(1).generation, 1);
  const JointInfo gone = client_.joints()[0];
  EXPECT_EQ(gone.status, JointStatus::kRemoved);
  EXPECT_EQ(gone.generation, 0);
}

}  // namespace
}  // namespace world_standin::test

// What the world receives for an attach: the plugin, the entity and the
// joint snippet, including escaping, generations and large entity ids.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using world_standin::JointMode;
using world_standin::SystemAddMode;

std::string snippet(const std::string& parent_link, const std::string& child,
                    const std::string& child_link, const std::string& hold, int generation) {
  const std::string base = "/sim/" + hold + "/" + child + "/";
  const std::string gen = base + std::to_string(generation);
  return "<parent_link>" + parent_link + "</parent_link><child_model>" + child +
         "</child_model><child_link>" + child_link + "</child_link><attach_topic>" + gen +
         "/attach</attach_topic><detach_topic>" + gen + "/detach</detach_topic><output_topic>" +
         base + "state</output_topic>";
}

class JointRequest : public SceneFixture {
protected:
  /// The inner XML of the latest system request the world received.
  std::string lastSnippet() {
    const auto requests = world().requests();
    return requests.empty() ? std::string() : requests.back().innerxml;
  }
};

TEST_F(JointRequest, NamesThePluginTheHolderAndEveryTopic) {
  start();
  ASSERT_TRUE(attach("crate_2", "vemo", "tool0").success);

  const auto requests = world().requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests.front();
  EXPECT_EQ(request.name, "gz::sim::systems::DetachableJoint");
  EXPECT_EQ(request.filename, "gz-sim-detachable-joint-system");
  EXPECT_EQ(request.entity_type, "MODEL");
  EXPECT_EQ(
      request.innerxml,
      "<parent_link>tool0</parent_link><child_model>crate_2</child_model>"
      "<child_link>body</child_link><attach_topic>/sim/default/crate_2/0/attach</attach_topic>"
      "<detach_topic>/sim/default/crate_2/0/detach</detach_topic>"
      "<output_topic>/sim/default/crate_2/state</output_topic>");

  const auto joints = world().joints();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(joints.front().model, "vemo");
  EXPECT_EQ(joints.front().entity_id, request.entity_id);
  EXPECT_TRUE(
      world().waitUntil([](const world_standin::Snapshot& s) { return s.welded.size() == 1; },
                        std::chrono::seconds(5)));
  EXPECT_EQ(welded(), std::vector<std::string>{"crate_2"});
}

TEST_F(JointRequest, EscapesXmlSpecialsAndKeepsLargeIdsUnsigned) {
  world_name_ = "special_names";
  start({"--world", SIM_SCENE_TEST_WORLDS "/special_names.sdf", "--first-id", "2147483648"},
        {"-p", "world:=special_names"});
  const std::string child = "crate<&>\"'";
  const auto response = attach(child, "holder", "", "grip");
  ASSERT_TRUE(response.success) << response.message;

  const auto requests = world().requests();
  ASSERT_EQ(requests.size(), 1u);
  // The world takes the first id, its first model the next one.
  EXPECT_EQ(requests.front().entity_id, 2147483649u);
  EXPECT_EQ(requests.front().innerxml,
            snippet("grip&amp;&lt;hand&gt;", "crate&lt;&amp;&gt;&quot;&apos;", "body&quot;1&apos;",
                    "grip", 0));

  // The world decoded the same names the request gave.
  const auto joints = world().joints();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(joints.front().parent_link, "grip&<hand>");
  EXPECT_EQ(joints.front().child_model, child);
  EXPECT_EQ(joints.front().child_link, "body\"1'");
  EXPECT_EQ(joints.front().detach_topic, "/sim/grip/" + child + "/0/detach");
  EXPECT_TRUE(
      world().waitUntil([](const world_standin::Snapshot& s) { return s.welded.size() == 1; },
                        std::chrono::seconds(5)));
}

TEST_F(JointRequest, LaterDuplicateNamesWinTheSceneLookup) {
  world_name_ = "special_names";
  start({"--world", SIM_SCENE_TEST_WORLDS "/special_names.sdf"}, {"-p", "world:=special_names"});
  ASSERT_TRUE(attach("dup_later", "holder").success);
  ASSERT_TRUE(attach("dup_earlier", "holder").success);

  const auto requests = world().requests();
  ASSERT_EQ(requests.size(), 2u);
  // The top-level model listed after the nested one replaces it, and the
  // other way round.
  EXPECT_NE(requests[0].innerxml.find("<child_link>top_link</child_link>"), std::string::npos);
  EXPECT_NE(requests[1].innerxml.find("<child_link>nested_link</child_link>"), std::string::npos);
}

TEST_F(JointRequest, GenerationsCountAcceptedJointsOnly) {
  start();
  // A first load that is refused leaves the pair at generation 0.
  world().setSystemAddMode(SystemAddMode::fail());
  ASSERT_FALSE(attach("crate_1").success);
  EXPECT_EQ(lastSnippet(), snippet("base_link", "crate_1", "body", "default", 0));

  world().setSystemAddMode(SystemAddMode::answer());
  ASSERT_TRUE(attach("crate_1").success);
  EXPECT_EQ(lastSnippet(), snippet("base_link", "crate_1", "body", "default", 0));
  ASSERT_TRUE(detach("crate_1").success);

  // Once a joint was accepted, every load raises it, refused or not.
  world().setSystemAddMode(SystemAddMode::fail());
  ASSERT_FALSE(attach("crate_1", "", "tool0").success);
  EXPECT_EQ(lastSnippet(), snippet("tool0", "crate_1", "body", "default", 1));
  world().setSystemAddMode(SystemAddMode::answer());
  ASSERT_TRUE(attach("crate_1", "", "tool0").success);
  EXPECT_EQ(lastSnippet(), snippet("tool0", "crate_1", "body", "default", 2));

  // The same child under another hold name counts on its own.
  ASSERT_TRUE(detach("crate_1").success);
  ASSERT_TRUE(attach("crate_1", "", "", "left").success);
  EXPECT_EQ(lastSnippet(), snippet("base_link", "crate_1", "body", "left", 0));
}

TEST_F(JointRequest, TheSameWeldReusesThePairsJointAndAnotherOneLoadsTheNext) {
  start();
  struct Weld {
    std::string parent;
    std::string link;
    std::size_t requests;  // system requests the world has had after it
    int generation;        // of the joint that welds it
  };
  // The holder's first link named or left out is the same weld, and a weld
  // made before is made by its joint again, whichever came since.
  const std::vector<Weld> welds{{"", "", 1, 0},           {"vemo", "base_link", 1, 0},
                                {"vemo", "tool0", 2, 1},  {"vemo", "tool0", 2, 1},
                                {"shelf", "frame", 3, 2}, {"", "", 3, 0}};
  for (const Weld& weld : welds) {
    const auto response = attach("crate_1", weld.parent, weld.link);
    ASSERT_TRUE(response.success) << response.message;
    EXPECT_EQ(world().requests().size(), weld.requests) << response.message;
    const std::string detach_topic =
        "/sim/default/crate_1/" + std::to_string(weld.generation) + "/detach";
    // Exactly one joint holds the child: the one of that weld.
    ASSERT_TRUE(world().waitUntil(
        [&](const world_standin::Snapshot& s) {
          return s.joints.size() == weld.requests &&
                 std::any_of(s.joints.begin(), s.joints.end(), [&](const auto& joint) {
                   return joint.detach_topic == detach_topic && joint.welded();
                 });
        },
        std::chrono::seconds(5)));
    for (const auto& joint : world().joints()) {
      EXPECT_EQ(joint.welded(), joint.detach_topic == detach_topic)
          << joint.detach_topic << " after " << response.message;
    }
    ASSERT_TRUE(detach("crate_1").success);
    expectWorldWelds({});
  }
}

}  // namespace
}  // namespace sim_scene_testing

// The world's record as the servers of both lines of releases serve it: what
// the node reads of its own joints and the welds that stand, and what it
// must not take for either.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gz/msgs/plugin_v.pb.h>
#include <gz/msgs/serialized_map.pb.h>

#include <sim_scene_gz/state_components.hpp>

#include "world_record.hpp"

namespace sim_scene {
namespace {

// Ids the real servers were seen to use (Harmonic, then Fortress).
constexpr std::uint64_t kGzPlugins = 9904571861011273795ULL;
constexpr std::uint64_t kGzWeld = 4618113539621515562ULL;
constexpr std::uint64_t kIgnPlugins = 3246420869490501367ULL;
constexpr std::uint64_t kIgnWeld = 285520019272511910ULL;

ListedModel model(const std::string& name, std::uint32_t id,
                  const std::vector<std::pair<std::string, std::uint32_t>>& links) {
  ListedModel listed;
  listed.name = name;
  listed.model.id = id;
  for (const auto& [link, link_id] : links) {
    listed.model.links.push_back(link);
    listed.model.link_ids.push_back(link_id);
  }
  return listed;
}

/// vemo (tool0 = 12) holds; crate_2 (body = 24) and crate_3 (body = 30).
SceneList scene() {
  return {model("vemo", 10, {{"base_link", 11}, {"tool0", 12}}),
          model("crate_2", 23, {{"body", 24}}), model("crate_3", 29, {{"body", 30}})};
}

class Record {
public:
  void component(std::uint64_t entity, std::uint64_t type, const std::string& data) {
    components_.push_back({entity, type, data, false});
  }
  void plugins(std::uint64_t entity, std::uint64_t type, const std::vector<std::string>& bodies) {
    gz::msgs::Plugin_V loaded;
    for (const std::string& body : bodies) {
      auto* plugin = loaded.add_plugins();
      plugin->set_name("gz::sim::systems::DetachableJoint");
      plugin->set_filename("gz-sim-detachable-joint-system");
      plugin->set_innerxml(body);
    }
    component(entity, type, loaded.SerializeAsString());
  }
  gz::msgs::SerializedStepMap state() const {
    gz::msgs::SerializedStepMap state;
    sim_scene_gz::addStateComponents(*state.mutable_state(), components_);
    return state;
  }

private:
  std::vector<sim_scene_gz::StateComponent> components_;
};

/// A joint body as a server gives it back: its own layout between elements.
std::string body(const std::string& hold, const std::string& child, int generation,
                 const std::string& separator = "\n  ") {
  const std::string base = "/sim/" + hold + "/" + child + "/" + std::to_string(generation);
  return "<parent_link>tool0</parent_link>" + separator + "<child_model>" + child +
         "</child_model>" + separator + "<child_link>body</child_link>" + separator +
         "<attach_topic>" + base + "/attach</attach_topic>" + separator + "<detach_topic>" + base +
         "/detach</detach_topic>" + separator + "<output_topic>/sim/" + hold + "/" + child +
         "/state</output_topic>";
}

struct FamilyCase {
  const char* name;
  std::uint64_t plugins;
  std::uint64_t weld;
  bool keeps_joints_at_reset;
};

class Families : public ::testing::TestWithParam<FamilyCase> {};

// The node's joints are read with what they weld, whichever names the
// release registers; a weld stands only between the joint's own two links.
TEST_P(Families, TheNodesJointsAndTheWeldsThatStandAreRead) {
  const FamilyCase& names = GetParam();
  Record record;
  record.plugins(10, names.plugins,
                 {body("default", "crate_2", 0), body("left/hand", "crate_3", 4, ""),
                  // A joint of the world's own file, and one whose topics
                  // are not of the node's scheme: neither is the node's.
                  "<parent_link>tool0</parent_link><child_model>crate_2</child_model>"
                  "<child_link>body</child_link>",
                  body("default", "crate_2", 1).replace(0, 0, "<x/>") + "<extra>1</extra>",
                  "<parent_link>tool0</parent_link><child_model>crate_2</child_model>"
                  "<child_link>body</child_link><attach_topic>/model/vemo/attach</attach_topic>"
                  "<detach_topic>/model/vemo/detach</detach_topic>"
                  "<output_topic>/model/vemo/state</output_topic>"});
  record.component(40, names.weld, "12 24 fixed");
  const auto read = worldRecordOf(record.state(), scene());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->keeps_joints_at_reset, names.keeps_joints_at_reset);
  ASSERT_EQ(read->joints.size(), 3U);
  const RecordedJoint& first = read->joints[0];
  EXPECT_EQ(first.hold_name, "default");
  EXPECT_EQ(first.generation, 0);
  EXPECT_EQ(first.weld.holder, "vemo");
  EXPECT_EQ(first.weld.holder_id, 10U);
  EXPECT_EQ(first.weld.parent_link, "tool0");
  EXPECT_EQ(first.weld.parent_link_id, 12U);
  EXPECT_EQ(first.weld.child, "crate_2");
  EXPECT_EQ(first.weld.child_link_id, 24U);
  EXPECT_TRUE(first.welds_now);
  // A '/' in a hold name is read by the child the joint names.
  EXPECT_EQ(read->joints[1].hold_name, "left/hand");
  EXPECT_EQ(read->joints[1].generation, 4);
  EXPECT_FALSE(read->joints[1].welds_now);
  EXPECT_EQ(read->joints[2].generation, 1);
  EXPECT_TRUE(read->joints[2].welds_now);
}

INSTANTIATE_TEST_SUITE_P(Releases, Families,
                         ::testing::Values(FamilyCase{"Harmonic", kGzPlugins, kGzWeld, false},
                                           FamilyCase{"Fortress", kIgnPlugins, kIgnWeld, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A world whose components the node cannot name serves no record it can
// read: the node must look for its joints another way, not take an empty
// world for one.
TEST(WorldRecord, ComponentsOfAnUnknownReleaseAreNoRecord) {
  Record record;
  record.plugins(10, 12345, {body("default", "crate_2", 0)});
  record.component(40, 67890, "12 24 fixed");
  EXPECT_FALSE(worldRecordOf(record.state(), scene()).has_value());
  EXPECT_FALSE(worldRecordOf(gz::msgs::SerializedStepMap(), scene()).has_value());
}

// A child that went from the scene, or a holder the scene does not show:
// the weld is looked for by what is known, so a weld that may be the
// joint's counts as standing.
TEST(WorldRecord, AWeldWhoseLinksAreNotAllKnownCountsIfItMayBeTheJoints) {
  Record record;
  record.plugins(10, kGzPlugins, {body("default", "crate_9", 0)});
  record.plugins(77, kGzPlugins, {body("default", "crate_3", 0)});
  record.component(40, kGzWeld, "12 99 fixed");
  const auto read = worldRecordOf(record.state(), scene());
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->joints.size(), 2U);
  EXPECT_TRUE(read->joints[0].welds_now);   // crate_9 is gone; tool0 still welds something
  EXPECT_FALSE(read->joints[1].welds_now);  // holder 77 unknown; crate_3's body welds nothing
  EXPECT_TRUE(read->joints[1].weld.holder.empty());
}

}  // namespace
}  // namespace sim_scene

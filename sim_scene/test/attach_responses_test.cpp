// Every answer of ~/attach, through the node's real service and a stand-in
// world over the transport.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

struct AttachCase {
  std::string name;
  std::vector<std::string> world_args;
  std::function<void(SceneFixture&)> prepare;  // runs before the request
  std::string child, parent, link, hold;
  bool success;
  std::string message;
  bool reaches_world;  // whether the request makes the world load a system
};

void none(SceneFixture&) {}

class AttachResponses : public SceneFixture, public ::testing::WithParamInterface<AttachCase> {};

TEST_P(AttachResponses, AnswersAsTabled) {
  const AttachCase& c = GetParam();
  start(c.world_args);
  c.prepare(*this);
  const size_t requests_before = world().requests().size();

  const auto response = attach(c.child, c.parent, c.link, c.hold);

  EXPECT_EQ(response.success, c.success);
  EXPECT_EQ(response.message, c.message);
  EXPECT_EQ(world().requests().size(), requests_before + (c.reaches_world ? 1 : 0));
}

void PrintTo(const AttachCase& c, std::ostream* out) {
  *out << c.name;
}

const std::string kLoop = ". Two holders close a kinematic loop; detach that one first.";

INSTANTIATE_TEST_SUITE_P(
    Table, AttachResponses,
    ::testing::Values(
        AttachCase{
            "EmptyChild", {}, none, "", "", "", "", false, "child_model must not be empty", false},
        AttachCase{"EverythingEmpty",
                   {},
                   none,
                   "",
                   "",
                   "",
                   "",
                   false,
                   "child_model must not be empty",
                   false},
        AttachCase{"ChildIsDefaultHolder",
                   {},
                   none,
                   "vemo",
                   "",
                   "",
                   "",
                   false,
                   "child_model and parent_model are the same model",
                   false},
        AttachCase{"ChildIsNamedHolder",
                   {},
                   none,
                   "crate_1",
                   "crate_1",
                   "",
                   "",
                   false,
                   "child_model and parent_model are the same model",
                   false},
        AttachCase{"HeldUnderAnotherName",
                   {},
                   [](SceneFixture& f) {
                     ASSERT_TRUE(f.attach("crate_2", "", "", "left_gripper").success);
                   },
                   "crate_2",
                   "",
                   "",
                   "",
                   false,
                   "'crate_2' is already held as 'left_gripper'" + kLoop,
                   false},
        AttachCase{"AlreadyHeld",
                   {},
                   [](SceneFixture& f) { ASSERT_TRUE(f.attach("crate_2").success); },
                   "crate_2",
                   "shelf",
                   "frame",
                   "default",
                   true,
                   "'crate_2' is already held as 'default'",
                   false},
        AttachCase{"SceneFails",
                   {"--scene-mode", "fail"},
                   none,
                   "crate_1",
                   "",
                   "",
                   "",
                   false,
                   "Gazebo did not answer /world/bag_sorting/scene/info",
                   false},
        AttachCase{"SceneEmpty",
                   {"--scene-mode", "empty"},
                   none,
                   "crate_1",
                   "",
                   "",
                   "",
                   false,
                   "Gazebo did not answer /world/bag_sorting/scene/info",
                   false},
        AttachCase{"ChildNotInScene",
                   {},
                   none,
                   "crate_9",
                   "",
                   "",
                   "",
                   false,
                   "No model named 'crate_9' in world 'bag_sorting'",
                   false},
        AttachCase{"NestedTwoLevelsDeep",
                   {},
                   none,
                   "lid",
                   "",
                   "",
                   "",
                   false,
                   "No model named 'lid' in world 'bag_sorting'",
                   false},
        AttachCase{"HolderNotInScene",
                   {},
                   none,
                   "crate_1",
                   "ghost",
                   "",
                   "",
                   false,
                   "No model named 'ghost' in world 'bag_sorting'",
                   false},
        AttachCase{"ChildWithoutLink",
                   {},
                   none,
                   "marker",
                   "",
                   "",
                   "",
                   false,
                   "Model 'marker' reports no link to weld",
                   false},
        AttachCase{"HolderWithoutLink",
                   {},
                   none,
                   "crate_1",
                   "marker",
                   "",
                   "",
                   false,
                   "Model 'marker' reports no link to weld to",
                   false},
        AttachCase{"SpawnRefused",
                   {"--system-add-mode", "fail"},
                   none,
                   "crate_1",
                   "",
                   "",
                   "",
                   false,
                   "Gazebo refused the 'default' joint for 'crate_1'",
                   true},
        AttachCase{"Welded",
                   {},
                   none,
                   "crate_1",
                   "",
                   "",
                   "",
                   true,
                   "'crate_1' welded to vemo/base_link as 'default'",
                   true},
        AttachCase{"WeldedToNamedLink",
                   {},
                   none,
                   "crate_3",
                   "vemo",
                   "tool0",
                   "left",
                   true,
                   "'crate_3' welded to vemo/tool0 as 'left'",
                   true},
        AttachCase{"ParentLinkTheHolderLacks",
                   {},
                   none,
                   "crate_3",
                   "",
                   "no_such_link",
                   "",
                   false,
                   "Model 'vemo' has no link named 'no_such_link'",
                   false},
        AttachCase{"LinkOfAnotherModel",
                   {},
                   none,
                   "crate_3",
                   "shelf",
                   "tool0",
                   "",
                   false,
                   "Model 'shelf' has no link named 'tool0'",
                   false},
        AttachCase{"LinkOfANestedHolder",
                   {},
                   none,
                   "crate_3",
                   "bin_a",
                   "tray",
                   "",
                   true,
                   "'crate_3' welded to bin_a/tray as 'default'",
                   true},
        // The world reads the link without its surrounding blanks.
        AttachCase{"ParentLinkWithBlanks",
                   {},
                   none,
                   "crate_3",
                   "",
                   " tool0\n",
                   "",
                   true,
                   "'crate_3' welded to vemo/ tool0\n as 'default'",
                   true},
        AttachCase{"NestedModelAsChild",
                   {},
                   none,
                   "bin_a",
                   "",
                   "",
                   "",
                   true,
                   "'bin_a' welded to vemo/base_link as 'default'",
                   true},
        AttachCase{"BlankInHoldName",
                   {},
                   none,
                   "crate_1",
                   "",
                   "",
                   "left gripper",
                   false,
                   "Hold name 'left gripper' cannot be part of a transport topic name",
                   false},
        AttachCase{"AtInHoldName",
                   {},
                   none,
                   "crate_1",
                   "",
                   "",
                   "a@b",
                   false,
                   "Hold name 'a@b' cannot be part of a transport topic name",
                   false},
        AttachCase{"TrailingSlashInHoldName",
                   {},
                   none,
                   "crate_1",
                   "",
                   "",
                   "left/",
                   false,
                   "Hold name 'left/' cannot be part of a transport topic name",
                   false},
        AttachCase{"RemapInChildName",
                   {},
                   none,
                   "crate:=1",
                   "",
                   "",
                   "",
                   false,
                   "Model name 'crate:=1' cannot be part of a transport topic name",
                   false},
        AttachCase{"TildeInChildName",
                   {},
                   none,
                   "~crate",
                   "",
                   "",
                   "",
                   false,
                   "Model name '~crate' cannot be part of a transport topic name",
                   false},
        AttachCase{"ControlCharacterInHoldName",
                   {},
                   none,
                   "crate_1",
                   "",
                   "",
                   "left\x1b[0m",
                   false,
                   "Hold name 'left\\x1b[0m' contains bytes that XML cannot carry",
                   false},
        AttachCase{"TruncatedUtf8InChildName",
                   {},
                   none,
                   "crate_\xc3",
                   "",
                   "",
                   "",
                   false,
                   "Model name 'crate_\\xc3' contains bytes that XML cannot carry",
                   false},
        AttachCase{"StrayContinuationByteInParentLink",
                   {},
                   none,
                   "crate_1",
                   "",
                   "tool\x80",
                   "",
                   false,
                   "Link name 'tool\\x80' contains bytes that XML cannot carry",
                   false},
        AttachCase{"NonCharacterInHoldName",
                   {},
                   none,
                   "crate_1",
                   "",
                   "",
                   "left\xef\xbf\xbf",
                   false,
                   "Hold name 'left\\xef\\xbf\\xbf' contains bytes that XML cannot carry",
                   false},
        AttachCase{"EncodedSurrogateInChildName",
                   {},
                   none,
                   "crate\xed\xa0\x80",
                   "",
                   "",
                   "",
                   false,
                   "Model name 'crate\\xed\\xa0\\x80' contains bytes that XML cannot carry",
                   false},
        // Shown escaped, the name is refused before the topic rule could show it raw.
        AttachCase{"UnreadableBeforeUnusableInATopic",
                   {},
                   none,
                   "crate_1",
                   "",
                   "",
                   "left \x01",
                   false,
                   "Hold name 'left \\x01' contains bytes that XML cannot carry",
                   false},
        AttachCase{"ValidUtf8IsNoFault",
                   {},
                   none,
                   "crate_1",
                   "",
                   "",
                   "\xe6\x8a\x93\xf0\x9f\xa6\x80\xef\xbf\xbd",
                   true,
                   "'crate_1' welded to vemo/base_link as "
                   "'\xe6\x8a\x93\xf0\x9f\xa6\x80\xef\xbf\xbd'",
                   true}),
    [](const ::testing::TestParamInfo<AttachCase>& info) { return info.param.name; });

// A refused request must leave no hold behind, nor a raised generation: the
// next valid request for the same child is served as if it were the first.
using AttachRefusals = SceneFixture;

TEST_F(AttachRefusals, LeaveTheChildFree) {
  start();
  const std::vector<std::vector<std::string>> refused{
      {"crate_3", "", "no_such_link", ""},
      {"crate_3", "", "", "left\x01"},
      {"crate_3", "", "tool\xc0\xb0", ""},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(attach(r[0], r[1], r[2], r[3]).success) << r[2] << r[3];
  }
  EXPECT_TRUE(world().requests().empty());

  const auto welded_now = attach("crate_3", "", "tool0");
  EXPECT_TRUE(welded_now.success) << welded_now.message;
  const auto requests = world().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests.front().innerxml.find("/sim/default/crate_3/0/attach"), std::string::npos);
  expectWorldWelds({"crate_3"});
  EXPECT_EQ(detach("crate_3").message, "'crate_3' released");
  expectWorldWelds({});
}

}  // namespace
}  // namespace sim_scene_testing

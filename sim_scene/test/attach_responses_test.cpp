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
        AttachCase{"UncheckedParentLink",
                   {},
                   none,
                   "crate_3",
                   "",
                   "no_such_link",
                   "",
                   true,
                   "'crate_3' welded to vemo/no_such_link as 'default'",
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
                   false}),
    [](const ::testing::TestParamInfo<AttachCase>& info) { return info.param.name; });

}  // namespace
}  // namespace sim_scene_testing

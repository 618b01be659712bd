// ~/list_holds: every hold from the node's own tables, in order, as attaches
// and detaches succeed or fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using world_standin::JointMode;
using world_standin::SystemAddMode;
using Strings = std::vector<std::string>;

class ListHoldsTest : public SceneFixture {
protected:
  /// The listing, one "hold child parent/link generation" line per hold.
  Strings holds() {
    Strings lines;
    for (const auto& hold : listHolds()) {
      lines.push_back(hold.hold_name + " " + hold.child_model + " " + hold.parent_model + "/" +
                      hold.parent_link + " " + std::to_string(hold.generation));
    }
    return lines;
  }
};

TEST_F(ListHoldsTest, ListsEveryHoldInOrderAsTheRegistryHasIt) {
  start();
  EXPECT_EQ(holds(), Strings{});

  ASSERT_TRUE(attach("crate_3", "", "", "left").success);
  ASSERT_TRUE(attach("crate_1", "vemo", "tool0", "left").success);
  ASSERT_TRUE(attach("crate_2", "shelf").success);
  ASSERT_TRUE(attach("crate_4").success);
  // Welded again elsewhere: the next generation.
  ASSERT_TRUE(detach("crate_4").success);
  ASSERT_TRUE(attach("crate_4", "", "shoulder").success);
  const Strings four{"default crate_2 shelf/frame 0", "default crate_4 vemo/shoulder 1",
                     "left crate_1 vemo/tool0 0", "left crate_3 vemo/base_link 0"};
  EXPECT_EQ(holds(), four);

  // A release leaves the list; a release the joint never confirms does not.
  ASSERT_TRUE(detach("crate_2").success);
  world().setJointMode(JointMode::never());
  ASSERT_TRUE(attach("crate_5", "", "", "right").success);
  ASSERT_FALSE(detach("crate_5").success);
  const Strings after_detach{"default crate_4 vemo/shoulder 1", "left crate_1 vemo/tool0 0",
                             "left crate_3 vemo/base_link 0", "right crate_5 vemo/base_link 0"};
  EXPECT_EQ(holds(), after_detach);

  // Refused attaches change nothing.
  world().setSystemAddMode(SystemAddMode::fail());
  EXPECT_FALSE(attach("crate_2", "", "tool0").success);
  EXPECT_FALSE(attach("crate_1", "", "", "other").success);
  EXPECT_FALSE(attach("crate_9").success);
  EXPECT_TRUE(attach("crate_3", "shelf", "", "left").success);  // already held, as it was
  EXPECT_EQ(holds(), after_detach);
}

}  // namespace
}  // namespace sim_scene_testing

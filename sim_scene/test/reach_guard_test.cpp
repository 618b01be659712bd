// The attach distance's guard against poses sent over the real transport, as
// a world sends them on pose/info: each relative to its parent entity; alone,
// and inside the node beside the stand-in world.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gz/msgs/clock.pb.h>
#include <gz/msgs/pose_v.pb.h>
#include <gz/msgs/world_stats.pb.h>
#include <gz/transport/Node.hh>

#include <sim_scene_testing/child_process.hpp>
#include <sim_scene_testing/scene_fixture.hpp>

#include "reach_guard.hpp"

namespace sim_scene {
namespace {

using namespace std::chrono_literals;

constexpr char kWorld[] = "reach_world";
// Generous: the machines are shared.
constexpr auto kBound = 20s;

struct Entity {
  std::uint32_t id;
  Pose pose;  ///< In its parent's frame.
};

// A turn of `degrees` about z.
Pose turned(double x, double y, double z, double degrees) {
  const double half = degrees * M_PI / 360.0;
  return Pose{x, y, z, std::cos(half), 0.0, 0.0, std::sin(half)};
}

Pose at(double x, double y, double z) {
  return Pose{x, y, z, 1.0, 0.0, 0.0, 0.0};
}

// A world's pose, clock and statistics topics, sent every 10 ms until told
// otherwise.
class PoseWorld {
public:
  explicit PoseWorld(const std::string& world = kWorld)
      : poses_(node_.Advertise<gz::msgs::Pose_V>("/world/" + world + "/pose/info")),
        clock_(node_.Advertise<gz::msgs::Clock>("/world/" + world + "/clock")),
        stats_(node_.Advertise<gz::msgs::WorldStatistics>("/world/" + world + "/stats")),
        sender_([this] { send(); }) {}

  ~PoseWorld() {
    running_ = false;
    sender_.join();
  }

  /// What each message carries from now on; `stamped`: with the world's
  /// time in its header, as a simulator stamps it.
  void set(std::vector<Entity> entities, bool stamped = true) {
    std::lock_guard<std::mutex> lock(mutex_);
    entities_ = std::move(entities);
    stamped_ = stamped;
  }
  void sendPoses(bool on) { poses_on_ = on; }
  void sendTime(bool on) { time_on_ = on; }
  void setTime(std::int64_t seconds) { seconds_ = seconds; }
  bool listenedTo() { return poses_.HasConnections(); }

private:
  void send() {
    while (running_) {
      gz::msgs::Pose_V poses;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stamped_) {
          poses.mutable_header()->mutable_stamp()->set_sec(seconds_);
        }
        for (const Entity& entity : entities_) {
          gz::msgs::Pose* pose = poses.add_pose();
          pose->set_id(entity.id);
          pose->mutable_position()->set_x(entity.pose.x);
          pose->mutable_position()->set_y(entity.pose.y);
          pose->mutable_position()->set_z(entity.pose.z);
          pose->mutable_orientation()->set_w(entity.pose.qw);
          pose->mutable_orientation()->set_x(entity.pose.qx);
          pose->mutable_orientation()->set_y(entity.pose.qy);
          pose->mutable_orientation()->set_z(entity.pose.qz);
        }
      }
      if (poses_on_) {
        poses_.Publish(poses);
      }
      if (time_on_) {
        gz::msgs::Clock clock;
        clock.mutable_sim()->set_sec(seconds_);
        clock_.Publish(clock);
        gz::msgs::WorldStatistics stats;
        stats.mutable_sim_time()->set_sec(seconds_);
        stats_.Publish(stats);
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  gz::transport::Node node_;
  gz::transport::Node::Publisher poses_;
  gz::transport::Node::Publisher clock_;
  gz::transport::Node::Publisher stats_;
  std::mutex mutex_;
  std::vector<Entity> entities_;
  bool stamped_ = true;
  std::atomic<bool> poses_on_{true};
  std::atomic<bool> time_on_{true};
  std::atomic<std::int64_t> seconds_{7};
  std::atomic<bool> running_{true};
  std::thread sender_;
};

// The scene as the node knows it: vemo (2) with links 3, 4 and tool0 (5);
// crate_2 (10) with body (11); shelf (20) with bin_a (21) nested in it, its
// link tray (22).
SceneModel model(std::uint32_t id, std::vector<std::string> links,
                 std::vector<std::uint32_t> link_ids, std::uint32_t parent_id = 0) {
  SceneModel scene_model;
  scene_model.id = id;
  scene_model.first_link = links.front();
  scene_model.links = std::move(links);
  scene_model.link_ids = std::move(link_ids);
  scene_model.parent_id = parent_id;
  return scene_model;
}
const SceneModel kVemo = model(2, {"base_link", "shoulder", "tool0"}, {3, 4, 5});
const SceneModel kCrate = model(10, {"body"}, {11});
const SceneModel kBin = model(21, {"tray"}, {22}, 20);

Weld weld(const std::string& child, const std::string& child_link, const std::string& link) {
  Weld made;
  made.holder = "vemo";
  made.holder_id = 2;
  made.parent_link = link;
  made.child = child;
  made.child_link = child_link;
  return made;
}

// The holder at (1, 0, 0) turned a quarter about z; tool0 0.5 m along the
// holder's x, so at (1, 0.5, 0) in the world.
std::vector<Entity> holderPoses() {
  return {{2, turned(1.0, 0.0, 0.0, 90.0)}, {3, at(0, 0, 0)}, {5, at(0.5, 0.0, 0.0)}};
}

std::vector<Entity> with(std::vector<Entity> entities, const std::vector<Entity>& more) {
  entities.insert(entities.end(), more.begin(), more.end());
  return entities;
}

class ReachGuardTest : public ::testing::Test {
protected:
  ReachGuardTest() : guard_(kWorld, std::make_shared<gz::transport::NodeOptions>()) {}

  // The guard's answer once it is `expected`, or the last one after the bound:
  // the poses sent last take a moment to arrive.
  std::optional<std::string> answerBecomes(const std::optional<std::string>& expected,
                                           const Weld& asked, const SceneModel& child) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    std::optional<std::string> answer = guard_.refusal(asked, child, kVemo);
    while (answer != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      answer = guard_.refusal(asked, child, kVemo);
    }
    return answer;
  }

  bool listenedToBecomes(bool expected) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (world_.listenedTo() != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    return world_.listenedTo() == expected;
  }

  PoseWorld world_;
  ReachGuard guard_;
};

TEST(PoseCompose, TurnsAndMovesTheInnerFrame) {
  struct Case {
    const char* what;
    Pose outer;
    Pose inner;
    Pose expected;
  };
  const double r = std::sqrt(0.5);
  const std::vector<Case> cases{
      {"moved only", at(1, 2, 3), at(0.5, 0, -1), at(1.5, 2, 2)},
      {"a quarter turn about z", turned(1, 0, 0, 90), at(1, 0, 0), turned(1, 1, 0, 90)},
      {"two quarter turns make a half", turned(0, 0, 0, 90), turned(0, 1, 0, 90),
       turned(-1, 0, 0, 180)},
      {"a quarter turn about x", Pose{0, 0, 0, r, r, 0, 0}, at(0, 1, 0), Pose{0, 0, 1, r, r, 0, 0}},
      {"an unnormalised turn counts as its unit", Pose{0, 0, 0, 2 * r, 0, 0, 2 * r}, at(1, 0, 0),
       turned(0, 1, 0, 90)},
      {"no orientation sent is no turn", Pose{1, 0, 0, 0, 0, 0, 0}, at(1, 0, 0), at(2, 0, 0)},
  };
  for (const Case& c : cases) {
    const Pose got = compose(c.outer, c.inner);
    EXPECT_NEAR(got.x, c.expected.x, 1e-9) << c.what;
    EXPECT_NEAR(got.y, c.expected.y, 1e-9) << c.what;
    EXPECT_NEAR(got.z, c.expected.z, 1e-9) << c.what;
    // q and -q are one rotation.
    const double dot = got.qw * c.expected.qw + got.qx * c.expected.qx + got.qy * c.expected.qy +
                       got.qz * c.expected.qz;
    EXPECT_NEAR(std::abs(dot), 1.0, 1e-9) << c.what;
  }
}

// The distance from the holder's link (not its model, nor its first link) to
// the child's link, through the child's parent model when it is nested.
TEST_F(ReachGuardTest, MeasuresFromTheHolderLinkToTheChildLinkInTheWorld) {
  // Without a clock, a pose no longer sent is stale a second later.
  world_.sendTime(false);
  guard_.setDistance(0.25);
  struct Case {
    const char* what;
    std::vector<Entity> poses;
    Weld asked;
    const SceneModel& child;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"beside tool0", with(holderPoses(), {{10, at(1.1, 0.6, 0.0)}, {11, at(0, 0, 0)}}),
       weld("crate_2", "body", "tool0"), kCrate, std::nullopt},
      // tool0 is at (1, 0.5, 0): only the turned holder puts it there.
      {"beyond tool0", with(holderPoses(), {{10, at(1.0, 1.34, 0.0)}, {11, at(0, 0, 0)}}),
       weld("crate_2", "body", "tool0"), kCrate,
       "'crate_2' is 0.84 m from vemo/tool0; attach_distance is 0.25 m"},
      {"the child's link away from its model",
       with(holderPoses(), {{10, at(1.0, 0.5, 0.0)}, {11, at(0.0, 0.0, 0.3)}}),
       weld("crate_2", "body", "tool0"), kCrate,
       "'crate_2' is 0.30 m from vemo/tool0; attach_distance is 0.25 m"},
      {"from the first link, not tool0",
       with(holderPoses(), {{10, at(1.0, 0.5, 0.0)}, {11, at(0, 0, 0)}}),
       weld("crate_2", "body", "base_link"), kCrate,
       "'crate_2' is 0.50 m from vemo/base_link; attach_distance is 0.25 m"},
      {"the link named as the joint reads it",
       with(holderPoses(), {{10, at(1.0, 0.5, 0.1)}, {11, at(0, 0, 0)}}),
       weld("crate_2", "body", " tool0\t"), kCrate, std::nullopt},
      // The shelf at (1, 0.5, 0) turned a half, bin_a 0.2 m along the shelf's
      // x, its tray 0.1 m up: at (0.8, 0.5, 0.1).
      {"a nested child within reach",
       with(holderPoses(),
            {{20, turned(1.0, 0.5, 0.0, 180)}, {21, at(0.2, 0.0, 0.0)}, {22, at(0.0, 0.0, 0.1)}}),
       weld("bin_a", "tray", "tool0"), kBin, std::nullopt},
      {"a nested child beyond reach",
       with(holderPoses(),
            {{20, turned(1.0, 0.5, 0.0, 180)}, {21, at(0.3, 0.0, 0.0)}, {22, at(0.0, 0.0, 0.1)}}),
       weld("bin_a", "tray", "tool0"), kBin,
       "'bin_a' is 0.32 m from vemo/tool0; attach_distance is 0.25 m"},
      {"the nested child's parent without a pose",
       with(holderPoses(), {{21, at(0.0, 0.0, 0.0)}, {22, at(0.0, 0.0, 0.0)}}),
       weld("bin_a", "tray", "tool0"), kBin, "No pose of 'bin_a' from world 'reach_world'"},
      {"the child without a pose", holderPoses(), weld("crate_2", "body", "tool0"), kCrate,
       "No pose of 'crate_2' from world 'reach_world'"},
      {"the holder's link without a pose",
       {{2, at(0, 0, 0)}, {3, at(0, 0, 0)}, {10, at(0, 0, 0)}, {11, at(0, 0, 0)}},
       weld("crate_2", "body", "tool0"),
       kCrate,
       "No pose of 'vemo' from world 'reach_world'"},
  };
  for (const Case& c : cases) {
    world_.set(c.poses);
    // Entities the previous case sent stay fresh for a second.
    std::this_thread::sleep_for(c.expected && c.expected->rfind("No pose", 0) == 0 ? 1500ms : 0ms);
    EXPECT_EQ(answerBecomes(c.expected, c.asked, c.child), c.expected) << c.what;
  }
}

// Listening only while a distance is set; the first attach after it is set
// waits for the world's first poses, and a new distance holds at once.
TEST_F(ReachGuardTest, ListensOnlyWhileADistanceIsSet) {
  world_.set(with(holderPoses(), {{10, at(1.0, 1.0, 0.0)}, {11, at(0, 0, 0)}}));
  const Weld asked = weld("crate_2", "body", "tool0");
  EXPECT_EQ(guard_.refusal(asked, kCrate, kVemo), std::nullopt);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(world_.listenedTo());

  guard_.setDistance(0.25);
  EXPECT_EQ(guard_.refusal(asked, kCrate, kVemo),
            "'crate_2' is 0.50 m from vemo/tool0; attach_distance is 0.25 m");
  EXPECT_TRUE(listenedToBecomes(true));
  guard_.setDistance(0.6);
  EXPECT_EQ(guard_.refusal(asked, kCrate, kVemo), std::nullopt);
  guard_.setDistance(0.4);
  EXPECT_EQ(guard_.refusal(asked, kCrate, kVemo),
            "'crate_2' is 0.50 m from vemo/tool0; attach_distance is 0.40 m");

  guard_.setDistance(0.0);
  EXPECT_EQ(guard_.refusal(asked, kCrate, kVemo), std::nullopt);
  EXPECT_TRUE(listenedToBecomes(false));
  guard_.setDistance(-1.0);
  EXPECT_EQ(guard_.refusal(asked, kCrate, kVemo), std::nullopt);
  EXPECT_FALSE(world_.listenedTo());
}

// Poses that stop while the world's clock goes on are stale after a second;
// those of a world whose clock stands (paused) stay true, however old, until
// it moves. A world that sends no poses at all is refused.
TEST_F(ReachGuardTest, PosesGoStaleUnlessTheWorldStandsStill) {
  const Weld asked = weld("crate_2", "body", "tool0");
  const std::string no_pose = "No pose of 'crate_2' from world 'reach_world'";
  world_.sendPoses(false);
  guard_.setDistance(0.25);
  EXPECT_EQ(guard_.refusal(asked, kCrate, kVemo), no_pose);

  for (const bool stamped : {true, false}) {
    const std::string how = stamped ? "stamped poses" : "poses without a time";
    world_.set(with(holderPoses(), {{10, at(1.0, 0.6, 0.0)}, {11, at(0, 0, 0)}}), stamped);
    world_.sendPoses(true);
    ASSERT_EQ(answerBecomes(std::nullopt, asked, kCrate), std::nullopt) << how;
    // Paused: the clock stands at the poses' time.
    world_.sendPoses(false);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(guard_.refusal(asked, kCrate, kVemo), std::nullopt) << how;
    // It runs again, its poses still silent.
    world_.setTime(8);
    EXPECT_EQ(answerBecomes(no_pose, asked, kCrate), no_pose) << how;
    world_.setTime(7);
  }

  // Neither poses nor a clock: nothing tells they still hold.
  world_.sendTime(false);
  world_.sendPoses(true);
  ASSERT_EQ(answerBecomes(std::nullopt, asked, kCrate), std::nullopt);
  world_.sendPoses(false);
  EXPECT_EQ(answerBecomes(no_pose, asked, kCrate), no_pose);
}

// Through the node's services, beside the stand-in world and its poses:
// tool0 at (1, 0, 1.25), base_link at vemo's origin, crate_3 0.40 m below
// tool0, crate_2 beside it on the arc, bin_a nested in the shelf at (-1, 0, 0.5).
class ReachNode : public sim_scene_testing::SceneFixture {
protected:
  void setDistance(const std::string& metres) {
    sim_scene_testing::ChildProcess set({sim_scene_testing::cliExecutable(), "param", "set",
                                         "/sim_scene", "attach_distance", metres});
    ASSERT_EQ(set.waitForExit(30s), 0) << set.output();
  }

  // For a model just moved within reach: its new pose reaches the node with
  // the world's next poses, and a refusal welds nothing.
  std::string attachOnceWithin(const std::string& child, const std::string& parent,
                               const std::string& link) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    std::string message = attach(child, parent, link).message;
    while (message.find("attach_distance is") != std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      message = attach(child, parent, link).message;
    }
    return message;
  }
};

TEST_F(ReachNode, RefusesBeyondReachFromTheWorldsPoses) {
  start({}, {"-p", "attach_distance:=0.5"});
  struct Case {
    const char* child;
    const char* parent;
    const char* link;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"crate_2", "", "tool0", "'crate_2' is 0.53 m from vemo/tool0; attach_distance is 0.50 m"},
      {"crate_3", "", "", "'crate_3' is 1.31 m from vemo/base_link; attach_distance is 0.50 m"},
      {"bin_a", "", "tool0", "'bin_a' is 2.14 m from vemo/tool0; attach_distance is 0.50 m"},
      {"crate_3", "bin_a", "", "'crate_3' is 2.03 m from bin_a/tray; attach_distance is 0.50 m"},
      {"crate_3", "", "tool0", "'crate_3' welded to vemo/tool0 as 'default'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attach(c.child, c.parent, c.link).message, c.expected) << c.child << " " << c.link;
  }
  // Only the weld within reach reached the world.
  EXPECT_EQ(world().requests().size(), 1u);
  expectWorldWelds({"crate_3"});

  // Held: answered as held, whatever the distance now.
  setDistance("0.1");
  EXPECT_EQ(attach("crate_3", "", "tool0").message, "'crate_3' is already held as 'default'");

  // The shelf moved under tool0: its nested bin_a comes within reach.
  world().setModelPose("shelf", world_standin::Pose{1.0, 0.0, 0.7});
  EXPECT_EQ(attachOnceWithin("bin_a", "", "tool0"), "'bin_a' welded to vemo/tool0 as 'default'");
  // A larger distance holds from the next attach on, and 0 is no limit.
  setDistance("0.6");
  EXPECT_EQ(attach("crate_2", "", "tool0", "left").message,
            "'crate_2' welded to vemo/tool0 as 'left'");
  setDistance("0.0");
  EXPECT_EQ(attach("crate_5", "", "").message, "'crate_5' welded to vemo/base_link as 'default'");
  expectWorldWelds({"bin_a", "crate_2", "crate_3", "crate_5"});
}

TEST_F(ReachNode, AWorldWithoutPosesIsRefusedAndNothingWelded) {
  start({"--poses", "silent"}, {"-p", "attach_distance:=0.5"});
  EXPECT_EQ(attach("crate_3", "", "tool0").message,
            "No pose of 'crate_3' from world 'bag_sorting'");
  EXPECT_TRUE(world().requests().empty());
  expectWorldWelds({});
  setDistance("0.0");
  EXPECT_EQ(attach("crate_3", "", "tool0").message, "'crate_3' welded to vemo/tool0 as 'default'");
}

}  // namespace
}  // namespace sim_scene

// The world's poses as pose/info and set_pose show them: SDF poses relative
// to their parents, welded children carried by their holders, resets, pauses
// and the silent mode.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "world_fixture.hpp"
#include "world_standin/services.hpp"

namespace world_standin::test {
namespace {

using std::chrono::seconds;

const double kHalf = std::sqrt(0.5);  // cos and sin of 45 degrees

// Close enough for values that went through a few products.
testing::AssertionResult near(const Pose& a, const Pose& b) {
  const double d[] = {a.x - b.x,   a.y - b.y,   a.z - b.z,  a.qw - b.qw,
                      a.qx - b.qx, a.qy - b.qy, a.qz - b.qz};
  for (double v : d) {
    if (std::abs(v) > 1e-6) {
      return testing::AssertionFailure()
             << "(" << a.x << " " << a.y << " " << a.z << " | " << a.qw << " " << a.qx << " "
             << a.qy << " " << a.qz << ") != (" << b.x << " " << b.y << " " << b.z << " | " << b.qw
             << " " << b.qx << " " << b.qy << " " << b.qz << ")";
    }
  }
  return testing::AssertionSuccess();
}

Pose poseOf(const gz::msgs::Pose& p) {
  return {p.position().x(),    p.position().y(),    p.position().z(),   p.orientation().w(),
          p.orientation().x(), p.orientation().y(), p.orientation().z()};
}

Pose yawed(double x, double y, double z, double yaw) {
  return {x, y, z, std::cos(yaw / 2), 0.0, 0.0, std::sin(yaw / 2)};
}

class PoseTest : public WorldTest {
protected:
  // The poses of the next pose/info message, by entity id.
  std::map<uint64_t, Pose> nextPoses(gz::msgs::Pose_V* message = nullptr) {
    const auto next = probe_.poses.next(seconds(10));
    EXPECT_TRUE(next) << "no pose/info message";
    std::map<uint64_t, Pose> poses;
    if (!next) return poses;
    for (const auto& pose : next->pose()) poses[pose.id()] = poseOf(pose);
    if (message) *message = *next;
    return poses;
  }

  // Waits for a pose/info message that shows `id` at `pose`.
  testing::AssertionResult published(uint64_t id, const Pose& pose) {
    for (int i = 0; i < 600; ++i) {
      const auto poses = nextPoses();
      if (poses.empty()) break;
      if (poses.count(id) && near(poses.at(id), pose)) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "pose/info never showed entity " << id << " there";
  }

  uint32_t linkId(const std::string& model, const std::string& link) {
    const gz::msgs::Scene scene = currentScene();
    for (const auto& l : findModel(scene, model)->link()) {
      if (l.name() == link) return static_cast<uint32_t>(l.id());
    }
    ADD_FAILURE() << "no link " << model << "/" << link;
    return 0;
  }

  Answer setPose(const std::string& name, uint64_t id, const Pose& pose) {
    gz::msgs::Pose request;
    request.set_name(name);
    request.set_id(id);
    request.mutable_position()->set_x(pose.x);
    request.mutable_position()->set_y(pose.y);
    request.mutable_position()->set_z(pose.z);
    request.mutable_orientation()->set_w(pose.qw);
    request.mutable_orientation()->set_z(pose.qz);
    return probe_.call("set_pose", request);
  }
};

TEST_F(PoseTest, PoseInfoCarriesEveryPoseRelativeToItsParentPausedOrNot) {
  startWorld();
  probe_.watchPoses();
  gz::msgs::Pose_V message;
  const auto poses = nextPoses(&message);
  EXPECT_EQ(poses.size(), 12u + 13u);  // every model and link
  const struct {
    std::string model, link;
    Pose pose;
  } cases[] = {
      {"vemo", "", Pose()},
      {"vemo", "tool0", {1, 0, 1.25, 1, 0, 0, 0}},
      {"crate_2", "", yawed(0.939693, -0.342020, 0.85, -0.349066)},
      {"crate_2", "body", Pose()},
      {"shelf", "", {-1, 0, 0, 1, 0, 0, 0}},
      {"bin_a", "", {0, 0, 0.5, 1, 0, 0, 0}},  // in shelf's frame
      {"lid", "", {0, 0, 0.2, 1, 0, 0, 0}},    // in bin_a's
  };
  for (const auto& c : cases) {
    const uint64_t id = c.link.empty() ? modelId(c.model) : linkId(c.model, c.link);
    ASSERT_EQ(poses.count(id), 1u) << c.model << "/" << c.link;
    EXPECT_TRUE(near(poses.at(id), c.pose)) << c.model << "/" << c.link;
  }
  bool named = false;
  for (const auto& pose : message.pose()) named = named || pose.name() == "bin_a";
  EXPECT_TRUE(named);
  EXPECT_TRUE(near(client_.worldPose("lid"), {-1, 0, 0.7, 1, 0, 0, 0}));

  // Stamped with sim time; paused, it goes on with the clock standing still.
  client_.pauseWorld(true);
  const double paused_at = client_.inspect().sim_time;
  probe_.poses.clear();
  for (int i = 0; i < 3; ++i) {
    const auto next = probe_.poses.next(seconds(10));
    ASSERT_TRUE(next) << "no pose/info while paused";
    const double stamp = next->header().stamp().sec() + next->header().stamp().nsec() * 1e-9;
    EXPECT_NEAR(stamp, paused_at, 1e-6);
  }
}

TEST_F(PoseTest, AWeldedChildFollowsTheFirstJointThatHoldsItUntilReleased) {
  startWorld();
  probe_.watchPoses();
  // crate_3 stands 0.4 below tool0; shelf holds it too, loaded second.
  ASSERT_TRUE(
      probe_.addSystem(modelId("vemo"), jointXml("tool0", "crate_3", "body", "/sim/f/1")).data);
  ASSERT_TRUE(
      probe_.addSystem(modelId("shelf"), jointXml("frame", "crate_3", "body", "/sim/f/2")).data);
  weldedJoint(0);
  weldedJoint(1);
  const uint32_t crate = modelId("crate_3");

  // vemo turned a quarter about z at (2, 1, 0): tool0 at (2, 2, 1.25).
  client_.setModelPose("vemo", {2, 1, 0, kHalf, 0, 0, kHalf});
  const Pose carried{2, 2, 0.85, kHalf, 0, 0, kHalf};
  EXPECT_TRUE(near(client_.worldPose("crate_3"), carried));
  EXPECT_TRUE(published(crate, carried));
  EXPECT_TRUE(near(client_.worldPose("crate_2"), yawed(0.939693, -0.342020, 0.85, -0.349066)));
  // The second joint does not carry it while the first holds.
  client_.setModelPose("shelf", {-1, 5, 0, 1, 0, 0, 0});
  EXPECT_TRUE(near(client_.worldPose("crate_3"), carried));

  // Released by the first, it stays, and the second carries it from there.
  deliver("/sim/f/1/detach", [](const Snapshot& s) { return !s.joints[0].welded(); });
  client_.setModelPose("vemo", Pose());
  EXPECT_TRUE(near(client_.worldPose("crate_3"), carried));
  client_.setModelPose("shelf", {-1, 5, 1, 1, 0, 0, 0});
  EXPECT_TRUE(near(client_.worldPose("crate_3"), {2, 2, 1.85, kHalf, 0, 0, kHalf}));

  // A reset puts every pose back as loaded.
  client_.resetWorld();
  EXPECT_TRUE(near(client_.worldPose("crate_3"), {1, 0, 0.85, 1, 0, 0, 0}));
  EXPECT_TRUE(published(crate, {1, 0, 0.85, 1, 0, 0, 0}));
  EXPECT_TRUE(published(modelId("shelf"), {-1, 0, 0, 1, 0, 0, 0}));
}

TEST_F(PoseTest, SetPoseTakesAModelByIdOrATopLevelOneByName) {
  startWorld();
  const uint32_t bin_a = modelId("bin_a");
  const struct {
    const char* what;
    std::string name;
    uint64_t id;
    bool set;
  } cases[] = {
      {"top-level by name", "table", 0, true},
      {"nested by id", "", bin_a, true},
      {"nested by name", "bin_a", 0, false},
      {"unknown name", "no_such_model", 0, false},
      {"a link's id", "", linkId("shelf", "frame"), false},
      {"unknown id", "", 999999, false},
  };
  for (const auto& c : cases) {
    const Answer answer = setPose(c.name, c.id, yawed(0, 0, 3, 0));
    EXPECT_TRUE(answer.answered && answer.result) << c.what;
    EXPECT_EQ(answer.data, c.set) << c.what;
  }
  // A nested model is set in its parent's frame; its own nested one follows.
  ASSERT_TRUE(
      client_.waitUntil([](const Snapshot& s) { return s.pending_changes == 0; }, seconds(5)));
  EXPECT_TRUE(near(client_.worldPose("bin_a"), {-1, 0, 3, 1, 0, 0, 0}));
  EXPECT_TRUE(near(client_.worldPose("lid"), {-1, 0, 3.2, 1, 0, 0, 0}));
  EXPECT_TRUE(near(client_.worldPose("table"), {0, 0, 3, 1, 0, 0, 0}));
}

TEST_F(PoseTest, SilentPublishesNoPosesButSetsThem) {
  startWorld({"--poses", "silent"});
  // The world's process is the one that publishes the clock; discovery knows
  // all its publishers once it shows that one. An earlier test's world may
  // still be remembered, with both.
  const auto processesOf = [this](const std::string& topic) {
    std::set<std::string> processes;
    for (const auto& publisher : probe_.publishers(topic)) processes.insert(publisher.PUuid());
    return processes;
  };
  std::set<std::string> silent;
  ASSERT_TRUE(client_.waitUntil(
      [&](const Snapshot&) {
        silent = processesOf("/world/bag_sorting/clock");
        for (const auto& process : processesOf(poseInfoTopic("bag_sorting"))) silent.erase(process);
        return !silent.empty();
      },
      seconds(20)));
  std::this_thread::sleep_for(seconds(2));  // a heartbeat: every publisher of it again
  for (const auto& process : processesOf(poseInfoTopic("bag_sorting"))) {
    EXPECT_EQ(silent.count(process), 0u);
  }
  client_.setModelPose("crate_1", {0, 3, 0, 1, 0, 0, 0});
  EXPECT_TRUE(near(client_.worldPose("crate_1"), {0, 3, 0, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace world_standin::test

// Each fault mode, set at run time through the control client, does what it
// says as a client of the world sees it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "world_fixture.hpp"

namespace world_standin::test {
namespace {

using FaultTest = WorldTest;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A silent service must make a request time out: a short timeout keeps the
// test quick. A present service gets the usual one, as a mode change
// re-advertises it and the next request waits for discovery again, which
// takes up to about a second on a busy machine.
constexpr unsigned kShortTimeoutMs = 2000;
constexpr unsigned kTimeoutMs = 5000;

TEST_F(FaultTest, SceneModes) {
  startWorld();
  struct Case {
    SceneMode mode;
    bool answered;
    bool result;
    int models;
  };
  const std::vector<Case> cases = {
      {SceneMode::silent(), false, false, 0}, {SceneMode::fail(), true, false, 0},
      {SceneMode::empty(), true, true, 0},    {SceneMode::delay(300), true, true, 10},
      {SceneMode::answer(), true, true, 10},
  };
  for (const auto& c : cases) {
    client_.setSceneMode(c.mode);
    gz::msgs::Scene scene;
    const auto start = Clock::now();
    const Answer answer = probe_.scene(scene, c.answered ? kTimeoutMs : kShortTimeoutMs);
    const std::string what = toString(c.mode);
    EXPECT_EQ(answer.answered, c.answered) << what;
    EXPECT_EQ(answer.answered && answer.result, c.result) << what;
    EXPECT_EQ(scene.model_size(), c.models) << what;
    if (c.mode.kind == SceneMode::Kind::kDelay) {
      EXPECT_GE(msSince(start), 300) << what;
    }
    EXPECT_EQ(client_.inspect().scene_mode, c.mode);
  }
}

TEST_F(FaultTest, SystemAddModes) {
  startWorld();
  const uint32_t vemo = modelId("vemo");
  struct Case {
    SystemAddMode mode;
    bool answered;
    bool data;
  };
  // Silent last: a request sent into the silence may still be delivered once
  // the service is back, which would blur the later cases.
  const std::vector<Case> cases = {
      {SystemAddMode::fail(), true, false},
      {SystemAddMode::delay(300), true, true},
      {SystemAddMode::answer(), true, true},
      {SystemAddMode::silent(), false, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string what = toString(c.mode);
    client_.setSystemAddMode(c.mode);
    const std::string base = "/sim/mode" + std::to_string(i) + "/crate_1/0";
    const auto start = Clock::now();
    const Answer answer = probe_.addSystem(vemo, jointXml("tool0", "crate_1", "body", base),
                                           c.answered ? kTimeoutMs : kShortTimeoutMs);
    EXPECT_EQ(answer.answered, c.answered) << what;
    EXPECT_EQ(answer.answered && answer.result && answer.data, c.data) << what;
    if (c.mode.kind == SystemAddMode::Kind::kDelay) {
      EXPECT_GE(msSince(start), 300) << what;
    }
  }
  // The failed request is logged as refused and loads nothing; the silent one
  // never reached the world.
  const Snapshot s = client_.inspect();
  ASSERT_EQ(s.requests.size(), 3u);
  EXPECT_FALSE(s.requests[0].accepted);
  EXPECT_TRUE(s.requests[1].accepted);
  EXPECT_TRUE(s.requests[2].accepted);
  ASSERT_EQ(s.joints.size(), 2u);
  EXPECT_EQ(s.joints[0].detach_topic, "/sim/mode1/crate_1/0/detach");
  EXPECT_EQ(s.joints[1].detach_topic, "/sim/mode2/crate_1/0/detach");

  // Back from silence, the service answers again.
  client_.setSystemAddMode(SystemAddMode::answer());
  EXPECT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_2", "body", "/sim/back")).data);
}

TEST_F(FaultTest, JointModes) {
  startWorld();
  const uint32_t vemo = modelId("vemo");
  struct Case {
    JointMode mode;
    int detaches;      // messages sent
    std::string text;  // published on release; empty: no release
    bool detach_connects = true;
  };
  const std::vector<Case> cases = {
      {JointMode::normal(), 1, "detached"},
      {JointMode::confirmAt(3), 3, "detached"},
      {JointMode::never(), 3, ""},
      {JointMode::releaseText("Detached"), 1, "Detached"},
      {JointMode::releaseText("detached\n"), 1, "detached\n"},
      {JointMode::noSubscribe(), 0, "", false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string what = toString(c.mode);
    const std::string base = "/sim/h" + std::to_string(i) + "/crate_4/0";
    client_.setJointMode(c.mode);
    probe_.watch(base + "/state");
    ASSERT_TRUE(probe_.addSystem(vemo, jointXml("tool0", "crate_4", "body", base)).data) << what;
    EXPECT_EQ(weldedJoint(i).mode, c.mode) << what;
    connectState(base + "/state");

    for (int k = 1; k <= c.detaches; ++k) {
      deliver(base + "/detach",
              [&](const Snapshot& s) { return s.joints[i].detach_messages == k; });
      const bool released = k == c.detaches && !c.text.empty();
      EXPECT_EQ(jointWhen(i, [&](const JointInfo& j) { return j.welded() != released; }).welded(),
                !released)
          << what << " after " << k;
    }
    if (!c.text.empty()) {
      EXPECT_EQ(nextState(base + "/state", true), c.text) << what;
    }
    if (!c.detach_connects) {
      // Nobody listens on the detach topic of such a joint.
      EXPECT_FALSE(probe_.publish(base + "/detach", std::chrono::milliseconds(1500))) << what;
      const JointInfo joint = client_.joints()[i];
      EXPECT_TRUE(joint.welded()) << what;
      EXPECT_EQ(joint.detach_messages, 0) << what;
    }
  }
}

TEST_F(FaultTest, FloodPublishesEveryMessage) {
  startWorld();
  const std::string topic = "/sim/default/crate_5/state";
  probe_.watch(topic);
  connectState(topic);
  client_.flood(topic, "attached", 300);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(nextState(topic), "attached") << i;
  }
}

TEST_F(FaultTest, StopEndsTheProcessWithStatusZero) {
  startWorld();
  client_.stop();
  EXPECT_EQ(world_->wait(std::chrono::seconds(20)), 0) << world_->output();
  EXPECT_FALSE(client_.waitReady(std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace world_standin::test

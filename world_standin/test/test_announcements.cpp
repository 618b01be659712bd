// What the world announces in discovery: a state publisher for every joint,
// each on a transport node of its own, as a simulator's systems do, so that
// the partition's discovery traffic grows with the joints loaded; and that a
// world with many joints still ends cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "world_fixture.hpp"

namespace world_standin::test {
namespace {

using AnnouncementTest = WorldTest;

struct Hold {
  std::string parent_link;
  std::string hold;
  std::string child;
  int generation;
};

std::string stateTopic(const Hold& h) {
  return "/sim/" + h.hold + "/" + h.child + "/state";
}

// A joint as the node loads one: attach and detach topics of its generation,
// one state topic per hold and child, shared by every generation.
std::string holdXml(const Hold& h) {
  const std::string base = "/sim/" + h.hold + "/" + h.child + "/" + std::to_string(h.generation);
  return "<parent_link>" + h.parent_link + "</parent_link><child_model>" + h.child +
         "</child_model><child_link>body</child_link><attach_topic>" + base +
         "/attach</attach_topic><detach_topic>" + base + "/detach</detach_topic><output_topic>" +
         stateTopic(h) + "</output_topic>";
}

// The publishers discovery reports under /sim/, once there are `expected` of
// them or after a generous wait: announcements ride on lossy datagrams and
// come again at every heartbeat.
std::vector<gz::transport::MessagePublisher> simPublishers(Probe& probe, size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    auto found = probe.publishers("/sim/");
    if (found.size() == expected || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

TEST_F(AnnouncementTest, EveryJointAnnouncesItsStatePublisherFromANodeOfItsOwn) {
  startWorld();
  const uint32_t vemo = modelId("vemo");
  std::vector<Hold> many;
  for (int i = 0; i < 40; ++i) {
    many.push_back({"tool0", "h" + std::to_string(i % 8), "crate_" + std::to_string(1 + i % 5), 0});
  }
  struct Step {
    const char* what;
    std::vector<Hold> valid;
    std::vector<Hold> invalid;  // never publish
  };
  const std::vector<Step> steps = {
      {"first joint", {{"tool0", "default", "crate_1", 0}}, {{"body", "bad", "crate_4", 0}}},
      {"new generations of one hold share its state topic",
       {{"tool0", "default", "crate_1", 1},
        {"tool0", "default", "crate_1", 2},
        {"tool0", "default", "crate_1", 3}},
       {}},
      {"other holds and children",
       {{"tool0", "left", "crate_2", 0}, {"tool0", "right", "crate_2", 0}},
       {{"frame", "bad", "crate_2", 1}}},
      {"forty more", many, {}},
  };

  std::map<std::string, size_t> joints_per_topic;
  size_t joints = 0;
  for (const auto& step : steps) {
    for (const auto& h : step.valid) {
      ASSERT_TRUE(probe_.addSystem(vemo, holdXml(h)).data) << step.what;
      ++joints_per_topic[stateTopic(h)];
      ++joints;
    }
    for (const auto& h : step.invalid) ASSERT_TRUE(probe_.addSystem(vemo, holdXml(h)).data);

    const auto found = simPublishers(probe_, joints);
    ASSERT_EQ(found.size(), joints) << step.what;
    std::map<std::string, size_t> per_topic;
    std::set<std::string> nodes;
    std::set<std::string> processes;
    for (const auto& publisher : found) {
      ++per_topic[publisher.Topic().substr(publisher.Topic().find("/sim/"))];
      nodes.insert(publisher.NUuid());
      processes.insert(publisher.PUuid());
      EXPECT_NE(publisher.MsgTypeName().find("StringMsg"), std::string::npos) << step.what;
    }
    EXPECT_EQ(per_topic, joints_per_topic) << step.what;
    EXPECT_EQ(nodes.size(), joints) << step.what << ": one node per joint";
    EXPECT_EQ(processes.size(), 1u) << step.what << ": all from the world";
  }
}

// Each joint's node goes at the end, with its subscriptions and publisher;
// the transport's threads can crash a process at static destruction, so the
// exit status is checked over several runs and every way of ending.
TEST_F(AnnouncementTest, AWorldWithManyJointsEndsWithStatusZero) {
  constexpr size_t kJoints = 300;
  for (int run = 0; run < 3; ++run) {
    startWorld();
    const uint32_t vemo = modelId("vemo");
    for (size_t i = 0; i < kJoints; ++i) {
      const Hold h{"tool0", "h" + std::to_string(i % 10), "crate_" + std::to_string(1 + i % 5),
                   static_cast<int>(i)};
      ASSERT_TRUE(probe_.addSystem(vemo, holdXml(h)).data);
    }
    ASSERT_TRUE(client_.waitUntil(
        [&](const Snapshot& s) { return s.joints.size() == kJoints && s.welded.size() == 5; },
        std::chrono::seconds(30)));
    int status = -1;
    if (run == 2) {
      client_.stop();
      status = world_->wait(std::chrono::seconds(30));
    } else {
      status = world_->terminate(run == 0 ? SIGTERM : SIGINT, std::chrono::seconds(30));
    }
    EXPECT_EQ(status, 0) << "run " << run << "\n" << world_->output();
    world_.reset();
  }
}

}  // namespace
}  // namespace world_standin::test

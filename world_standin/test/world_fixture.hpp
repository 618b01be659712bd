// A test with its own world_standin process, a client of its control service
// and a probe of its world services.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "probe.hpp"
#include "scene_walk.hpp"
#include "world_process.hpp"
#include "world_standin/client.hpp"

namespace world_standin::test {

class WorldTest : public ::testing::Test {
protected:
  void startWorld(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--world", WORLD_FILE});
    world_ = std::make_unique<WorldProcess>(args);
    ASSERT_TRUE(world_->waitReady()) << world_->output();
    ASSERT_TRUE(client_.waitReady(std::chrono::seconds(20))) << world_->output();
  }

  void TearDown() override {
    if (world_) {
      EXPECT_EQ(world_->terminate(SIGTERM, std::chrono::seconds(20)), 0) << world_->output();
    }
  }

  // The entity id of a model, nested ones included, as the scene reports it.
  uint32_t modelId(const std::string& name) {
    // Kept here: the model found points into it.
    const gz::msgs::Scene scene = currentScene();
    const gz::msgs::Model* model = findModel(scene, name);
    if (!model) ADD_FAILURE() << "no model " << name;
    return model ? model->id() : 0;
  }

  // The entity id of a model's link, as the scene reports it.
  uint32_t linkId(const std::string& model, const std::string& link) {
    const gz::msgs::Scene scene = currentScene();
    if (const gz::msgs::Model* found = findModel(scene, model)) {
      for (const auto& l : found->link()) {
        if (l.name() == link) return static_cast<uint32_t>(l.id());
      }
    }
    ADD_FAILURE() << "no link " << model << "/" << link;
    return 0;
  }

  gz::msgs::Scene currentScene() {
    gz::msgs::Scene scene;
    const Answer answer = probe_.scene(scene);
    EXPECT_TRUE(answer.answered && answer.result);
    return scene;
  }

  // The state publishers discovery reports under `prefix` (a probe's own
  // detach and attach publishers left out).
  std::vector<gz::transport::MessagePublisher> statePublishers(const std::string& prefix) {
    std::vector<gz::transport::MessagePublisher> found;
    for (const auto& publisher : probe_.publishers(prefix)) {
      if (publisher.MsgTypeName().find("StringMsg") != std::string::npos) {
        found.push_back(publisher);
      }
    }
    return found;
  }

  // Makes sure that the world's deletions reach the probe (they are not
  // latched): spawns and removes a throwaway model until one is announced.
  void connectDeletions() {
    probe_.watchWorld();
    for (int attempt = 0; attempt < 10; ++attempt) {
      const std::string name = "throwaway_" + std::to_string(attempt);
      client_.spawnModel("<sdf version='1.9'><model name='" + name +
                         "'><static>true</static><link name='l'/></model></sdf>");
      client_.removeModel(name);
      if (probe_.deletions.next(std::chrono::seconds(2))) return;
    }
    FAIL() << "no deletion arrived";
  }

  // The joint at `index` once `done` holds for it.
  JointInfo jointWhen(size_t index, const std::function<bool(const JointInfo&)>& done) {
    JointInfo found;
    const bool ok = client_.waitUntil(
        [&](const Snapshot& s) {
          if (s.joints.size() <= index) return false;
          found = s.joints[index];
          return done(found);
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(ok) << "joint " << index << " is " << toString(found.status);
    return found;
  }

  JointInfo weldedJoint(size_t index) {
    return jointWhen(index, [](const JointInfo& j) { return j.welded(); });
  }

  // A message published just as its subscriber connects can be lost: the
  // subscription reaches the publisher a little after HasConnections turns
  // true. So this publishes on `topic` until the world shows `arrived`,
  // retrying only after a wait long enough not to double a slow message.
  void deliver(const std::string& topic, const std::function<bool(const Snapshot&)>& arrived) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      ASSERT_TRUE(probe_.publish(topic)) << "nobody listens on " << topic;
      if (client_.waitUntil(arrived, std::chrono::seconds(3))) return;
    }
    FAIL() << "nothing published on " << topic << " reached the world";
  }

  // Makes sure that texts the world publishes on a watched state topic reach
  // the probe: the world floods a "ping" until one arrives.
  void connectState(const std::string& topic) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      client_.flood(topic, kPing, 1);
      if (probe_.next(topic, std::chrono::seconds(2)) == kPing) return;
    }
    FAIL() << "no ping arrived on " << topic;
  }

  // The next state text other than a ping. The first "attached" of a joint
  // is published while its state topic may not be connected yet, so it may
  // or may not arrive; with `after_weld` it is skipped.
  std::optional<std::string> nextState(const std::string& topic, bool after_weld = false) {
    while (true) {
      auto text = probe_.next(topic);
      if (text == kPing) continue;
      if (after_weld && text == "attached") {
        after_weld = false;
        continue;
      }
      return text;
    }
  }

  static constexpr const char* kPing = "ping";

  std::unique_ptr<WorldProcess> world_;
  Client client_;
  Probe probe_;
};

}  // namespace world_standin::test

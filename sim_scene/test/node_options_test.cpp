// The constructor that a component container calls, with the options it is
// given, is the one the executable calls with the defaults: names and
// parameters passed in the options reach the node's services and handlers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>
#include <sim_scene_testing/service_call.hpp>

#include "sim_scene_node.hpp"

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;

class NodeOptions : public SceneFixture {
protected:
  // The node in this process, spun on a thread of its own as a container does.
  void startInProcess(const rclcpp::NodeOptions& options) {
    node_ = std::make_shared<sim_scene::SimSceneNode>(options);
    executor_.add_node(node_);
    spinner_ = std::thread([this] { executor_.spin(); });
  }

  void TearDown() override {
    if (spinner_.joinable()) {
      executor_.cancel();
      spinner_.join();
    }
    node_.reset();
    SceneFixture::TearDown();
  }

  std::shared_ptr<sim_scene::SimSceneNode> node_;
  rclcpp::executors::SingleThreadedExecutor executor_;
  std::thread spinner_;
};

TEST_F(NodeOptions, ArgumentsInTheOptionsNameTheNodeAndSetItsHolder) {
  startWorld();
  startInProcess(rclcpp::NodeOptions().arguments({"--ros-args", "-r", "__ns:=/cell1", "-r",
                                                  "__node:=picker", "--params-file",
                                                  SIM_SCENE_CONFIG, "-p", "robot_model:=crate_5"}));
  EXPECT_STREQ(node_->get_fully_qualified_name(), "/cell1/picker");

  auto caller = std::make_shared<rclcpp::Node>("options_test_caller");
  auto attach_client = caller->create_client<AttachModel>("/cell1/picker/attach");
  auto detach_client = caller->create_client<DetachModel>("/cell1/picker/detach");
  ASSERT_TRUE(attach_client->wait_for_service(20s));
  ASSERT_TRUE(detach_client->wait_for_service(20s));

  auto attach = std::make_shared<AttachModel::Request>();
  attach->child_model = "crate_1";
  const auto welded = callService<AttachModel>(caller, attach_client, attach);
  EXPECT_TRUE(welded.success);
  EXPECT_EQ(welded.message, "'crate_1' welded to crate_5/body as 'default'");
  expectWorldWelds({"crate_1"});

  auto detach = std::make_shared<DetachModel::Request>();
  detach->child_model = "crate_1";
  EXPECT_EQ(callService<DetachModel>(caller, detach_client, detach).message, "'crate_1' released");
  expectWorldWelds({});
}

// The joints' command publishers are announced on a thread of the node's own
// after each attach answers; a node ended at once must stop it with work
// still queued, without touching what it has freed (the sanitizer passes
// tell) or waiting for the queue (the test's timeout tells).
TEST_F(NodeOptions, TheNodeEndsWhileItsPublishersAreStillToBeAnnounced) {
  startWorld();
  startInProcess(rclcpp::NodeOptions());
  auto caller = std::make_shared<rclcpp::Node>("options_test_caller");
  auto attach_client = caller->create_client<AttachModel>("/sim_scene/attach");
  ASSERT_TRUE(attach_client->wait_for_service(20s));
  for (const std::string child : {"crate_1", "crate_2", "crate_3"}) {
    auto attach = std::make_shared<AttachModel::Request>();
    attach->child_model = child;
    EXPECT_TRUE(callService<AttachModel>(caller, attach_client, attach).success) << child;
  }

  executor_.cancel();
  spinner_.join();
  node_.reset();
  expectWorldWelds({"crate_1", "crate_2", "crate_3"});
}

// A container's single-threaded executor runs every callback of the node and
// of whatever else it hosts: a request that waits for the world must not
// hold it, so the listing is answered while a detach waits.
TEST_F(NodeOptions, InAContainersExecutorTheListingIsAnsweredWhileADetachWaits) {
  startWorld();
  startInProcess(rclcpp::NodeOptions());
  auto caller = std::make_shared<rclcpp::Node>("options_test_caller");
  auto attach_client = caller->create_client<AttachModel>("/sim_scene/attach");
  auto list_client = caller->create_client<ListHolds>("/sim_scene/list_holds");
  ASSERT_TRUE(attach_client->wait_for_service(20s));
  ASSERT_TRUE(list_client->wait_for_service(20s));
  world().setJointMode(world_standin::JointMode::never());
  auto attach = std::make_shared<AttachModel::Request>();
  attach->child_model = "crate_1";
  ASSERT_TRUE(callService<AttachModel>(caller, attach_client, attach).success);

  ChildProcess waiting_detach(outsideCall("detach", "crate_1"));
  ASSERT_TRUE(waitForFirstDetachMessage(30s)) << waiting_detach.output();
  const auto holds =
      callService<ListHolds>(caller, list_client, std::make_shared<ListHolds::Request>()).holds;
  EXPECT_TRUE(waiting_detach.running()) << "the detach was answered before the listing";
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_EQ(holds.front().child_model, "crate_1");
  EXPECT_EQ(waiting_detach.waitForExit(30s), 0) << waiting_detach.output();
}

// ROS tools show a parameter's description and range and refuse to change
// what is read only at start, from the descriptor the node declares it with.
TEST_F(NodeOptions, EveryParameterIsDescribedWithItsRangeAndWhetherItIsReadOnly) {
  startWorld();
  startInProcess(rclcpp::NodeOptions());
  struct Expected {
    std::string name;
    bool read_only;
    std::optional<std::pair<std::int64_t, std::int64_t>> integers;
    std::optional<std::pair<double, double>> metres;
  };
  const std::vector<Expected> table{
      {"world", true, std::nullopt, std::nullopt},
      {"robot_model", true, std::nullopt, std::nullopt},
      {"worker_threads", true, std::make_pair(1, 256), std::nullopt},
      {"attach_distance", false, std::nullopt,
       std::make_pair(0.0, std::numeric_limits<double>::max())},
  };
  for (const Expected& expected : table) {
    SCOPED_TRACE(expected.name);
    const auto descriptor = node_->describe_parameter(expected.name);
    EXPECT_FALSE(descriptor.description.empty());
    EXPECT_EQ(descriptor.read_only, expected.read_only);
    ASSERT_EQ(descriptor.integer_range.size(), expected.integers ? 1u : 0u);
    if (expected.integers) {
      EXPECT_EQ(descriptor.integer_range[0].from_value, expected.integers->first);
      EXPECT_EQ(descriptor.integer_range[0].to_value, expected.integers->second);
    }
    ASSERT_EQ(descriptor.floating_point_range.size(), expected.metres ? 1u : 0u);
    if (expected.metres) {
      EXPECT_EQ(descriptor.floating_point_range[0].from_value, expected.metres->first);
      EXPECT_EQ(descriptor.floating_point_range[0].to_value, expected.metres->second);
    }
  }
  // A NaN passes rclcpp's range check; the node refuses it all the same.
  for (const auto& [value, said] : std::vector<std::pair<std::string, std::string>>{
           {".nan",
            "Setting parameter failed: parameter 'attach_distance' must be a distance in "
            "metres, not"},
           {"2.5", "Set parameter successful"}}) {
    ChildProcess set({cliExecutable(), "param", "set", "/sim_scene", "attach_distance", value});
    ASSERT_TRUE(set.waitForExit(30s).has_value()) << set.output();
    EXPECT_NE(set.output().find(said), std::string::npos) << set.output();
  }
  EXPECT_EQ(node_->get_parameter("attach_distance").as_double(), 2.5);
}

}  // namespace
}  // namespace sim_scene_testing

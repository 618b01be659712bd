/*
 * Brings up a world and a node as child processes and lets a test act on both, then compare what
 * they say. Transport and log settings travel through this process's environment, so they are set
 * before the children are forked. Starting a process also waits until it can be used: the world
 * until its client gets an answer, the node until its log says so and its services are found. The
 * checks hold the node's answers and log text against the world's own account of its joints and
 * welds.
 */
#include "sim_scene_testing/scene_fixture.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "sim_scene_testing/service_call.hpp"

namespace sim_scene_testing {

namespace {

using namespace std::chrono_literals;

// Generous: the machines are shared and a first request waits for discovery.
constexpr auto kStartTimeout = 20s;

}  // namespace

void useOwnDiscoveryPorts() {
  const char* domain = std::getenv("ROS_DOMAIN_ID");
  // Two ports per domain keep neighbours apart: domain 7 gets 30014 and 30015, domain 8 starts at
  // 30016. An empty variable counts as unset.
  const int domain_id = domain != nullptr && *domain != '\0' ? std::atoi(domain) : 0;
  // Below the ephemeral range, apart from the ports world_standin's tests take.
  const int message_port = 30000 + domain_id * 2;
  for (const char* prefix : {"IGN", "GZ"}) {
    const std::string name = prefix;
    ::setenv((name + "_DISCOVERY_MSG_PORT").c_str(), std::to_string(message_port).c_str(), 1);
    ::setenv((name + "_DISCOVERY_SRV_PORT").c_str(), std::to_string(message_port + 1).c_str(), 1);
  }
}

// Children keep the environment they were forked with, so a new partition does not reach those
// already running. The pid separates test processes, the counter the calls within one.
void useFreshPartition() {
  static std::atomic<int> counter{0};
  const std::string partition =
      "sim_scene_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  ::setenv("IGN_PARTITION", partition.c_str(), 1);
  ::setenv("GZ_PARTITION", partition.c_str(), 1);
  ::setenv("IGN_IP", "127.0.0.1", 1);
  ::setenv("GZ_IP", "127.0.0.1", 1);
}

std::string nodeExecutable() {
  return findProgram("lib/sim_scene/sim_scene", "SIM_SCENE_EXE");
}

std::string worldExecutable() {
  return findProgram("lib/world_standin/world_standin", "WORLD_STANDIN_EXE");
}

std::string cliExecutable() {
  try {
    return findProgram("bin/ros2_standin", "ROS2_CLI");
  } catch (const std::runtime_error&) {
    return "ros2";  // a ROS 2 install: found on PATH
  }
}

// The order of the checks decides when a log holds several of these texts: one with both "needed 2
// detach attempts" and "' released" gives 2, not 1. The whole log is searched, so it must cover a
// single detach.
int releasesPublished(const std::string& node_log) {
  const auto says = [&node_log](const char* text) {
    return node_log.find(text) != std::string::npos;
  };
  if (says("Nothing is listening") || says("by a world that is gone")) return 0;
  if (says("needed 2 detach attempts")) return 2;
  if (says("needed 3 detach attempts") || says("after 3 attempts")) return 3;
  // Released at the first attempt; any other answer published nothing.
  return says("' released") ? 1 : 0;
}

void SceneFixture::start(const std::vector<std::string>& world_args,
                         const std::vector<std::string>& node_args) {
  // A restart within one test must not meet the processes it replaces.
  useFreshPartition();
  partition_chosen_ = true;
  startWorld(world_args);
  startNode(node_args);
}

// Whichever of startWorld() and startNode() runs first sets the partition and later calls stay in
// it, so a world restarted alone still meets the running node.
void SceneFixture::choosePartition() {
  if (!partition_chosen_) {
    useFreshPartition();
    partition_chosen_ = true;
  }
}

void SceneFixture::startWorld(const std::vector<std::string>& world_args) {
  choosePartition();
  std::vector<std::string> argv{worldExecutable()};
  argv.insert(argv.end(), world_args.begin(), world_args.end());
  // The new world starts before the assignment destroys an old one, whose destructor kills it if
  // it still runs.
  world_process_ = std::make_unique<ChildProcess>(argv);
  world_client_ = std::make_unique<world_standin::Client>(world_name_);
  ASSERT_TRUE(world_client_->waitReady(kStartTimeout)) << world_process_->output();
}

void SceneFixture::startNode(const std::vector<std::string>& node_args) {
  choosePartition();
  // Plain lines, so that tests can compare them whole.
  ::setenv("RCUTILS_CONSOLE_OUTPUT_FORMAT", "[{severity}] [{name}]: {message}", 1);
  ::setenv("RCUTILS_COLORIZED_OUTPUT", "0", 1);
  std::vector<std::string> argv{nodeExecutable(), "--ros-args"};
  argv.insert(argv.end(), node_args.begin(), node_args.end());
  node_process_ = std::make_unique<ChildProcess>(argv);
  // The log line shows that the node is up; the waits below are for this process to discover its
  // services, which is a separate step.
  ASSERT_TRUE(node_process_->waitForOutput("Ready for world", kStartTimeout))
      << node_process_->output();

  ros_node_ = std::make_shared<rclcpp::Node>("sim_scene_test_client");
  attach_client_ = ros_node_->create_client<AttachModel>(service_prefix_ + "/attach");
  detach_client_ = ros_node_->create_client<DetachModel>(service_prefix_ + "/detach");
  list_holds_client_ = ros_node_->create_client<ListHolds>(service_prefix_ + "/list_holds");
  ASSERT_TRUE(attach_client_->wait_for_service(kStartTimeout));
  ASSERT_TRUE(detach_client_->wait_for_service(kStartTimeout));
  ASSERT_TRUE(list_holds_client_->wait_for_service(kStartTimeout));
}

void SceneFixture::TearDown() {
  if (node_process_ && node_process_->running()) {
    node_process_->signal(SIGTERM);
    const auto status = node_process_->waitForExit(kStartTimeout);
    // A death by signal (-1) and a timeout (nullopt) both differ from 0 and fail the test. It
    // comes before the HasFailure() checks, so such a failure prints the logs too.
    EXPECT_EQ(status, 0) << "sim_scene did not end with status 0 on SIGTERM";
  }
  // What the node and the world logged tells why an answer was not the one
  // expected.
  if (HasFailure() && node_process_) {
    std::cerr << "---- sim_scene's output:\n" << node_process_->output() << "----\n";
  }
  if (HasFailure() && world_process_) {
    std::cerr << "---- the world's output:\n" << world_process_->output() << "----\n";
  }
  if (world_process_ && world_process_->running()) {
    world_process_->signal(SIGTERM);
    // The status is not checked here; a world that outlasts the wait is killed by ChildProcess's
    // destructor.
    world_process_->waitForExit(kStartTimeout);
  }
}

AttachModel::Response SceneFixture::attach(const std::string& child, const std::string& parent,
                                           const std::string& link, const std::string& hold) {
  auto request = std::make_shared<AttachModel::Request>();
  request->child_model = child;
  request->parent_model = parent;
  request->parent_link = link;
  request->hold_name = hold;
  return callService<AttachModel>(ros_node_, attach_client_, request);
}

DetachModel::Response SceneFixture::detach(const std::string& child, const std::string& hold) {
  auto request = std::make_shared<DetachModel::Request>();
  request->child_model = child;
  request->hold_name = hold;
  return callService<DetachModel>(ros_node_, detach_client_, request);
}

std::vector<velmor_helper_msgs::msg::Hold> SceneFixture::listHolds() {
  return callService<ListHolds>(ros_node_, list_holds_client_,
                                std::make_shared<ListHolds::Request>())
      .holds;
}

// Keeps the order of the node's answer; a hold grip on bag_1 in generation 2 becomes "grip bag_1
// 2".
std::vector<std::string> SceneFixture::holdLines() {
  std::vector<std::string> lines;
  for (const auto& hold : listHolds()) {
    lines.push_back(hold.hold_name + " " + hold.child_model + " " +
                    std::to_string(hold.generation));
  }
  return lines;
}

std::vector<std::string> SceneFixture::outsideCall(const std::string& service,
                                                   const std::string& child) const {
  const std::string type = service == "attach" ? "velmor_helper_msgs/srv/AttachModel"
                                               : "velmor_helper_msgs/srv/DetachModel";
  // Each element reaches the client as one argument with no shell between, so the request,
  // {child_model: bag_1} for bag_1, needs no quoting. The request fields left out keep their
  // defaults.
  return {cliExecutable(),
          "service",
          "call",
          service_prefix_ + "/" + service,
          type,
          "{child_model: " + child + "}"};
}

bool SceneFixture::waitForFirstDetachMessage(std::chrono::seconds timeout) {
  return world_client_->waitUntil(
      [](const world_standin::Snapshot& s) {
        // front() needs at least one joint; until one is loaded the poll just goes on.
        return !s.joints.empty() && s.joints.front().detach_messages >= 1;
      },
      timeout);
}

bool SceneFixture::releaseLost() {
  const auto joints = world_client_->joints();
  // If the log says "needed 2 detach attempts" and the joint counted one message, 1 < 2 reports a
  // loss. With no joint there is nothing to compare, and the answer is false.
  return !joints.empty() &&
         joints.front().detach_messages < releasesPublished(node_process_->output());
}

std::vector<std::string> SceneFixture::nodeLog(const std::string& fragment) const {
  return linesContaining(node_process_->output(), fragment);
}

std::vector<std::string> SceneFixture::welded() {
  return world_client_->welded();
}

// The expected names must be sorted, as the world reports its welds sorted and the lists are
// compared whole. The result of the wait is dropped because EXPECT_EQ asks the world again and
// shows both lists when they differ.
void SceneFixture::expectWorldWelds(const std::vector<std::string>& expected) {
  // A release takes effect at the world's next step.
  world_client_->waitUntil(
      [&](const world_standin::Snapshot& snapshot) { return snapshot.welded == expected; }, 2s);
  EXPECT_EQ(world_client_->welded(), expected);
}

}  // namespace sim_scene_testing

// A stand-in world and a sim_scene node, each in its own process, in a
// transport partition of the test's own and the test's ROS 2 domain, with a
// ROS 2 client for the node's services and a control client for the world.
#ifndef SIM_SCENE_TESTING__SCENE_FIXTURE_HPP_
#define SIM_SCENE_TESTING__SCENE_FIXTURE_HPP_

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <rclcpp/rclcpp.hpp>
#include <velmor_helper_msgs/srv/attach_model.hpp>
#include <velmor_helper_msgs/srv/detach_model.hpp>
#include <velmor_helper_msgs/srv/list_holds.hpp>
#include <world_standin/client.hpp>

#include "sim_scene_testing/child_process.hpp"

namespace sim_scene_testing {

using velmor_helper_msgs::srv::AttachModel;
using velmor_helper_msgs::srv::DetachModel;
using velmor_helper_msgs::srv::ListHolds;

/// Gives this process the transport discovery ports of its ROS 2 domain
/// (ROS_DOMAIN_ID, 0 when unset), for the processes it starts from now on and
/// its own transport nodes; must run before the first transport node. As DDS
/// derives its ports from the domain, tests in domains of their own then never
/// flood one another's discovery, and only the domain keeps their ROS traffic
/// apart (the stand-in's ROS traffic rides on the same transport).
void useOwnDiscoveryPorts();

/// Gives this process a transport partition nobody else uses, for the
/// processes it starts from now on and its own transport nodes.
void useFreshPartition();

/// The programs the fixture starts: the node, the stand-in world and the
/// command-line client (overridable with SIM_SCENE_EXE, WORLD_STANDIN_EXE
/// and ROS2_CLI).
std::string nodeExecutable();
std::string worldExecutable();
std::string cliExecutable();

/// How many releases the node published for one detach of one hold, as its
/// log `node_log` of that detach tells them.
int releasesPublished(const std::string& node_log);

class SceneFixture : public ::testing::Test {
public:
  /// Starts the world with `world_args` (after the program name), then the
  /// node with `node_args` (after --ros-args), in a fresh partition, and
  /// connects to both. Calling it again replaces both processes.
  void start(const std::vector<std::string>& world_args = {},
             const std::vector<std::string>& node_args = {});
  /// Start one of the two, e.g. to restart the world under a running node.
  void startWorld(const std::vector<std::string>& world_args = {});
  void startNode(const std::vector<std::string>& node_args = {});
  void TearDown() override;

  // Calls of the node's services; a missing answer throws.
  AttachModel::Response attach(const std::string& child, const std::string& parent = "",
                               const std::string& link = "", const std::string& hold = "");
  DetachModel::Response detach(const std::string& child, const std::string& hold = "");
  std::vector<velmor_helper_msgs::msg::Hold> listHolds();
  /// The node's holds, as "hold child generation" lines.
  std::vector<std::string> holdLines();

  /// The command line that calls ~/attach or ~/detach (`service`) for `child`
  /// with the command-line client: run as a ChildProcess, the call waits in
  /// another process while this one acts on the world and the node.
  std::vector<std::string> outsideCall(const std::string& service, const std::string& child) const;

  /// Waits until the world's first joint has received a detach message.
  bool waitForFirstDetachMessage(std::chrono::seconds timeout);

  world_standin::Client& world() { return *world_client_; }
  ChildProcess& worldProcess() { return *world_process_; }
  ChildProcess& nodeProcess() { return *node_process_; }

  /// Whether the transport lost a release on its way to the world's first
  /// joint, the node having made one detach: fewer arrived than the node's
  /// log says it published. On a busy machine the first message on a
  /// connection that has just come up can be lost; such a run shows nothing
  /// of the node, and a test runs it again.
  bool releaseLost();

  /// The node's log lines that contain `fragment`.
  std::vector<std::string> nodeLog(const std::string& fragment) const;

  /// The children the world has welded now, sorted.
  std::vector<std::string> welded();

  /// Fails the test when the node's holds (from `expected`) differ from
  /// what the world has welded.
  void expectWorldWelds(const std::vector<std::string>& expected);

protected:
  std::string world_name_ = "bag_sorting";
  std::string service_prefix_ = "/sim_scene";

private:
  void choosePartition();

  bool partition_chosen_ = false;
  std::unique_ptr<ChildProcess> world_process_;
  std::unique_ptr<ChildProcess> node_process_;
  std::unique_ptr<world_standin::Client> world_client_;
  std::shared_ptr<rclcpp::Node> ros_node_;
  rclcpp::Client<AttachModel>::SharedPtr attach_client_;
  rclcpp::Client<DetachModel>::SharedPtr detach_client_;
  rclcpp::Client<ListHolds>::SharedPtr list_holds_client_;
};

}  // namespace sim_scene_testing

#endif  // SIM_SCENE_TESTING__SCENE_FIXTURE_HPP_

// A stand-in world, the sim_scene node and optionally the echo helper, each
// in its own process, with ROS 2 clients for their services and a transport
// node for calling the world directly.
#ifndef SIM_SCENE_BENCHMARKS__RIG_HPP_
#define SIM_SCENE_BENCHMARKS__RIG_HPP_

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gz/transport/Node.hh>
#include <rclcpp/rclcpp.hpp>
#include <sim_scene_testing/child_process.hpp>
#include <world_standin/client.hpp>

#include "caller.hpp"

namespace sim_scene_benchmarks {

struct RigOptions {
  std::vector<std::string> world_args;      ///< after the world program's name
  bool echo = false;                        ///< also start the echo helper
  std::vector<std::string> node_args = {};  ///< after the node's --ros-args
  bool start_node = true;                   ///< false: only startNode() starts it
};

class Rig {
public:
  /// Starts the processes and waits until every service answers; throws
  /// std::runtime_error when one does not come up. Without
  /// RigOptions::start_node the node's clients are made at once, with no node
  /// to answer them yet.
  explicit Rig(const RigOptions& options);
  /// Stops the node, the helper and the world, in that order.
  ~Rig();

  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  /// Starts the node (none may run) and returns its ready line as soon as it
  /// is out, looked for every millisecond; throws std::runtime_error when the
  /// node does not come up.
  std::string startNode();
  /// Stops the node and returns once its services are gone from this
  /// process's discovery, so that the next node's are the only ones; throws
  /// std::runtime_error when they stay.
  void stopNode();

  // Each throws std::runtime_error when the call is not answered.
  AttachModel::Response attach(const std::string& child, const std::string& hold = "");
  AttachModel::Response attach(std::shared_ptr<AttachModel::Request> request);
  DetachModel::Response detach(const std::string& child, const std::string& hold = "");
  AttachModel::Response echoAttach(const std::string& child);
  DetachModel::Response echoDetach(const std::string& child);

  /// Sets one of the node's parameters through the ROS 2 command line, as a
  /// user would (`value` as typed there); throws std::runtime_error when it
  /// is not set.
  void setNodeParameter(const std::string& name, const std::string& value);

  /// The node's resident memory in KiB.
  long nodeResidentKiB() const;
  /// How many lines of the node's log so far contain `fragment`.
  std::size_t nodeLogLines(const std::string& fragment) const;
  /// The lines of the running node's log so far that contain `fragment`
  /// (none while no node runs).
  std::vector<std::string> nodeLog(const std::string& fragment) const;

  const std::string& worldName() const { return world_name_; }
  /// The world's control service (fault modes, inspection).
  world_standin::Client& control() { return *world_client_; }
  /// For calling the world's services directly.
  gz::transport::Node& transport() { return transport_; }

private:
  std::string world_name_ = "bag_sorting";
  std::vector<std::string> node_args_;
  std::unique_ptr<sim_scene_testing::ChildProcess> world_process_;
  std::unique_ptr<sim_scene_testing::ChildProcess> node_process_;
  std::unique_ptr<sim_scene_testing::ChildProcess> echo_process_;
  pid_t node_pid_ = -1;
  std::unique_ptr<world_standin::Client> world_client_;
  rclcpp::Node::SharedPtr ros_node_;
  rclcpp::Client<AttachModel>::SharedPtr attach_client_;
  rclcpp::Client<DetachModel>::SharedPtr detach_client_;
  rclcpp::Client<AttachModel>::SharedPtr echo_attach_client_;
  rclcpp::Client<DetachModel>::SharedPtr echo_detach_client_;
  gz::transport::Node transport_;
};

/// The echo helper's program (overridable with BENCH_ECHO_EXE).
std::string echoExecutable();

/// The beginnings of the ready lines of the node and of the echo helper.
constexpr char kNodeReadyText[] = "Ready for world";
constexpr char kEchoReadyText[] = "Ready for calls";

/// Passes `response` on; throws std::runtime_error naming `what` when it
/// reports a failure.
template <typename ResponseT>
const ResponseT& expectSuccess(const ResponseT& response, const std::string& what) {
  if (!response.success) {
    throw std::runtime_error(what + " failed: " + response.message);
  }
  return response;
}

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__RIG_HPP_

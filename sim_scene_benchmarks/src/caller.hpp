// A caller of the node's services with a ROS node, clients and executor of
// its own, as a separate user program has: several of them, each on a thread
// of its own, call the node at once.
#ifndef SIM_SCENE_BENCHMARKS__CALLER_HPP_
#define SIM_SCENE_BENCHMARKS__CALLER_HPP_

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <rclcpp/rclcpp.hpp>
#include <velmor_helper_msgs/srv/attach_model.hpp>
#include <velmor_helper_msgs/srv/detach_model.hpp>
#include <velmor_helper_msgs/srv/list_holds.hpp>

namespace sim_scene_benchmarks {

using velmor_helper_msgs::srv::AttachModel;
using velmor_helper_msgs::srv::DetachModel;
using velmor_helper_msgs::srv::ListHolds;

/// A client of `service`, once the service answers; throws
/// std::runtime_error when it does not within a minute (the first request
/// of a process waits for discovery, a large world takes a while to load).
template <typename ServiceT>
typename rclcpp::Client<ServiceT>::SharedPtr connectClient(const rclcpp::Node::SharedPtr& node,
                                                           const std::string& service) {
  auto client = node->create_client<ServiceT>(service);
  if (!client->wait_for_service(std::chrono::seconds(60))) {
    throw std::runtime_error("no service " + service);
  }
  return client;
}

std::shared_ptr<AttachModel::Request> attachRequest(const std::string& child,
                                                    const std::string& hold);
std::shared_ptr<DetachModel::Request> detachRequest(const std::string& child,
                                                    const std::string& hold);

/// The node whose services are measured, and the echo helper (echo_main.cpp).
constexpr char kNodeName[] = "sim_scene";
constexpr char kEchoName[] = "bench_echo";

class Caller {
public:
  /// Makes the ROS node `name` and waits until the attach and detach
  /// services of the node `target` answer; throws std::runtime_error when
  /// they do not.
  explicit Caller(const std::string& name, const std::string& target = kNodeName);

  // Each throws std::runtime_error when the call is not answered.
  AttachModel::Response attach(const std::string& child, const std::string& hold = "");
  DetachModel::Response detach(const std::string& child, const std::string& hold = "");
  /// Connects on its first call: the echo helper offers no ~/list_holds.
  ListHolds::Response listHolds();

private:
  std::string target_;
  rclcpp::Node::SharedPtr node_;
  rclcpp::Client<AttachModel>::SharedPtr attach_client_;
  rclcpp::Client<DetachModel>::SharedPtr detach_client_;
  rclcpp::Client<ListHolds>::SharedPtr list_holds_client_;
};

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__CALLER_HPP_

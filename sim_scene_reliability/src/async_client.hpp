// One caller of the node's attach and detach services among several at once:
// a ROS 2 node of its own, one request in flight at a time.
#ifndef SIM_SCENE_RELIABILITY__ASYNC_CLIENT_HPP_
#define SIM_SCENE_RELIABILITY__ASYNC_CLIENT_HPP_

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <rclcpp/rclcpp.hpp>
#include <velmor_helper_msgs/srv/attach_model.hpp>
#include <velmor_helper_msgs/srv/detach_model.hpp>

#include "reference_model.hpp"

namespace sim_scene_reliability {

class AsyncClient {
public:
  /// Waits up to `timeout` for the node's services.
  AsyncClient(const std::string& name, const std::string& service_prefix,
              std::chrono::seconds timeout);

  /// The node to spin, in the caller's executor.
  const rclcpp::Node::SharedPtr& node() const { return node_; }

  void sendAttach(const AttachCall& call);
  void sendDetach(const DetachCall& call);
  /// The answer to the request in flight once it came; the next can go then.
  std::optional<Answer> takeAnswer();
  bool busy() const { return attach_.valid() || detach_.valid(); }

private:
  using AttachModel = velmor_helper_msgs::srv::AttachModel;
  using DetachModel = velmor_helper_msgs::srv::DetachModel;

  rclcpp::Node::SharedPtr node_;
  rclcpp::Client<AttachModel>::SharedPtr attach_client_;
  rclcpp::Client<DetachModel>::SharedPtr detach_client_;
  rclcpp::Client<AttachModel>::SharedFuture attach_;
  rclcpp::Client<DetachModel>::SharedFuture detach_;
};

}  // namespace sim_scene_reliability

#endif  // SIM_SCENE_RELIABILITY__ASYNC_CLIENT_HPP_

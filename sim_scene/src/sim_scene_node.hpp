// The sim_scene node: welds models to one another in a running Gazebo world
// on request, and releases them again. This is its ROS face: parameters,
// services, the holds topic and logging; the work is the core's.
#ifndef SIM_SCENE__SIM_SCENE_NODE_HPP_
#define SIM_SCENE__SIM_SCENE_NODE_HPP_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rclcpp/rclcpp.hpp>
#include <velmor_helper_msgs/srv/attach_model.hpp>
#include <velmor_helper_msgs/srv/detach_model.hpp>
#include <velmor_helper_msgs/srv/list_holds.hpp>

#include "holds_feed.hpp"
#include "log_sink.hpp"
#include "scene_core.hpp"
#include "world_reach_notice.hpp"

namespace sim_scene {

class SimSceneNode : public rclcpp::Node {
public:
  using AttachModel = velmor_helper_msgs::srv::AttachModel;
  using DetachModel = velmor_helper_msgs::srv::DetachModel;
  using ListHolds = velmor_helper_msgs::srv::ListHolds;

  /// The executable passes the defaults; a component container passes its own.
  /// Throws when a parameter cannot be used.
  explicit SimSceneNode(const rclcpp::NodeOptions& options = rclcpp::NodeOptions());
  /// Answers the requests still waiting, after those under way, and gives
  /// the answers sent meanwhile time to reach their callers.
  ~SimSceneNode() override;

private:
  /// The core's log lines, through the node's logger.
  class NodeLog : public LogSink {
  public:
    explicit NodeLog(rclcpp::Logger logger) : logger_(std::move(logger)) {}
    void info(const std::string& line) const override;
    void warn(const std::string& line) const override;
    void error(const std::string& line) const override;

  private:
    rclcpp::Logger logger_;
  };

  // Attach and detach are answered later, from the core's workers, so that
  // the executor never waits for the world.
  void onAttach(std::shared_ptr<rmw_request_id_t> header,
                std::shared_ptr<AttachModel::Request> request);
  void onDetach(std::shared_ptr<rmw_request_id_t> header,
                std::shared_ptr<DetachModel::Request> request);
  void onListHolds(std::shared_ptr<ListHolds::Request> request,
                   std::shared_ptr<ListHolds::Response> response);

  template <typename ServiceT>
  void respond(const std::shared_ptr<rclcpp::Service<ServiceT>>& service,
               const rmw_request_id_t& header, typename ServiceT::Response& response);

  std::int64_t declareWorkerThreads();
  double declareAttachDistance();
  /// Takes a new attach distance for the next attach.
  rcl_interfaces::msg::SetParametersResult onSetParameters(
      const std::vector<rclcpp::Parameter>& parameters);
  /// Returns once the answers given since the stop began may have been
  /// delivered: at once when there were none.
  void lingerForAnswers();

  NodeLog log_;
  std::unique_ptr<WorldReachNotice> world_reach_;
  std::mutex respond_mutex_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> answered_while_stopping_{0};
  std::unique_ptr<HoldsFeed> holds_feed_;
  OnSetParametersCallbackHandle::SharedPtr parameters_callback_;
  std::shared_ptr<rclcpp::Service<AttachModel>> attach_service_;
  std::shared_ptr<rclcpp::Service<DetachModel>> detach_service_;
  std::shared_ptr<rclcpp::Service<ListHolds>> list_holds_service_;
  // Last, so that it stops first, while the services can still answer.
  std::unique_ptr<SceneCore> core_;
  // Goes before the core it sets.
  rclcpp::Node::OnSetParametersCallbackHandle::SharedPtr parameters_hook_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__SIM_SCENE_NODE_HPP_

/*
 * Turns ROS parameters and service calls into work for a SceneCore. The constructor checks the
 * parameters, builds the core from them and only then creates the services, so a callback finds a
 * core to call. Attach and detach requests are handed to the core with a callback that later sends
 * the answer through respond, while a listing is filled in on the spot. Destruction stops the core
 * first, while the services and the mutex its answers use still exist.
 */
#include "sim_scene_node.hpp"

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gz/transport/NodeOptions.hh>

#include "service_qos.hpp"
#include "topic_check.hpp"

namespace sim_scene {

namespace {

// Enough for a cell of robots or a small fleet; each waits mostly on the
// world, not on a core.
constexpr int kDefaultWorkerThreads = 8;
constexpr int kMaxWorkerThreads = 256;

}  // namespace

SimSceneNode::SimSceneNode(const rclcpp::NodeOptions& options)
    : rclcpp::Node("sim_scene", options), log_(get_logger()) {
  const std::string world = declare_parameter<std::string>("world", "bag_sorting");
  const std::string robot_model = declare_parameter<std::string>("robot_model", "vemo");
  const auto workers = declare_parameter<int>("worker_threads", kDefaultWorkerThreads);

  // Default options, as WorldLink builds its own: the name is checked against the same partition
  // and namespace the requests will go out with.
  const gz::transport::NodeOptions transport;
  const std::string world_problem =
      worldNameProblem(world, transport.Partition(), transport.NameSpace());
  if (!world_problem.empty()) {
    throw std::invalid_argument("parameter 'world' cannot name a Gazebo world: " + world_problem);
  }
  // Checked while still signed: a -1 cast to size_t would become a huge thread count. 1 and 256
  // pass, 0 and 257 throw.
  if (workers < 1 || workers > kMaxWorkerThreads) {
    throw std::invalid_argument("parameter 'worker_threads' must be from 1 to " +
                                std::to_string(kMaxWorkerThreads) + ", not " +
                                std::to_string(workers));
  }
  core_ = std::make_unique<SceneCore>(world, robot_model, static_cast<std::size_t>(workers), log_);
  // The hook below is registered after this declaration and so is not called for the starting
  // value, which is handed over here.
  core_->setAttachDistance(declare_parameter<double>("attach_distance", 0.0));
  // Set on a running node, it holds from the next attach on.
  parameters_hook_ =
      add_on_set_parameters_callback([this](const std::vector<rclcpp::Parameter>& parameters) {
        for (const rclcpp::Parameter& parameter : parameters) {
          if (parameter.get_name() == "attach_distance") {
            // as_double throws on another type; the declaration above fixes this parameter as a
            // double, and rclcpp refuses to change a declared type unless dynamic typing is asked
            // for.
            core_->setAttachDistance(parameter.as_double());
          }
        }
        rcl_interfaces::msg::SetParametersResult result;
        result.successful = true;
        return result;
      });

  const ServiceQos qos = servingQos();
  // A callback that takes the header but no response makes rclcpp send nothing when it returns;
  // the answer goes out through send_response.
  attach_service_ = create_service<AttachModel>(
      "~/attach",
      [this](std::shared_ptr<rmw_request_id_t> header,
             std::shared_ptr<AttachModel::Request> request) {
        onAttach(std::move(header), std::move(request));
      },
      qos);
  detach_service_ = create_service<DetachModel>(
      "~/detach",
      [this](std::shared_ptr<rmw_request_id_t> header,
             std::shared_ptr<DetachModel::Request> request) {
        onDetach(std::move(header), std::move(request));
      },
      qos);
  // This form takes a response, which rclcpp sends as soon as the callback returns, so no header
  // is kept and respond is not involved.
  list_holds_service_ = create_service<ListHolds>(
      "~/list_holds",
      [this](std::shared_ptr<ListHolds::Request> request,
             std::shared_ptr<ListHolds::Response> response) { onListHolds(request, response); },
      qos);

  RCLCPP_INFO(get_logger(), "Ready for world '%s', default holder '%s' (services under %s/)",
              world.c_str(), robot_model.c_str(), get_name());
}

SimSceneNode::~SimSceneNode() {
  // The pending answer callbacks hold a bare `this`, so the core has to finish with them before
  // any member goes. No null check is needed: a constructor that throws never gets its destructor
  // run.
  core_->stop();
}

void SimSceneNode::onAttach(std::shared_ptr<rmw_request_id_t> header,
                            std::shared_ptr<AttachModel::Request> request) {
  AttachRequest attach{request->child_model, request->parent_model, request->parent_link,
                       request->hold_name};
  // The callback may run after this method has returned; its copy of the shared pointer keeps the
  // request id alive until then.
  core_->attach(std::move(attach), [this, header](const Answer& answer) {
    AttachModel::Response response;
    response.success = answer.success;
    response.message = answer.message;
    respond(attach_service_, *header, response);
  });
}

void SimSceneNode::onDetach(std::shared_ptr<rmw_request_id_t> header,
                            std::shared_ptr<DetachModel::Request> request) {
  DetachRequest detach{request->child_model, request->hold_name};
  core_->detach(std::move(detach), [this, header](const Answer& answer) {
    DetachModel::Response response;
    response.success = answer.success;
    response.message = answer.message;
    response.released = answer.released;
    respond(detach_service_, *header, response);
  });
}

void SimSceneNode::onListHolds(std::shared_ptr<ListHolds::Request> /*request*/,
                               std::shared_ptr<ListHolds::Response> response) {
  // With no holds the loop adds nothing, and the caller gets an empty list.
  for (const HoldInfo& info : core_->holds()) {
    velmor_helper_msgs::msg::Hold hold;
    hold.hold_name = info.hold_name;
    hold.child_model = info.child;
    hold.parent_model = info.parent_model;
    hold.parent_link = info.parent_link;
    hold.generation = info.generation;
    response->holds.push_back(hold);
  }
}

// Answers go out from the core's workers; one at a time, since a service's
// sending is not promised to be safe from several threads. A caller gone
// meanwhile is no reason to end the node.
template <typename ServiceT>
void SimSceneNode::respond(const std::shared_ptr<rclcpp::Service<ServiceT>>& service,
                           const rmw_request_id_t& header, typename ServiceT::Response& response) {
  // send_response takes the id by non-const reference, hence a copy of the const header.
  rmw_request_id_t request_id = header;
  try {
    // One mutex serves both attach and detach answers. It is released before the catch block runs,
    // so logging a failure does not hold up other answers.
    std::lock_guard<std::mutex> lock(respond_mutex_);
    service->send_response(request_id, response);
  } catch (const std::exception& error) {
    RCLCPP_ERROR(get_logger(), "Could not answer a %s request: %s", service->get_service_name(),
                 error.what());
  }
}

void SimSceneNode::NodeLog::info(const std::string& line) const {
  // The line is passed as an argument, not as the format: a '%' in a model name would otherwise be
  // read as a conversion.
  RCLCPP_INFO(logger_, "%s", line.c_str());
}

void SimSceneNode::NodeLog::warn(const std::string& line) const {
  RCLCPP_WARN(logger_, "%s", line.c_str());
}

void SimSceneNode::NodeLog::error(const std::string& line) const {
  RCLCPP_ERROR(logger_, "%s", line.c_str());
}

}  // namespace sim_scene

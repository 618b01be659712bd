#include "sim_scene_node.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gz/transport/NodeOptions.hh>

#include "service_qos.hpp"
#include "topic_check.hpp"

namespace sim_scene {

namespace {

// Enough for a cell of robots or a small fleet; each waits mostly on the
// world, not on a core.
constexpr int kDefaultWorkerThreads = 8;
constexpr int kMaxWorkerThreads = 256;

// The middleware sends an answer after send_response has returned, and
// rclcpp cannot tell when a service's answer was delivered (a publisher has
// wait_for_all_acked, a service nothing alike). A process that ends at once
// after a burst of answers can take some with it, so the node gives them
// this long; a stop that answered nothing ends at once.
constexpr std::chrono::seconds kAnswerLinger{1};

rcl_interfaces::msg::ParameterDescriptor described(const std::string& description, bool read_only) {
  rcl_interfaces::msg::ParameterDescriptor descriptor;
  descriptor.description = description;
  descriptor.read_only = read_only;
  return descriptor;
}

std::string notMetres(double metres) {
  return "parameter 'attach_distance' must be a distance in metres, not " + std::to_string(metres);
}

}  // namespace

SimSceneNode::SimSceneNode(const rclcpp::NodeOptions& options)
    : rclcpp::Node("sim_scene", options), log_(get_logger()) {
  const std::string world = declare_parameter<std::string>(
      "world", "bag_sorting",
      described("The Gazebo world whose /world/<world>/scene/info and "
                "/world/<world>/entity/system/add services the node calls; read once at start",
                true));
  const std::string robot_model = declare_parameter<std::string>(
      "robot_model", "vemo",
      described("The holder when an attach names no parent_model; read once at start", true));
  const auto workers = declareWorkerThreads();
  const double attach_distance = declareAttachDistance();

  const gz::transport::NodeOptions transport;
  const std::string world_problem =
      worldNameProblem(world, transport.Partition(), transport.NameSpace());
  if (!world_problem.empty()) {
    throw std::invalid_argument("parameter 'world' cannot name a Gazebo world: " + world_problem);
  }
  world_reach_ = std::make_unique<WorldReachNotice>(world, log_);

  // Before the core, which tells it of every change from its start on.
  holds_feed_ = std::make_unique<HoldsFeed>(
      create_publisher<HoldsFeed::Holds>("~/holds", rclcpp::QoS(1).reliable().transient_local()),
      get_logger());
  core_ = std::make_unique<SceneCore>(world, robot_model, static_cast<std::size_t>(workers), log_,
                                      [this] { holds_feed_->changed(); });
  core_->setAttachDistance(attach_distance);
  parameters_callback_ =
      add_on_set_parameters_callback([this](const std::vector<rclcpp::Parameter>& parameters) {
        return onSetParameters(parameters);
      });

  const ServiceQos qos = servingQos();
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
  list_holds_service_ = create_service<ListHolds>(
      "~/list_holds",
      [this](std::shared_ptr<ListHolds::Request> request,
             std::shared_ptr<ListHolds::Response> response) { onListHolds(request, response); },
      qos);
  // Last: nothing after it throws, so its thread never outlives the core.
  holds_feed_->start([this] { return core_->holds(); });

  RCLCPP_INFO(get_logger(), "Ready for world '%s', default holder '%s' (services under %s/)",
              world.c_str(), robot_model.c_str(), get_name());
}

SimSceneNode::~SimSceneNode() {
  stopping_ = true;
  core_->stop();
  holds_feed_->stop();
  lingerForAnswers();
}

std::int64_t SimSceneNode::declareWorkerThreads() {
  auto descriptor = described(
      "How many children's requests are carried out at once (1 to 256); read once at start", true);
  descriptor.integer_range.resize(1);
  descriptor.integer_range[0].from_value = 1;
  descriptor.integer_range[0].to_value = kMaxWorkerThreads;
  descriptor.integer_range[0].step = 1;
  try {
    return declare_parameter<std::int64_t>("worker_threads", kDefaultWorkerThreads, descriptor);
  } catch (const rclcpp::exceptions::InvalidParameterValueException&) {
    // rclcpp's refusal does not show the value; it is read once more,
    // without the range, only to name it (nothing was declared).
    descriptor.integer_range.clear();
    const auto given =
        declare_parameter<std::int64_t>("worker_threads", kDefaultWorkerThreads, descriptor);
    throw std::invalid_argument("parameter 'worker_threads' must be from 1 to " +
                                std::to_string(kMaxWorkerThreads) + ", not " +
                                std::to_string(given));
  }
}

double SimSceneNode::declareAttachDistance() {
  auto descriptor = described(
      "The farthest a child may be from the holder's link to be welded, in metres; "
      "0: no limit. Used from the next attach on",
      false);
  descriptor.floating_point_range.resize(1);
  descriptor.floating_point_range[0].from_value = 0.0;
  descriptor.floating_point_range[0].to_value = std::numeric_limits<double>::max();
  descriptor.floating_point_range[0].step = 0.0;
  const double metres = declare_parameter<double>("attach_distance", 0.0, descriptor);
  // NaN passes every range check, and would compare as no limit.
  if (std::isnan(metres)) {
    throw std::invalid_argument(notMetres(metres));
  }
  return metres;
}

// rclcpp has checked the range (and refused read-only parameters) before
// this runs, and sets the value once it returns: humble has no callback
// after the set.
rcl_interfaces::msg::SetParametersResult SimSceneNode::onSetParameters(
    const std::vector<rclcpp::Parameter>& parameters) {
  rcl_interfaces::msg::SetParametersResult result;
  result.successful = true;
  for (const rclcpp::Parameter& parameter : parameters) {
    if (parameter.get_name() == "attach_distance" && std::isnan(parameter.as_double())) {
      result.successful = false;
      result.reason = notMetres(parameter.as_double());
      return result;
    }
  }
  for (const rclcpp::Parameter& parameter : parameters) {
    if (parameter.get_name() == "attach_distance") {
      core_->setAttachDistance(parameter.as_double());
    }
  }
  return result;
}

void SimSceneNode::lingerForAnswers() {
  const std::size_t answered = answered_while_stopping_;
  if (answered == 0) {
    return;
  }
  RCLCPP_INFO(get_logger(),
              "Gave %zu answers while stopping; waiting %lld s for the middleware to deliver them",
              answered, static_cast<long long>(kAnswerLinger.count()));
  std::this_thread::sleep_for(kAnswerLinger);
}

void SimSceneNode::onAttach(std::shared_ptr<rmw_request_id_t> header,
                            std::shared_ptr<AttachModel::Request> request) {
  AttachRequest attach{request->child_model, request->parent_model, request->parent_link,
                       request->hold_name};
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
  response->holds = holdMessages(core_->holds());
}

// Answers go out from the core's workers; one at a time, since a service's
// sending is not promised to be safe from several threads. A caller gone
// meanwhile is no reason to end the node.
template <typename ServiceT>
void SimSceneNode::respond(const std::shared_ptr<rclcpp::Service<ServiceT>>& service,
                           const rmw_request_id_t& header, typename ServiceT::Response& response) {
  rmw_request_id_t request_id = header;
  try {
    std::lock_guard<std::mutex> lock(respond_mutex_);
    service->send_response(request_id, response);
    if (stopping_) {
      ++answered_while_stopping_;
    }
  } catch (const std::exception& error) {
    RCLCPP_ERROR(get_logger(), "Could not answer a %s request: %s", service->get_service_name(),
                 error.what());
  }
}

void SimSceneNode::NodeLog::info(const std::string& line) const {
  RCLCPP_INFO(logger_, "%s", line.c_str());
}

void SimSceneNode::NodeLog::warn(const std::string& line) const {
  RCLCPP_WARN(logger_, "%s", line.c_str());
}

void SimSceneNode::NodeLog::error(const std::string& line) const {
  RCLCPP_ERROR(logger_, "%s", line.c_str());
}

}  // namespace sim_scene

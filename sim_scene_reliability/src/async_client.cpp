#include "async_client.hpp"

#include <stdexcept>

namespace sim_scene_reliability {

AsyncClient::AsyncClient(const std::string& name, const std::string& service_prefix,
                         std::chrono::seconds timeout)
    : node_(std::make_shared<rclcpp::Node>(name)),
      attach_client_(node_->create_client<AttachModel>(service_prefix + "/attach")),
      detach_client_(node_->create_client<DetachModel>(service_prefix + "/detach")) {
  if (!attach_client_->wait_for_service(timeout) || !detach_client_->wait_for_service(timeout)) {
    throw std::runtime_error(name + ": the node's services did not come up");
  }
}

void AsyncClient::sendAttach(const AttachCall& call) {
  auto request = std::make_shared<AttachModel::Request>();
  request->child_model = call.child;
  request->parent_model = call.parent;
  request->parent_link = call.link;
  request->hold_name = call.hold;
  attach_ = attach_client_->async_send_request(request).future.share();
}

void AsyncClient::sendDetach(const DetachCall& call) {
  auto request = std::make_shared<DetachModel::Request>();
  request->child_model = call.child;
  request->hold_name = call.hold;
  detach_ = detach_client_->async_send_request(request).future.share();
}

std::optional<Answer> AsyncClient::takeAnswer() {
  const auto ready = [](const auto& future) {
    return future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  Answer answer;
  if (ready(attach_)) {
    answer.success = attach_.get()->success;
    answer.message = attach_.get()->message;
    attach_ = {};
    return answer;
  }
  if (ready(detach_)) {
    answer.success = detach_.get()->success;
    answer.message = detach_.get()->message;
    answer.released = detach_.get()->released;
    detach_ = {};
    return answer;
  }
  return std::nullopt;
}

}  // namespace sim_scene_reliability

/*
 * Sends blocking attach, detach and list requests to one target node. Construction makes a ROS
 * node and connects the attach and detach clients; each later call builds a fresh request and
 * passes it to callService with that same node and the matching client.
 */
#include "caller.hpp"

#include <sim_scene_testing/service_call.hpp>

namespace sim_scene_benchmarks {

std::shared_ptr<AttachModel::Request> attachRequest(const std::string& child,
                                                    const std::string& hold) {
  auto request = std::make_shared<AttachModel::Request>();
  request->child_model = child;
  request->hold_name = hold;
  return request;
}

std::shared_ptr<DetachModel::Request> detachRequest(const std::string& child,
                                                    const std::string& hold) {
  auto request = std::make_shared<DetachModel::Request>();
  request->child_model = child;
  request->hold_name = hold;
  return request;
}

// Members initialise in the order the class declares them, so target_ and node_ must stay declared
// before the clients built from them. The leading slash makes the service names absolute: target
// "sim_scene" gives "/sim_scene/attach".
Caller::Caller(const std::string& name, const std::string& target)
    : target_("/" + target),
      node_(std::make_shared<rclcpp::Node>(name)),
      attach_client_(connectClient<AttachModel>(node_, target_ + "/attach")),
      detach_client_(connectClient<DetachModel>(node_, target_ + "/detach")) {}

AttachModel::Response Caller::attach(const std::string& child, const std::string& hold) {
  return sim_scene_testing::callService<AttachModel>(node_, attach_client_,
                                                     attachRequest(child, hold));
}

DetachModel::Response Caller::detach(const std::string& child, const std::string& hold) {
  return sim_scene_testing::callService<DetachModel>(node_, detach_client_,
                                                     detachRequest(child, hold));
}

ListHolds::Response Caller::listHolds() {
  // The first call can also spend up to a minute connecting; if that throws, the pointer stays
  // null and the next call tries again.
  if (!list_holds_client_) {
    list_holds_client_ = connectClient<ListHolds>(node_, target_ + "/list_holds");
  }
  return sim_scene_testing::callService<ListHolds>(node_, list_holds_client_,
                                                   std::make_shared<ListHolds::Request>());
}

}  // namespace sim_scene_benchmarks

// One blocking call of a ROS 2 service, spinning `node` until the answer.
#ifndef SIM_SCENE_TESTING__SERVICE_CALL_HPP_
#define SIM_SCENE_TESTING__SERVICE_CALL_HPP_

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <rclcpp/rclcpp.hpp>

namespace sim_scene_testing {

/// Generous: the machines are shared and a first request waits for discovery.
constexpr std::chrono::seconds kCallTimeout{30};

/// The answer of `client` to `request`; throws std::runtime_error when none
/// comes within kCallTimeout.
template <typename ServiceT>
typename ServiceT::Response callService(const std::shared_ptr<rclcpp::Node>& node,
                                        const typename rclcpp::Client<ServiceT>::SharedPtr& client,
                                        std::shared_ptr<typename ServiceT::Request> request) {
  auto future = client->async_send_request(request);
  if (rclcpp::spin_until_future_complete(node, future, kCallTimeout) !=
      rclcpp::FutureReturnCode::SUCCESS) {
    throw std::runtime_error(std::string("no answer from ") + client->get_service_name());
  }
  return *future.get();
}

}  // namespace sim_scene_testing

#endif  // SIM_SCENE_TESTING__SERVICE_CALL_HPP_

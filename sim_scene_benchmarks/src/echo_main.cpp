// bench_echo: a node with the services of sim_scene, answering every call at
// once with success and nothing else. Runs until Ctrl-C or SIGTERM.
#include <cstdio>
#include <exception>
#include <memory>

#include <rclcpp/rclcpp.hpp>
#include <velmor_helper_msgs/srv/attach_model.hpp>
#include <velmor_helper_msgs/srv/detach_model.hpp>

namespace {

using velmor_helper_msgs::srv::AttachModel;
using velmor_helper_msgs::srv::DetachModel;

// Each handler ignores its request and sets one field, so a call here costs the service round trip
// and almost nothing more. The "~/" puts both names under the node's own name, giving
// /bench_echo/attach and /bench_echo/detach unless the node is renamed at launch.
class EchoNode : public rclcpp::Node {
public:
  EchoNode() : rclcpp::Node("bench_echo") {
    attach_service_ = create_service<AttachModel>(
        "~/attach",
        [](std::shared_ptr<AttachModel::Request>, std::shared_ptr<AttachModel::Response> response) {
          response->success = true;
        });
    detach_service_ = create_service<DetachModel>(
        "~/detach",
        [](std::shared_ptr<DetachModel::Request>, std::shared_ptr<DetachModel::Response> response) {
          response->success = true;
        });
    RCLCPP_INFO(get_logger(), "Ready for calls (services under %s/)", get_name());
  }

private:
  // Held for as long as the node lives: rclcpp itself keeps only weak references to a service, so
  // dropping either pointer would withdraw it.
  std::shared_ptr<rclcpp::Service<AttachModel>> attach_service_;
  std::shared_ptr<rclcpp::Service<DetachModel>> detach_service_;
};

}  // namespace

int main(int argc, char** argv) {
  std::shared_ptr<EchoNode> node;
  try {
    rclcpp::init(argc, argv);
    node = std::make_shared<EchoNode>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_echo: %s\n", error.what());
    rclcpp::shutdown();
    return 1;
  }
  rclcpp::spin(node);
  // Destroys the node and its services while the rclcpp context is still valid, hence before
  // shutdown.
  node.reset();
  rclcpp::shutdown();
  return 0;
}

// Runs one sim_scene node until ROS 2 shuts down (Ctrl-C, SIGTERM).
#include <cstdio>
#include <exception>
#include <memory>

#include <rclcpp/rclcpp.hpp>

#include "sim_scene_node.hpp"

int main(int argc, char** argv) {
  std::shared_ptr<sim_scene::SimSceneNode> node;
  try {
    rclcpp::init(argc, argv);
    node = std::make_shared<sim_scene::SimSceneNode>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sim_scene: %s\n", error.what());
    rclcpp::shutdown();
    return 1;
  }
  rclcpp::spin(node);
  node.reset();
  rclcpp::shutdown();
  return 0;
}

// Runs the tests of one binary inside an initialised ROS 2 context.
#include <gtest/gtest.h>

#include <rclcpp/rclcpp.hpp>

#include "sim_scene_testing/scene_fixture.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  sim_scene_testing::useOwnDiscoveryPorts();
  sim_scene_testing::useFreshPartition();
  rclcpp::init(argc, argv);
  const int status = RUN_ALL_TESTS();
  rclcpp::shutdown();
  return status;
}

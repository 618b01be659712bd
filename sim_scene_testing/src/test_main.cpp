// Runs the tests of one binary inside an initialised ROS 2 context.
#include <gtest/gtest.h>

#include <rclcpp/rclcpp.hpp>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  rclcpp::init(argc, argv);
  const int status = RUN_ALL_TESTS();
  rclcpp::shutdown();
  return status;
}

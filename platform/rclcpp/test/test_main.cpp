#include <gtest/gtest.h>
#include <libgen.h>

#include <string>

#include "child_process.hpp"
#include "rclcpp_standin/clean_exit.hpp"

int main(int argc, char** argv) {
  use_own_partition(basename(argv[0]));
  testing::InitGoogleTest(&argc, argv);
  rclcpp_standin::install_clean_exit();
  return RUN_ALL_TESTS();
}

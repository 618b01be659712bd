// Every test process talks in a partition of its own, so that test processes
// running side by side never see each other's worlds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "world_standin/discovery_ports.hpp"

int main(int argc, char** argv) {
  const std::string partition = "world_standin_test_" + std::to_string(getpid());
  setenv("IGN_PARTITION", partition.c_str(), 1);
  setenv("GZ_PARTITION", partition.c_str(), 1);
  setenv("IGN_IP", "127.0.0.1", 1);
  setenv("GZ_IP", "127.0.0.1", 1);
  world_standin::useOwnDiscoveryPorts();
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // Skips static destruction, which can crash while transport threads run.
  fflush(stdout);
  _exit(status);
}

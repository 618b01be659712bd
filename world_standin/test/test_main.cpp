// Every test process talks in a partition of its own, so that test processes
// running side by side never see each other's worlds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  const std::string partition = "world_standin_test_" + std::to_string(getpid());
  setenv("IGN_PARTITION", partition.c_str(), 1);
  setenv("GZ_PARTITION", partition.c_str(), 1);
  setenv("IGN_IP", "127.0.0.1", 1);
  setenv("GZ_IP", "127.0.0.1", 1);
  // Discovery ports of its own, so parallel tests do not flood each other's
  // discovery (lost announcements on a busy machine).
  const std::string message_port = std::to_string(29000 + (getpid() % 1000) * 2);
  const std::string service_port = std::to_string(29001 + (getpid() % 1000) * 2);
  setenv("IGN_DISCOVERY_MSG_PORT", message_port.c_str(), 1);
  setenv("IGN_DISCOVERY_SRV_PORT", service_port.c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // Skips static destruction, which can crash while transport threads run.
  fflush(stdout);
  _exit(status);
}

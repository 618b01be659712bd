// ROS_DOMAIN_ID decides which processes meet, whatever the simulator's partition is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/srv/probe.hpp>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace {

using namespace std::chrono_literals;
using rclcpp_test_msgs::srv::Probe;

// Restores ROS_DOMAIN_ID when it goes.
class DomainVariable {
public:
  DomainVariable() {
    const char* value = std::getenv("ROS_DOMAIN_ID");
    if (value != nullptr) saved_ = value;
  }
  ~DomainVariable() {
    if (saved_.empty()) {
      unsetenv("ROS_DOMAIN_ID");
    } else {
      setenv("ROS_DOMAIN_ID", saved_.c_str(), 1);
    }
  }
  DomainVariable(const DomainVariable&) = delete;
  DomainVariable& operator=(const DomainVariable&) = delete;

private:
  std::string saved_;
};

TEST(Domains, InitRefusesWhatIsNotADomainId) {
  DomainVariable restore;
  const char* argv[] = {"test_domains"};
  for (const char* bad : {"abc", "-1", "+3", " 3", "3 ", "0x10", "1.5", "233", "99999999999"}) {
    setenv("ROS_DOMAIN_ID", bad, 1);
    try {
      rclcpp::init(1, argv);
      rclcpp::shutdown();
      ADD_FAILURE() << "init accepted ROS_DOMAIN_ID '" << bad << "'";
    } catch (const rclcpp::exceptions::RCLError& ex) {
      EXPECT_NE(std::string(ex.what()).find("ROS_DOMAIN_ID is '" + std::string(bad) + "'"),
                std::string::npos)
          << ex.what();
    }
    EXPECT_FALSE(rclcpp::ok());
  }
  for (const char* good : {"", "0", "232", "007"}) {
    setenv("ROS_DOMAIN_ID", good, 1);
    EXPECT_NO_THROW(rclcpp::init(1, argv)) << "'" << good << "'";
    rclcpp::shutdown();
  }
  unsetenv("ROS_DOMAIN_ID");
  EXPECT_NO_THROW(rclcpp::init(1, argv));
  rclcpp::shutdown();

  setenv("ROS_DOMAIN_ID", "abc", 1);
  const auto cli = run_to_end({ROS2_STANDIN, "service", "list", "--spin-time", "0"});
  EXPECT_EQ(cli.status, 1);
  EXPECT_NE(cli.err.find("ROS_DOMAIN_ID is 'abc'"), std::string::npos) << cli.err;
}

struct Placement {
  const char* what;
  bool same_domain;
  bool same_partition;
};

// A server placed in a domain and a partition, seen or not by a node and by the command line
// client of this test's domain and partition. Domains above 100 are ones the test runner never
// hands out.
TEST(Domains, OnlyTheDomainDecidesWhoMeets) {
  const std::string domain = std::getenv("ROS_DOMAIN_ID") ? std::getenv("ROS_DOMAIN_ID") : "0";
  const std::string partition = std::getenv("IGN_PARTITION");
  const char* argv[] = {"test_domains"};
  rclcpp::init(1, argv);
  auto node = std::make_shared<rclcpp::Node>("domain_client");
  const std::vector<Placement> placements = {
      {"same domain, other partition", true, false},
      {"other domain, same partition", false, true},
      {"same domain and partition", true, true},
  };
  for (const auto& place : placements) {
    const std::string server_domain = place.same_domain ? domain : "201";
    const std::string server_partition = place.same_partition ? partition : partition + "_other";
    ChildProcess server({"/usr/bin/env", "ROS_DOMAIN_ID=" + server_domain,
                         "IGN_PARTITION=" + server_partition, "GZ_PARTITION=" + server_partition,
                         PROBE_SERVER});
    auto client = node->create_client<Probe>("/probe_server/echo");
    EXPECT_EQ(client->wait_for_service(place.same_domain ? 10s : 3s), place.same_domain)
        << place.what << "\n"
        << server.err();

    const auto cli = run_to_end({ROS2_STANDIN, "service", "call", "/probe_server/echo",
                                 "rclcpp_test_msgs/srv/Probe", "{text: hi}", "--timeout", "3"});
    EXPECT_EQ(cli.status, place.same_domain ? 0 : 1) << place.what << "\n" << cli.err;
    // The command line client in the server's domain finds it from any partition.
    const auto there = run_to_end(
        {"/usr/bin/env", "ROS_DOMAIN_ID=" + server_domain, "IGN_PARTITION=" + partition + "_cli",
         "GZ_PARTITION=" + partition + "_cli", ROS2_STANDIN, "service", "call",
         "/probe_server/echo", "rclcpp_test_msgs/srv/Probe", "{text: hi}", "--timeout", "10"});
    EXPECT_EQ(there.status, 0) << place.what << "\n" << there.err;

    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(10s), 0) << server.err();
  }
  rclcpp::shutdown();
}

}  // namespace

// How processes built on the stand-in end: by signal with status 0, by a failed start with
// status 1 and the reason, and never by a crash on the way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/srv/probe.hpp>
#include <string>

#include "child_process.hpp"

namespace {

using namespace std::chrono_literals;
using rclcpp_test_msgs::srv::Probe;

class ProcessExit : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const char* argv[] = {"test_process_exit"};
    rclcpp::init(1, argv);
  }
  static void TearDownTestSuite() { rclcpp::shutdown(); }

  // Starts a probe server and waits until its service is there.
  std::unique_ptr<ChildProcess> start_server(const std::vector<std::string>& ros_args = {},
                                             const std::string& service = "/probe_server/echo") {
    std::vector<std::string> argv = {PROBE_SERVER, "--ros-args"};
    argv.insert(argv.end(), ros_args.begin(), ros_args.end());
    auto server = std::make_unique<ChildProcess>(argv);
    auto node = std::make_shared<rclcpp::Node>("watcher");
    auto client = node->create_client<Probe>(service);
    EXPECT_TRUE(client->wait_for_service(10s)) << server->err();
    return server;
  }
};

TEST_F(ProcessExit, TerminationSignalsEndSpinWithStatusZero) {
  constexpr int kRuns = 10;
  int clean = 0;
  for (int i = 0; i < kRuns; ++i) {
    // A namespace per run: the previous run's service may still be listed by
    // discovery, and a signal sent before this server has set up its handlers
    // would kill it.
    const std::string ns = "/run" + std::to_string(i);
    auto server = start_server({"-r", "__ns:=" + ns}, ns + "/probe_server/echo");
    server->signal(i % 2 == 0 ? SIGTERM : SIGINT);
    const int status = server->wait(10s);
    EXPECT_EQ(status, 0) << "run " << i << ": " << server->err();
    clean += status == 0;
  }
  EXPECT_EQ(clean, kRuns);
}

TEST_F(ProcessExit, FailedConstructionEndsWithTheReason) {
  for (int i = 0; i < 3; ++i) {
    auto result = run_to_end({PROBE_SERVER, "--ros-args", "-p", "greeting:=42"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "parameter 'greeting' has invalid type: Wrong parameter type, parameter {greeting} "
              "is of type {string}, setting it to {integer} is not allowed.\n");
  }
  auto unknown = run_to_end({PROBE_SERVER, "--ros-args", "--bogus"});
  EXPECT_NE(unknown.status, 0);
  EXPECT_NE(unknown.err.find("'--bogus'"), std::string::npos) << unknown.err;
}

TEST_F(ProcessExit, LogOutputFollowsFormatAndLevel) {
  setenv("RCUTILS_CONSOLE_OUTPUT_FORMAT", "{severity}|{name}|{message}", 1);
  auto server = start_server({"-r", "__ns:=/cell1"}, "/cell1/probe_server/echo");
  server->signal(SIGTERM);
  EXPECT_EQ(server->wait(10s), 0);
  EXPECT_NE(server->err().find("INFO|cell1.probe_server|Serving /cell1/probe_server/echo\n"),
            std::string::npos)
      << server->err();

  auto quiet =
      start_server({"-r", "__ns:=/quiet", "--log-level", "warn"}, "/quiet/probe_server/echo");
  quiet->signal(SIGTERM);
  EXPECT_EQ(quiet->wait(10s), 0);
  EXPECT_EQ(quiet->err().find("Serving"), std::string::npos) << quiet->err();
  unsetenv("RCUTILS_CONSOLE_OUTPUT_FORMAT");
}

}  // namespace

// A server that ends while it handles a request: stopped, its answer still reaches the caller;
// killed, or killed and started again, the caller's future fails instead of staying pending.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/srv/probe.hpp>
#include <string>

#include "child_process.hpp"

namespace {

using namespace std::chrono_literals;
using rclcpp_test_msgs::srv::Probe;

const char* const kEcho = "/ending/probe_server/echo";

enum class Ending { kStopped, kKilled, kKilledAndRestarted };

struct EndingCase {
  std::string name;
  Ending ending;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name;
}

class ServerEnds : public ::testing::TestWithParam<EndingCase> {
protected:
  static void SetUpTestSuite() {
    const char* argv[] = {"test_server_ends"};
    rclcpp::init(1, argv);
  }
  static void TearDownTestSuite() { rclcpp::shutdown(); }

  static std::unique_ptr<ChildProcess> start_server() {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{PROBE_SERVER, "--ros-args", "-r", "__ns:=/ending"});
  }

  // Sends a request whose handler takes 1.5 s, and returns once the server has it.
  rclcpp::Client<Probe>::SharedFuture call_slow_handler(
      const rclcpp::Node::SharedPtr& node, const rclcpp::Client<Probe>::SharedPtr& client) {
    auto request = std::make_shared<Probe::Request>();
    request->text = "sleep:1500";
    auto future = client->async_send_request(request).share();
    EXPECT_EQ(rclcpp::spin_until_future_complete(node, future, 300ms),
              rclcpp::FutureReturnCode::TIMEOUT);
    return future;
  }
};

TEST_P(ServerEnds, TheCallerGetsTheAnswerOrAFailure) {
  const EndingCase& c = GetParam();
  auto server = start_server();
  auto node = std::make_shared<rclcpp::Node>("ending_client");
  auto client = node->create_client<Probe>(kEcho);
  ASSERT_TRUE(client->wait_for_service(10s)) << server->err();
  auto future = call_slow_handler(node, client);

  std::unique_ptr<ChildProcess> restarted;  // offers the service again, without the request
  if (c.ending == Ending::kStopped) {
    server->signal(SIGTERM);
  } else {
    server->signal(SIGKILL);
    EXPECT_EQ(server->wait(10s), 128 + SIGKILL);
    if (c.ending == Ending::kKilledAndRestarted) restarted = start_server();
  }
  ASSERT_EQ(rclcpp::spin_until_future_complete(node, future, 10s),
            rclcpp::FutureReturnCode::SUCCESS);
  if (c.ending == Ending::kStopped) {
    EXPECT_EQ(future.get()->text, "sleep:1500");
    EXPECT_EQ(server->wait(10s), 0) << server->err();
    return;
  }
  try {
    future.get();
    ADD_FAILURE() << "answered";
  } catch (const rclcpp::exceptions::RCLError& ex) {
    const std::string what = ex.what();
    EXPECT_TRUE(what.find("went away before answering") != std::string::npos ||
                what.find("lost the request") != std::string::npos)
        << what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerEnds,
    ::testing::Values(EndingCase{"Stopped", Ending::kStopped},
                      EndingCase{"Killed", Ending::kKilled},
                      EndingCase{"KilledAndRestarted", Ending::kKilledAndRestarted}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

}  // namespace

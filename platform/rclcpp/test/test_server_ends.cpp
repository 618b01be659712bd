// A server that ends while it handles a request: stopped, its answer still reaches the caller;
// killed, or killed and started again, the caller's future fails instead of staying pending. A
// call made while a killed server's offer is still known reaches the server in its place.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/srv/probe.hpp>
#include <string>
#include <thread>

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

class Servers : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const char* argv[] = {"test_server_ends"};
    rclcpp::init(1, argv);
  }
  static void TearDownTestSuite() { rclcpp::shutdown(); }

  static std::unique_ptr<ChildProcess> start_server(const std::string& ns = "/ending",
                                                    const std::string& greeting = "hello") {
    return std::make_unique<ChildProcess>(std::vector<std::string>{
        PROBE_SERVER, "--ros-args", "-r", "__ns:=" + ns, "-p", "greeting:=" + greeting});
  }
};

class ServerEnds : public Servers, public ::testing::WithParamInterface<EndingCase> {
protected:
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

// The transport keeps a killed process's offer for its silence interval (3 s) and may send a
// call to it; DDS would give the call to every server, and the one that lives answers. A
// namespace of its own keeps that offer away from the other tests.
TEST_F(Servers, ACallWhileAKilledServersOfferLingersIsAnsweredByTheOneInItsPlace) {
  auto first = start_server("/replaced", "first");
  auto node = std::make_shared<rclcpp::Node>("replaced_client");
  auto client = node->create_client<Probe>("/replaced/probe_server/echo");
  ASSERT_TRUE(client->wait_for_service(10s)) << first->err();
  first->signal(SIGKILL);
  EXPECT_EQ(first->wait(10s), 128 + SIGKILL);
  auto second = start_server("/replaced", "second");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (second->err().find("Serving") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  // Its offer reaches this process within moments of its start.
  std::this_thread::sleep_for(200ms);

  for (int call = 0; call < 3; ++call) {
    auto request = std::make_shared<Probe::Request>();
    request->text = "who";
    auto future = client->async_send_request(request).share();
    ASSERT_EQ(rclcpp::spin_until_future_complete(node, future, 15s),
              rclcpp::FutureReturnCode::SUCCESS)
        << "call " << call;
    EXPECT_EQ(future.get()->text, "who|second");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerEnds,
    ::testing::Values(EndingCase{"Stopped", Ending::kStopped},
                      EndingCase{"Killed", Ending::kKilled},
                      EndingCase{"KilledAndRestarted", Ending::kKilledAndRestarted}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

}  // namespace

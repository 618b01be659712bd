// A service keeps only its depth of the requests its executor has not taken yet, and a client
// only its depth of the answers, the oldest pushed out by the newest, as DDS keeps a KEEP_LAST
// history: a burst beyond a depth loses calls, one within it none. Server and client share this
// process, where the transport hands a request or an answer over before the call that sent it
// returns, so every burst has fully arrived before either node is spun: no timing decides.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <numeric>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/srv/probe.hpp>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rclcpp_test_msgs::srv::Probe;

// Depth 0 in a case: rclcpp's default for services; kAll: KEEP_ALL.
constexpr size_t kAll = std::numeric_limits<size_t>::max();

struct DepthCase {
  const char* name;
  size_t service_depth;
  size_t client_depth;
  int burst;
  // The numbers from these on reach the handler, and from these on get their answer.
  int first_handled;
  int first_answered;
};

rclcpp::QoS profile(size_t depth) {
  if (depth == kAll) return rclcpp::ServicesQoS().keep_all();
  return depth == 0 ? rclcpp::ServicesQoS() : rclcpp::ServicesQoS().keep_last(depth);
}

std::vector<int64_t> from_to(int first, int end) {
  std::vector<int64_t> numbers(static_cast<size_t>(end - first));
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

class ServiceDepth : public ::testing::TestWithParam<DepthCase> {
protected:
  static void SetUpTestSuite() {
    const char* argv[] = {"test_service_depth"};
    rclcpp::init(1, argv);
  }
  static void TearDownTestSuite() { rclcpp::shutdown(); }
};

TEST_P(ServiceDepth, ABurstKeepsTheLastDepthOfRequestsAndOfAnswers) {
  const DepthCase& c = GetParam();
  auto server = std::make_shared<rclcpp::Node>("depth_server");
  std::vector<int64_t> handled;
  auto service = server->create_service<Probe>(
      "~/echo",
      [&handled](std::shared_ptr<Probe::Request> request,
                 std::shared_ptr<Probe::Response> response) {
        handled.push_back(request->number);
        response->number = request->number;
      },
      profile(c.service_depth));
  auto caller = std::make_shared<rclcpp::Node>("depth_caller");
  auto client = caller->create_client<Probe>("/depth_server/echo", profile(c.client_depth));
  ASSERT_TRUE(client->wait_for_service(10s));

  std::vector<rclcpp::Client<Probe>::SharedFuture> futures;
  for (int i = 0; i < c.burst; ++i) {
    auto request = std::make_shared<Probe::Request>();
    request->number = i;
    futures.push_back(client->async_send_request(request).future.share());
  }
  // Answers go out as the server's executor handles each request, and wait for the caller's.
  rclcpp::spin_some(server);
  EXPECT_EQ(handled, from_to(c.first_handled, c.burst));
  rclcpp::spin_some(caller);

  std::vector<int64_t> answered;
  for (const auto& future : futures) {
    if (future.wait_for(0s) == std::future_status::ready) answered.push_back(future.get()->number);
  }
  EXPECT_EQ(answered, from_to(c.first_answered, c.burst));
  // The lost calls neither failed nor completed: they wait, as rclcpp's would.
  EXPECT_EQ(client->prune_pending_requests(), static_cast<size_t>(c.first_answered));
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, ServiceDepth,
    ::testing::Values(DepthCase{"WithinBothDepths", 8, 8, 8, 0, 0},
                      DepthCase{"BeyondTheServicesDepth", 4, 16, 10, 6, 6},
                      DepthCase{"BeyondTheClientsDepth", 16, 3, 10, 0, 7},
                      DepthCase{"BeyondTheDefaultOfTen", 0, 0, 25, 15, 15},
                      DepthCase{"AThousandWithinAThousand", 1024, 1024, 1024, 0, 0},
                      DepthCase{"KeepingAll", kAll, kAll, 3000, 0, 0}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

}  // namespace

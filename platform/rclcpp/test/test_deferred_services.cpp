// Services that answer after their callback returned, from threads of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <numeric>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/srv/probe.hpp>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"

namespace {

using namespace std::chrono_literals;
using rclcpp_test_msgs::srv::Probe;
using Clock = std::chrono::steady_clock;

const char* const kDeferred = "/cell2/probe_server/deferred";

Probe::Request::SharedPtr probe(const std::string& text, int64_t number) {
  auto request = std::make_shared<Probe::Request>();
  request->text = text;
  request->number = number;
  return request;
}

class Deferred : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const char* argv[] = {"test_deferred_services"};
    rclcpp::init(1, argv);
  }
  static void TearDownTestSuite() { rclcpp::shutdown(); }

  void SetUp() override {
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{PROBE_SERVER, "--ros-args", "-r", "__ns:=/cell2"});
    node_ = std::make_shared<rclcpp::Node>("deferred_client");
    // Deep enough for the hundred answers that come at once.
    client_ = node_->create_client<Probe>(kDeferred, rclcpp::ServicesQoS().keep_last(128));
    ASSERT_TRUE(client_->wait_for_service(10s)) << server_->err();
  }

  void TearDown() override {
    if (!server_) return;
    server_->signal(SIGTERM);
    EXPECT_EQ(server_->wait(10s), 0) << server_->err();
  }

  // Sends every request at once; returns the numbers of the answers in the order they came,
  // each checked against its request.
  std::vector<int64_t> call_all(const std::vector<Probe::Request::SharedPtr>& requests) {
    std::vector<int64_t> order;
    for (const auto& request : requests) {
      client_->async_send_request(request,
                                  [&order, request](rclcpp::Client<Probe>::SharedFuture future) {
                                    auto response = future.get();
                                    EXPECT_EQ(response->text, request->text);
                                    EXPECT_EQ(response->number, 2 * request->number);
                                    order.push_back(request->number);
                                  });
    }
    rclcpp::executors::SingleThreadedExecutor executor;
    executor.add_node(node_);
    const auto deadline = Clock::now() + 30s;
    while (order.size() < requests.size() && Clock::now() < deadline) executor.spin_once(10ms);
    executor.remove_node(node_);
    return order;
  }

  std::unique_ptr<ChildProcess> server_;
  rclcpp::Node::SharedPtr node_;
  rclcpp::Client<Probe>::SharedPtr client_;
};

// The callback returned at once each time; threads answer later, the last request first.
TEST_F(Deferred, AnswersFromOtherThreadsArriveInTheOrderGiven) {
  const auto order = call_all({probe("later:900", 1), probe("later:450", 2), probe("later:0", 3)});
  EXPECT_EQ(order, (std::vector<int64_t>{3, 2, 1}));
}

// The server answers none before it holds all of them: every request was taken off the
// service while the others waited, and the answers come from four threads at once.
TEST_F(Deferred, HundredConcurrentCallsAreAllHeldAndAllAnswered) {
  constexpr int kCalls = 100;
  std::vector<Probe::Request::SharedPtr> requests;
  for (int i = 0; i < kCalls; ++i) requests.push_back(probe("hold:100", i));
  auto order = call_all(requests);
  std::sort(order.begin(), order.end());
  std::vector<int64_t> every(kCalls);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(order, every);
}

// Requests never answered keep neither side from ending: the server exits at once, and each
// caller learns promptly that the server went away (not one check timeout after another).
TEST_F(Deferred, UnansweredRequestsDoNotHoldUpEitherSide) {
  std::vector<rclcpp::Client<Probe>::FutureAndRequestId> futures;
  for (int i = 0; i < 20; ++i) futures.push_back(client_->async_send_request(probe("never", i)));
  EXPECT_EQ(rclcpp::spin_until_future_complete(node_, futures.back(), 1s),
            rclcpp::FutureReturnCode::TIMEOUT);
  server_->signal(SIGTERM);
  const auto stopping = Clock::now();
  EXPECT_EQ(server_->wait(10s), 0) << server_->err();
  EXPECT_LT(Clock::now() - stopping, 3s);
  server_.reset();
  for (auto& future : futures) {
    EXPECT_EQ(rclcpp::spin_until_future_complete(node_, future, 10s),
              rclcpp::FutureReturnCode::SUCCESS);
    EXPECT_THROW(future.get(), rclcpp::exceptions::RCLError);
  }
  EXPECT_LT(Clock::now() - stopping, 10s);
}

// A service of this process, called by the command line client of another.
class DeferredHere : public Deferred {
protected:
  void SetUp() override {
    node_ = std::make_shared<rclcpp::Node>("deferred_here");
    service_ = node_->create_service<Probe>(
        "~/hold", [this](std::shared_ptr<rmw_request_id_t> id, Probe::Request::SharedPtr) {
          std::lock_guard<std::mutex> lock(mutex_);
          held_ = id;
        });
  }
  void TearDown() override {}

  ChildProcess call_from_outside() {
    return ChildProcess({ROS2_STANDIN, "service", "call", "/deferred_here/hold",
                         "rclcpp_test_msgs/srv/Probe", "{text: outside}", "--timeout", "10"});
  }

  // Spins until the callback has held a request.
  std::shared_ptr<rmw_request_id_t> wait_for_request() {
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
      rclcpp::spin_some(node_);
      std::lock_guard<std::mutex> lock(mutex_);
      if (held_) return held_;
      std::this_thread::sleep_for(5ms);
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::shared_ptr<rmw_request_id_t> held_;
  rclcpp::Service<Probe>::SharedPtr service_;
};

// The service outlives its node in the thread that answers, as in rclcpp; a second answer to
// the same request is dropped.
TEST_F(DeferredHere, AnswerAfterTheNodeIsGoneArrivesAndASecondIsDropped) {
  auto caller = call_from_outside();
  auto id = wait_for_request();
  ASSERT_TRUE(id) << caller.err();
  node_.reset();
  std::thread answering([service = service_, id] {
    Probe::Response response;
    response.text = "late";
    service->send_response(*id, response);
    service->send_response(*id, response);
  });
  answering.join();
  EXPECT_EQ(caller.wait(15s), 0) << caller.err();
  EXPECT_NE(caller.out().find("text: \"late\""), std::string::npos) << caller.out();
}

// The service went away with the request unanswered: the caller is told so at once, and an
// answerer that kept only a weak pointer has nothing to send through.
TEST_F(DeferredHere, ServiceGoneUnansweredFailsTheCaller) {
  auto caller = call_from_outside();
  ASSERT_TRUE(wait_for_request()) << caller.err();
  std::weak_ptr<rclcpp::Service<Probe>> weak = service_;
  service_.reset();
  node_.reset();
  EXPECT_TRUE(weak.expired());
  const auto gone = Clock::now();
  EXPECT_EQ(caller.wait(15s), 1) << caller.out();
  EXPECT_LT(Clock::now() - gone, 8s);
}

}  // namespace

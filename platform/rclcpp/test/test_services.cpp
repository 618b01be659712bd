// Service calls between processes through the stand-in, and the command line client.
#include <gtest/gtest.h>
#include <ignition/msgs/stringmsg.pb.h>

#include <atomic>
#include <chrono>
#include <ignition/transport/Node.hh>
#include <memory>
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

const char* const kEcho = "/cell1/probe_server/echo";

// One probe server in /cell1 for all tests, and a client node in this process.
class Services : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const char* argv[] = {"test_services"};
    rclcpp::init(1, argv);
    server_ = new ChildProcess({PROBE_SERVER, "--ros-args", "-r", "__ns:=/cell1"});
  }
  static void TearDownTestSuite() {
    server_->signal(SIGTERM);
    EXPECT_EQ(server_->wait(10s), 0) << server_->err();
    delete server_;
    rclcpp::shutdown();
  }

  void SetUp() override {
    node_ = std::make_shared<rclcpp::Node>("probe_client");
    // Deep enough for the answers of every call a test has in flight.
    client_ = node_->create_client<Probe>(kEcho, rclcpp::ServicesQoS().keep_last(64));
    ASSERT_TRUE(client_->wait_for_service(10s)) << server_->err();
  }

  Probe::Response::SharedPtr call(const Probe::Request::SharedPtr& request,
                                  std::chrono::seconds timeout = 10s) {
    auto future = client_->async_send_request(request);
    EXPECT_EQ(rclcpp::spin_until_future_complete(node_, future, timeout),
              rclcpp::FutureReturnCode::SUCCESS);
    return future.get();
  }

  Finished cli(std::vector<std::string> args) {
    args.insert(args.begin(), ROS2_STANDIN);
    return run_to_end(args);
  }

  static ChildProcess* server_;
  rclcpp::Node::SharedPtr node_;
  rclcpp::Client<Probe>::SharedPtr client_;
};

ChildProcess* Services::server_ = nullptr;

TEST_F(Services, EveryFieldKindCrossesProcesses) {
  auto request = std::make_shared<Probe::Request>();
  request->text = "quote \" backslash \\ nul-free \xc3\xa9";
  request->flag = true;
  request->number = -(int64_t(1) << 40);
  request->ratio = 3.25;
  request->words = {"", "two words", "three"};
  request->item.label = "inner";
  request->item.counts = {1, -2, 2147483647};
  request->items.resize(2);
  request->items[1].label = "second";
  request->flags = {true, false, true};
  request->small = 255;

  auto response = call(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->text, request->text + "|hello");
  EXPECT_FALSE(response->flag);
  EXPECT_EQ(response->number, request->number * 2);
  EXPECT_DOUBLE_EQ(response->ratio, 1.625);
  EXPECT_EQ(response->words, (std::vector<std::string>{"three", "two words", ""}));
  ASSERT_EQ(response->items.size(), 3u);
  EXPECT_EQ(response->items[1].label, "second");
  EXPECT_EQ(response->items[2], request->item);

  auto empty = call(std::make_shared<Probe::Request>());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "|hello");
  EXPECT_TRUE(empty->words.empty());
  EXPECT_EQ(empty->items.size(), 1u);
}

// The server's transport thread must stay free while a handler waits for the transport.
TEST_F(Services, HandlerCanWaitForTheTransportItself) {
  ignition::transport::Node simulator;
  std::function<bool(const ignition::msgs::StringMsg&, ignition::msgs::StringMsg&)> answer =
      [](const ignition::msgs::StringMsg&, ignition::msgs::StringMsg& reply) {
        reply.set_data("pong");
        return true;
      };
  ASSERT_TRUE(simulator.Advertise("/probe_sim/ping", answer));
  auto request = std::make_shared<Probe::Request>();
  request->text = "transport:/probe_sim/ping";
  auto response = call(request);
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->flag);
  EXPECT_EQ(response->text, "pong");
}

// A server's transport thread held up for longer than a submission is waited for, as on a busy
// machine: the request is taken and answered once it is free, as DDS would deliver it.
TEST_F(Services, ServerWhoseTransportIsHeldUpStillTakesTheRequest) {
  ignition::transport::Node simulator;
  const std::string stall = "/probe_stall/cell1/probe_server";
  std::vector<ignition::transport::ServicePublisher> servers;
  const auto deadline = Clock::now() + 10s;
  while (!(simulator.ServiceInfo(stall, servers) && !servers.empty()) && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(servers.empty());
  ignition::msgs::StringMsg hold;
  hold.set_data("5000");
  std::function<void(const ignition::msgs::StringMsg&, const bool)> ignore =
      [](const ignition::msgs::StringMsg&, const bool) {};
  ASSERT_TRUE(simulator.Request(stall, hold, ignore));
  // The hold starts once the server's transport has the request.
  std::this_thread::sleep_for(500ms);
  auto request = std::make_shared<Probe::Request>();
  request->text = "held up";
  auto response = call(request, 30s);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->text, "held up|hello");
}

TEST_F(Services, HandlersRunOneAtATimeAndConcurrentCallersAreAllAnswered) {
  constexpr int kCallers = 4;
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  const auto start = Clock::now();
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&answered, i] {
      auto node = std::make_shared<rclcpp::Node>("caller_" + std::to_string(i));
      auto client = node->create_client<Probe>(kEcho);
      if (!client->wait_for_service(10s)) return;
      auto request = std::make_shared<Probe::Request>();
      request->text = "sleep:150";
      request->number = i;
      auto future = client->async_send_request(request);
      if (rclcpp::spin_until_future_complete(node, future, 20s) ==
              rclcpp::FutureReturnCode::SUCCESS &&
          future.get()->number == 2 * i) {
        ++answered;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered, kCallers);
  // Served one after the other on the server's executor.
  EXPECT_GE(Clock::now() - start, kCallers * 150ms);
}

// Answers pushed by the server and answers fetched when checking on a slow call complete each
// request exactly once, whatever the order.
TEST_F(Services, ManyRequestsInFlightFromOneClientAreEachAnsweredOnce) {
  constexpr int kCalls = 40;
  std::vector<rclcpp::Client<Probe>::SharedFuture> futures;
  std::vector<int> completions(kCalls, 0);
  for (int i = 0; i < kCalls; ++i) {
    auto request = std::make_shared<Probe::Request>();
    request->number = i;
    // Every fourth one outlives the client's check interval.
    if (i % 4 == 0) request->text = "sleep:120";
    futures.push_back(client_->async_send_request(
        request, [&completions, i](rclcpp::Client<Probe>::SharedFuture) { ++completions[i]; }));
  }
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node_);
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_EQ(executor.spin_until_future_complete(futures[i], 20s),
              rclcpp::FutureReturnCode::SUCCESS)
        << i;
    EXPECT_EQ(futures[i].get()->number, 2 * i);
  }
  executor.spin_some();
  EXPECT_EQ(completions, std::vector<int>(kCalls, 1));
}

TEST_F(Services, RemovedRequestsAreNeverAnswered) {
  auto slow = std::make_shared<Probe::Request>();
  slow->text = "sleep:200";
  bool called_back = false;
  auto removed = client_->async_send_request(
      slow, [&](rclcpp::Client<Probe>::SharedFuture) { called_back = true; });
  auto kept = client_->async_send_request(std::make_shared<Probe::Request>());
  EXPECT_TRUE(client_->remove_pending_request(removed.request_id));
  EXPECT_FALSE(client_->remove_pending_request(removed.request_id));
  // The server answers in order: the removed request's answer has come and gone by now.
  ASSERT_EQ(rclcpp::spin_until_future_complete(node_, kept, 10s),
            rclcpp::FutureReturnCode::SUCCESS);
  rclcpp::spin_some(node_);
  EXPECT_FALSE(called_back);
  EXPECT_THROW(removed.get(), std::future_error);
  EXPECT_EQ(client_->prune_pending_requests(), 0u);
}

TEST_F(Services, SequentialCallsStayFast) {
  auto request = std::make_shared<Probe::Request>();
  call(request);  // the first call may still pay for discovery
  constexpr int kCalls = 200;
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(call(request));
  }
  const auto mean = (Clock::now() - start) / kCalls;
  std::cout << "mean round trip: "
            << std::chrono::duration_cast<std::chrono::microseconds>(mean).count() << " us\n";
  EXPECT_LT(mean, 20ms);
}

TEST_F(Services, AbsentServiceFailsInsteadOfHanging) {
  auto client = node_->create_client<Probe>("/nobody/offers/this");
  const auto start = Clock::now();
  EXPECT_FALSE(client->wait_for_service(300ms));
  EXPECT_FALSE(client->service_is_ready());
  auto future = client->async_send_request(std::make_shared<Probe::Request>());
  EXPECT_EQ(rclcpp::spin_until_future_complete(node_, future, 500ms),
            rclcpp::FutureReturnCode::TIMEOUT);
  // Without a timeout of its own the caller still learns that nobody answers.
  EXPECT_EQ(rclcpp::spin_until_future_complete(node_, future, 10s),
            rclcpp::FutureReturnCode::SUCCESS);
  EXPECT_THROW(future.get(), rclcpp::exceptions::RCLError);
  EXPECT_LT(Clock::now() - start, 8s);
}

TEST_F(Services, LateAnswerMissesTheCallersTimeout) {
  auto request = std::make_shared<Probe::Request>();
  request->text = "sleep:1500";
  auto future = client_->async_send_request(request);
  EXPECT_EQ(rclcpp::spin_until_future_complete(node_, future, 200ms),
            rclcpp::FutureReturnCode::TIMEOUT);
  EXPECT_EQ(rclcpp::spin_until_future_complete(node_, future, 10s),
            rclcpp::FutureReturnCode::SUCCESS);
  EXPECT_EQ(future.get()->text, "sleep:1500");
}

TEST_F(Services, ServiceOfAnotherTypeIsAClearFailure) {
  auto client = node_->create_client<Probe>("/cell1/probe_server/get_parameters");
  ASSERT_TRUE(client->wait_for_service(10s));
  auto future = client->async_send_request(std::make_shared<Probe::Request>());
  ASSERT_EQ(rclcpp::spin_until_future_complete(node_, future, 10s),
            rclcpp::FutureReturnCode::SUCCESS);
  try {
    future.get();
    ADD_FAILURE() << "answered";
  } catch (const rclcpp::exceptions::RCLError& ex) {
    EXPECT_NE(std::string(ex.what()).find("has type 'rclcpp_standin/srv/GetParameter'"),
              std::string::npos)
        << ex.what();
  }
}

TEST_F(Services, ServiceAndClientInOneProcess) {
  auto server = std::make_shared<rclcpp::Node>("local_server");
  auto service = server->create_service<Probe>(
      "~/echo", [](std::shared_ptr<rmw_request_id_t> id, std::shared_ptr<Probe::Request> request,
                   std::shared_ptr<Probe::Response> response) {
        response->number = id->sequence_number;
        response->text = request->text;
      });
  auto client = node_->create_client<Probe>("/local_server/echo");
  ASSERT_TRUE(client->wait_for_service(10s));
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(server);
  executor.add_node(node_);
  auto request = std::make_shared<Probe::Request>();
  request->text = "local";
  std::atomic<bool> called_back{false};
  auto future = client->async_send_request(
      request, [&](rclcpp::Client<Probe>::SharedFuture) { called_back = true; });
  ASSERT_EQ(executor.spin_until_future_complete(future, 10s), rclcpp::FutureReturnCode::SUCCESS);
  EXPECT_EQ(future.get()->text, "local");
  EXPECT_EQ(future.get()->number, future.request_id);
  EXPECT_TRUE(called_back);
}

TEST_F(Services, CommandLineCallPrintsTheResponseAsYaml) {
  auto result = cli({"service", "call", kEcho, "rclcpp_test_msgs/srv/Probe",
                     "{text: 'say \"hi\"', number: 21, words: [a, b], item: {label: x}}"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string expected_response =
      "response:\n"
      "text: \"say \\\"hi\\\"|hello\"\n"
      "flag: true\n"
      "number: 42\n"
      "ratio: 0.00000\n"
      "words:\n"
      "- \"b\"\n"
      "- \"a\"\n"
      "items:\n"
      "-\n"
      "  label: \"x\"\n"
      "  counts:\n"
      "  - 0\n"
      "  - 0\n"
      "  - 0\n";
  EXPECT_NE(result.out.find("requester: making request: {text: \"say \\\"hi\\\"\", flag: false, "
                            "number: 21, ratio: 0.00000, words: [\"a\", \"b\"], item: {label: "
                            "\"x\", counts: [0, 0, 0]}, items: [], flags: [], small: 0}\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(expected_response), std::string::npos) << result.out;
}

TEST_F(Services, CommandLineReportsFailures) {
  auto absent = cli(
      {"service", "call", "/nobody/here", "rclcpp_test_msgs/srv/Probe", "{}", "--timeout", "0.5"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("service '/nobody/here' is not available"), std::string::npos)
      << absent.err;

  auto late = cli({"service", "call", kEcho, "rclcpp_test_msgs/srv/Probe", "{text: 'sleep:3000'}",
                   "--timeout", "1"});
  EXPECT_EQ(late.status, 1);
  EXPECT_NE(late.err.find("no response from '/cell1/probe_server/echo'"), std::string::npos)
      << late.err;

  for (const char* type : {"rclcpp_test_msgs/srv/Nothing", "../evil/srv/Probe", "Probe"}) {
    auto bad_type = cli({"service", "call", kEcho, type, "{}"});
    EXPECT_EQ(bad_type.status, 1) << type;
    EXPECT_FALSE(bad_type.err.empty()) << type;
  }
  auto bad_field = cli({"service", "call", kEcho, "rclcpp_test_msgs/srv/Probe", "{nope: 1}"});
  EXPECT_EQ(bad_field.status, 1);
  EXPECT_NE(bad_field.err.find("has no field 'nope'"), std::string::npos) << bad_field.err;
}

TEST_F(Services, CommandLineListsAndSetsParameters) {
  auto listing = cli({"service", "list", "--spin-time", "1.5"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("/cell1/probe_server/echo\n"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("/cell1/probe_server/set_parameters\n"), std::string::npos);

  auto get = cli({"param", "get", "/cell1/probe_server", "greeting"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "String value is: hello\n");

  auto wrong = cli({"param", "set", "/cell1/probe_server", "greeting", "42"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out,
            "Setting parameter failed: Wrong parameter type, parameter {greeting} is of type "
            "{string}, setting it to {integer} is not allowed.\n");

  auto set = cli({"param", "set", "/cell1/probe_server", "greeting", "servus"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "Set parameter successful\n");
  auto echoed = call(std::make_shared<Probe::Request>());
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->text, "|servus");
  cli({"param", "set", "/cell1/probe_server", "greeting", "hello"});

  auto undeclared = cli({"param", "get", "/cell1/probe_server", "nothing"});
  EXPECT_EQ(undeclared.out, "Parameter not set.\n");
  auto no_node = cli({"param", "get", "/nobody", "greeting", "--timeout", "0.5"});
  EXPECT_EQ(no_node.status, 1);
  EXPECT_EQ(no_node.err, "Node not found\n");
}

}  // namespace

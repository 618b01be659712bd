// Prints how long an empty service round trip takes through the stand-in, next to a raw
// transport request of the same size between the same two processes, measured in one run.
// Usage: round_trip_benchmark [CALLS]   (the child it starts is "round_trip_benchmark --serve")
#include <ignition/msgs/bytes.pb.h>
#include <libgen.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ignition/transport/Node.hh>
#include <memory>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/srv/probe.hpp>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace {

using namespace std::chrono_literals;
using rclcpp_test_msgs::srv::Probe;
using Clock = std::chrono::steady_clock;
using Bytes = ignition::msgs::Bytes;

const char* const kService = "/round_trip_server/echo";
const char* const kRawService = "/round_trip_server/raw";

// Both services in one process, so that both ride the same transport connection.
int serve(int argc, char** argv) {
  rclcpp::init(argc, argv);
  auto node = std::make_shared<rclcpp::Node>("round_trip_server");
  auto service = node->create_service<Probe>(
      "~/echo", [](std::shared_ptr<Probe::Request> request,
                   std::shared_ptr<Probe::Response> response) { response->text = request->text; });
  ignition::transport::Node transport;
  std::function<bool(const Bytes&, Bytes&)> echo = [](const Bytes& request, Bytes& reply) {
    reply.set_data(request.data());
    return true;
  };
  if (!transport.Advertise(kRawService, echo)) return 1;
  rclcpp::spin(node);
  service.reset();
  node.reset();
  rclcpp::shutdown();
  return 0;
}

struct Figures {
  double median_us;
  double p90_us;
  double mean_us;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double sample : samples) sum += sample;
  return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], sum / samples.size()};
}

double micros(Clock::duration elapsed) {
  return std::chrono::duration<double, std::micro>(elapsed).count();
}

void print(const char* what, const Figures& f) {
  std::printf("%-34s median %8.1f us   p90 %8.1f us   mean %8.1f us\n", what, f.median_us, f.p90_us,
              f.mean_us);
}

int fail(const char* what, const ChildProcess& server) {
  std::fprintf(stderr, "%s\n%s", what, server.err().c_str());
  return 1;
}

int measure(const char* self, int calls) {
  ChildProcess server({self, "--serve"});
  const char* argv[] = {"round_trip_benchmark"};
  rclcpp::init(1, argv);
  auto node = std::make_shared<rclcpp::Node>("round_trip_client");
  auto client = node->create_client<Probe>(kService);
  ignition::transport::Node transport;
  if (!client->wait_for_service(20s)) return fail("the server did not come up", server);
  auto request = std::make_shared<Probe::Request>();
  request->text = "ping";
  Bytes raw_request, raw_reply;
  raw_request.set_data("ping");

  std::vector<double> standin, raw;
  auto call_standin = [&] {
    const auto start = Clock::now();
    auto future = client->async_send_request(request);
    if (rclcpp::spin_until_future_complete(node, future, 10s) !=
            rclcpp::FutureReturnCode::SUCCESS ||
        future.get()->text != "ping") {
      return false;
    }
    standin.push_back(micros(Clock::now() - start));
    return true;
  };
  auto call_raw = [&] {
    const auto start = Clock::now();
    bool result = false;
    if (!transport.Request(kRawService, raw_request, 10000, raw_reply, result) || !result) {
      return false;
    }
    raw.push_back(micros(Clock::now() - start));
    return true;
  };
  // Blocks of each kind in turn: what a call leaves behind (acknowledgements) weighs on calls of
  // its own kind only, a slow phase of the machine on both. The first calls pay for discovery
  // and connections and are left out.
  constexpr int kBlock = 100;
  constexpr size_t kWarmUp = 50;
  while (raw.size() < kWarmUp + static_cast<size_t>(calls)) {
    for (int i = 0; i < kBlock; ++i) {
      if (!call_standin()) return fail("a stand-in call failed", server);
    }
    for (int i = 0; i < kBlock; ++i) {
      if (!call_raw()) return fail("a raw transport request failed", server);
    }
  }
  standin.erase(standin.begin(), standin.begin() + kWarmUp);
  raw.erase(raw.begin(), raw.begin() + kWarmUp);
  std::printf("%zu calls of each, in blocks of %d, client and server in two processes\n",
              raw.size(), kBlock);
  const Figures standin_figures = figures(standin);
  const Figures raw_figures = figures(raw);
  print("stand-in service round trip", standin_figures);
  print("raw transport request", raw_figures);
  std::printf("%-34s median %8.2f x   p90 %8.2f x\n", "stand-in / raw",
              standin_figures.median_us / raw_figures.median_us,
              standin_figures.p90_us / raw_figures.p90_us);
  server.signal(SIGTERM);
  server.wait(10s);
  rclcpp::shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return serve(argc, argv);
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: %s [CALLS]\n", argv[0]);
    return 2;
  }
  use_own_partition(basename(argv[0]));
  return measure("/proc/self/exe", calls);
}

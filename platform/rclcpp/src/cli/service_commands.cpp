#include <yaml-cpp/yaml.h>

#include <chrono>
#include <cstdio>
#include <ignition/transport/Node.hh>
#include <iostream>
#include <set>
#include <thread>

#include "cli/commands.hpp"
#include "cli/message_yaml.hpp"
#include "cli/raw_call.hpp"
#include "cli/type_support_loader.hpp"
#include "names.hpp"
#include "ros_domain.hpp"
#include "service_protocol.hpp"

namespace ros2_standin {
namespace {

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f s", seconds);
  return text;
}

}  // namespace

int service_call(const std::vector<std::string>& args, const Options& options) {
  if (args.size() < 2 || args.size() > 3) {
    std::cerr << "usage: ros2_standin service call <service_name> <service_type> [values]\n";
    return 2;
  }
  std::string name;
  ServiceType type;
  try {
    name = rclcpp::detail::resolve_service_name(args[0], "ros2_standin", "/", {});
    type = load_service_type(args[1]);
  } catch (const std::exception& ex) {
    std::cerr << "error: " << ex.what() << "\n";
    return 1;
  }
  DynamicMessage request(*type.members->request_members_);
  try {
    fill_from_yaml(YAML::Load(args.size() == 3 ? args[2] : "{}"), request);
  } catch (const std::exception& ex) {
    std::cerr << "error: the request values are not valid: " << ex.what() << "\n";
    return 1;
  }
  const auto outcome = call_raw(
      name, type.name, rclcpp::detail::serialize_message(request.members(), request.data()),
      std::chrono::duration<double>(options.timeout),
      [&] { std::cout << "waiting for service to become available..." << std::endl; });
  switch (outcome.kind) {
    case RawCallOutcome::kAnswered:
      break;
    case RawCallOutcome::kUnavailable:
      std::cerr << "error: service '" << name << "' is not available (waited "
                << seconds_text(options.timeout) << ")\n";
      return 1;
    case RawCallOutcome::kTimedOut:
      std::cerr << "error: no response from '" << name << "' within "
                << seconds_text(options.timeout) << "\n";
      return 1;
    case RawCallOutcome::kInterrupted:
      std::cerr << "error: interrupted\n";
      return 1;
    case RawCallOutcome::kFailed:
      std::cerr << "error: " << outcome.error << "\n";
      return 1;
  }
  std::cout << "requester: making request: " << to_flow_yaml(request) << "\n\n";
  DynamicMessage response(*type.members->response_members_);
  try {
    rclcpp::detail::deserialize_message(outcome.response, response.members(), response.data());
  } catch (const std::exception& ex) {
    std::cerr << "error: the response does not decode as " << type.name << ": " << ex.what()
              << "\n";
    return 1;
  }
  std::cout << "response:\n" << to_block_yaml(response) << std::endl;
  return 0;
}

int service_list(const Options& options) {
  ignition::transport::Node node{rclcpp::detail::ros_transport_options()};
  std::set<std::string> names;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::duration<double>(options.spin_time));
  // Discovery of other processes trickles in; collect until the spin time is over.
  do {
    std::vector<std::string> topics;
    node.ServiceList(topics);
    for (const auto& topic : topics) {
      const std::string name = rclcpp::detail::service_name_of_topic(topic);
      if (!name.empty()) names.insert(name);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  for (const auto& name : names) {
    std::cout << name << "\n";
  }
  return 0;
}

}  // namespace ros2_standin

// ros2_standin: the service and parameter commands of the ros2 command line, for machines
// where ROS 2 is replaced by the rclcpp stand-in.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "rclcpp/exceptions.hpp"
#include "rclcpp/utilities.hpp"

namespace {

constexpr const char* kUsage =
    "usage: ros2_standin service call <service_name> <service_type> [values] [--timeout SEC]\n"
    "       ros2_standin service list [--spin-time SEC]\n"
    "       ros2_standin param get <node_name> <parameter_name> [--timeout SEC]\n"
    "       ros2_standin param set <node_name> <parameter_name> <value> [--timeout SEC]\n";

// The whole text must be a number, so "5s" is refused, and so is "nan", because its comparison
// with 0 is false. seconds is overwritten even when the result is false.
bool read_seconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && seconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  ros2_standin::Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--timeout" || arg == "--spin-time") {
      double& target = arg == "--timeout" ? options.timeout : options.spin_time;
      // The bounds test comes first, so argv is advanced only when an operand exists.
      if (i + 1 >= argc || !read_seconds(argv[++i], target)) {
        std::cerr << "error: " << arg << " needs a number of seconds\n" << kUsage;
        return 2;
      }
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else {
      // Anything else is kept, leading dash included, so a negative parameter value such as -1
      // reaches param set.
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string command = positional[0] + " " + positional[1];
  const std::vector<std::string> args(positional.begin() + 2, positional.end());

  try {
    // Passes the program name alone, so that init does not read this tool's own arguments as ROS
    // arguments.
    rclcpp::init(1, argv);
  } catch (const rclcpp::exceptions::RCLError& ex) {
    std::cerr << "error: " << ex.what() << "\n";
    return 1;
  }
  // Stays 2, the usage error status, unless a command below matches; "service list" with extra
  // arguments falls through to the usage text. The commands return 0 or 1, and every path from
  // here reaches shutdown().
  int status = 2;
  if (command == "service call") {
    status = ros2_standin::service_call(args, options);
  } else if (command == "service list" && args.empty()) {
    status = ros2_standin::service_list(options);
  } else if (command == "param get") {
    status = ros2_standin::param_get(args, options);
  } else if (command == "param set") {
    status = ros2_standin::param_set(args, options);
  } else {
    std::cerr << kUsage;
  }
  rclcpp::shutdown();
  return status;
}

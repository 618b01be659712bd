#ifndef RCLCPP_STANDIN__CLI__COMMANDS_HPP_
#define RCLCPP_STANDIN__CLI__COMMANDS_HPP_

#include <string>
#include <vector>

namespace ros2_standin {

// What every command takes besides its positional arguments.
struct Options {
  double timeout = 15.0;   // seconds, for the service to appear and again for its answer
  double spin_time = 2.0;  // seconds of discovery before a listing
};

// Each returns the process exit status: 0 on success, 1 on a failure it has reported.
int service_call(const std::vector<std::string>& args, const Options& options);
int service_list(const Options& options);
int param_get(const std::vector<std::string>& args, const Options& options);
int param_set(const std::vector<std::string>& args, const Options& options);

}  // namespace ros2_standin

#endif  // RCLCPP_STANDIN__CLI__COMMANDS_HPP_

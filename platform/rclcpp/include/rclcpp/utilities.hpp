#ifndef RCLCPP__UTILITIES_HPP_
#define RCLCPP__UTILITIES_HPP_

#include <memory>
#include <string>

namespace rclcpp {

// The one process-wide ROS context; init() starts it, shutdown() or a signal ends it.
class Context {
public:
  using SharedPtr = std::shared_ptr<Context>;

  bool is_valid() const;
  bool shutdown(const std::string& reason);
};

namespace contexts {
Context::SharedPtr get_global_default_context();
}  // namespace contexts

class InitOptions {
public:
  InitOptions() = default;
};

enum class SignalHandlerOptions { All, SigInt, SigTerm, None };

// Parses the --ros-args of the command line (RCLInvalidROSArgsError, UnknownROSArgsError,
// RCLError for an unreadable parameters file), configures logging and installs the handlers
// that shut the context down on SIGINT and SIGTERM.
void init(int argc, char const* const* argv, const InitOptions& init_options = InitOptions(),
          SignalHandlerOptions signal_handler_options = SignalHandlerOptions::All);

bool ok(Context::SharedPtr context = nullptr);

bool shutdown(Context::SharedPtr context = nullptr,
              const std::string& reason = "user called rclcpp::shutdown()");

}  // namespace rclcpp

#endif  // RCLCPP__UTILITIES_HPP_

#include <rcutils/logging.h>

#include <string>
#include <vector>

#include "process_state.hpp"
#include "rclcpp/exceptions.hpp"
#include "rclcpp/utilities.hpp"
#include "rclcpp_standin/clean_exit.hpp"
#include "ros_domain.hpp"
#include "signal_watch.hpp"

namespace rclcpp {

bool Context::is_valid() const {
  return detail::process_state().ok();
}

bool Context::shutdown(const std::string& reason) {
  return rclcpp::shutdown(nullptr, reason);
}

namespace contexts {
Context::SharedPtr get_global_default_context() {
  static auto context = std::make_shared<Context>();
  return context;
}
}  // namespace contexts

void init(int argc, char const* const* argv, const InitOptions&,
          SignalHandlerOptions signal_handler_options) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv != nullptr; ++i) {
    args.emplace_back(argv[i]);
  }
  detail::Arguments arguments = detail::parse_arguments(args);
  const size_t domain_id = detail::domain_id_from_environment();

  if (rcutils_logging_initialize() != RCUTILS_RET_OK) {
    rcutils_reset_error();
  }
  if (arguments.default_log_level) {
    rcutils_logging_set_default_logger_level(*arguments.default_log_level);
  }
  for (const auto& [logger, level] : arguments.logger_levels) {
    if (rcutils_logging_set_logger_level(logger.c_str(), level) != RCUTILS_RET_OK) {
      rcutils_reset_error();
      throw exceptions::RCLInvalidROSArgsError("--log-level: cannot set the level of '" + logger +
                                               "'");
    }
  }

  if (!detail::process_state().start(std::move(arguments), domain_id)) {
    throw exceptions::RCLError("rclcpp::init() called while the context is already initialized");
  }
  rclcpp_standin::install_clean_exit();
  detail::install_signal_handlers(signal_handler_options);
}

bool ok(Context::SharedPtr) {
  return detail::process_state().ok();
}

bool shutdown(Context::SharedPtr, const std::string&) {
  const bool was_running = detail::process_state().stop();
  detail::uninstall_signal_handlers();
  return was_running;
}

}  // namespace rclcpp

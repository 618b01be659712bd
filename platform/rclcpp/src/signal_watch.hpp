#ifndef RCLCPP_STANDIN__SIGNAL_WATCH_HPP_
#define RCLCPP_STANDIN__SIGNAL_WATCH_HPP_

#include "rclcpp/utilities.hpp"

namespace rclcpp {
namespace detail {

// Installs handlers for the chosen signals; a signal shuts the default context down. The
// handler only writes to a pipe; a watcher thread does the shutdown.
void install_signal_handlers(SignalHandlerOptions options);
// Restores the previous handlers and ends the watcher.
void uninstall_signal_handlers();

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__SIGNAL_WATCH_HPP_

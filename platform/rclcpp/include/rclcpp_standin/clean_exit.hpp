#ifndef RCLCPP_STANDIN__CLEAN_EXIT_HPP_
#define RCLCPP_STANDIN__CLEAN_EXIT_HPP_

namespace rclcpp_standin {

// Makes the process end right after its stdio is flushed when main returns or exit() is
// called, with that exit status, skipping the static destruction in which the transport
// library can crash while its threads still run. rclcpp::init() calls it; a test main that
// uses the transport without rclcpp::init() may call it at its start. Idempotent.
void install_clean_exit();

}  // namespace rclcpp_standin

#endif  // RCLCPP_STANDIN__CLEAN_EXIT_HPP_

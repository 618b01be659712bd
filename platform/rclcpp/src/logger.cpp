#include "rclcpp/logger.hpp"

namespace rclcpp {

Logger get_logger(const std::string& name) {
  return Logger(name);
}

}  // namespace rclcpp

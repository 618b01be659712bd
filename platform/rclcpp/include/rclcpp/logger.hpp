#ifndef RCLCPP__LOGGER_HPP_
#define RCLCPP__LOGGER_HPP_

#include <memory>
#include <string>

namespace rclcpp {

// A named rcutils logger; severities and output format follow rcutils.
class Logger {
public:
  const char* get_name() const { return name_->c_str(); }

private:
  friend Logger get_logger(const std::string& name);
  explicit Logger(const std::string& name) : name_(std::make_shared<const std::string>(name)) {}

  std::shared_ptr<const std::string> name_;
};

Logger get_logger(const std::string& name);

}  // namespace rclcpp

#endif  // RCLCPP__LOGGER_HPP_

#include "rclcpp/exceptions.hpp"

namespace rclcpp {
namespace exceptions {

NameValidationError::NameValidationError(const char* name_type_, const char* name_value_,
                                         const char* error_msg_, size_t invalid_index_)
    : std::invalid_argument(format_error(name_type_, name_value_, error_msg_, invalid_index_)),
      name_type(name_type_),
      name_value(name_value_),
      error_msg(error_msg_),
      invalid_index(invalid_index_) {}

std::string NameValidationError::format_error(const char* name_type, const char* name_value,
                                              const char* error_msg, size_t invalid_index) {
  return std::string("Invalid ") + name_type + ": " + error_msg + ":\n  " + name_value + "\n  " +
         std::string(invalid_index, ' ') + "^\n";
}

namespace {
std::string list_of(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) {
    text += (text.empty() ? "'" : ", '") + arg + "'";
  }
  return text;
}
}  // namespace

UnknownROSArgsError::UnknownROSArgsError(std::vector<std::string>&& unknown_ros_args_in)
    : std::runtime_error("found unknown ROS arguments: " + list_of(unknown_ros_args_in)),
      unknown_ros_args(std::move(unknown_ros_args_in)) {}

InvalidParameterTypeException::InvalidParameterTypeException(const std::string& name,
                                                             const std::string& message)
    : std::runtime_error("parameter '" + name + "' has invalid type: " + message) {}

}  // namespace exceptions
}  // namespace rclcpp

#ifndef RCLCPP__EXCEPTIONS_HPP_
#define RCLCPP__EXCEPTIONS_HPP_

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace rclcpp {
namespace exceptions {

// A name refused by the ROS 2 naming rules; what() shows the name and marks the offending place.
class NameValidationError : public std::invalid_argument {
public:
  NameValidationError(const char* name_type, const char* name_value, const char* error_msg,
                      size_t invalid_index);

  static std::string format_error(const char* name_type, const char* name_value,
                                  const char* error_msg, size_t invalid_index);

  const std::string name_type;
  const std::string name_value;
  const std::string error_msg;
  const size_t invalid_index;
};

class InvalidNodeNameError : public NameValidationError {
public:
  InvalidNodeNameError(const char* node_name, const char* error_msg, size_t invalid_index)
      : NameValidationError("node name", node_name, error_msg, invalid_index) {}
};

class InvalidNamespaceError : public NameValidationError {
public:
  InvalidNamespaceError(const char* namespace_, const char* error_msg, size_t invalid_index)
      : NameValidationError("namespace", namespace_, error_msg, invalid_index) {}
};

class InvalidTopicNameError : public NameValidationError {
public:
  InvalidTopicNameError(const char* topic_name, const char* error_msg, size_t invalid_index)
      : NameValidationError("topic name", topic_name, error_msg, invalid_index) {}
};

class InvalidServiceNameError : public NameValidationError {
public:
  InvalidServiceNameError(const char* service_name, const char* error_msg, size_t invalid_index)
      : NameValidationError("service name", service_name, error_msg, invalid_index) {}
};

// Failures that the ROS 2 client library reports from its C layer.
class RCLError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class RCLInvalidROSArgsError : public RCLError {
public:
  using RCLError::RCLError;
};

class UnknownROSArgsError : public std::runtime_error {
public:
  explicit UnknownROSArgsError(std::vector<std::string>&& unknown_ros_args_in);

  const std::vector<std::string> unknown_ros_args;
};

class InvalidParametersException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class InvalidParameterValueException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The parameter's value has another type than its declaration allows.
class InvalidParameterTypeException : public std::runtime_error {
public:
  InvalidParameterTypeException(const std::string& name, const std::string& message);
};

class ParameterAlreadyDeclaredException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class ParameterNotDeclaredException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace exceptions
}  // namespace rclcpp

#endif  // RCLCPP__EXCEPTIONS_HPP_

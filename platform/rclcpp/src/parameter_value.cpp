#include "rclcpp/parameter_value.hpp"

#include <sstream>

namespace rclcpp {
namespace {

template <typename T>
std::string array_text(const std::vector<T>& values) {
  std::ostringstream out;
  out << "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out << ", ";
    if constexpr (std::is_same_v<T, bool>) {
      out << (values[i] ? "true" : "false");
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      out << static_cast<int>(values[i]);
    } else {
      out << values[i];
    }
  }
  out << "]";
  return out.str();
}

}  // namespace

std::string to_string(ParameterType type) {
  switch (type) {
    case PARAMETER_NOT_SET:
      return "not set";
    case PARAMETER_BOOL:
      return "bool";
    case PARAMETER_INTEGER:
      return "integer";
    case PARAMETER_DOUBLE:
      return "double";
    case PARAMETER_STRING:
      return "string";
    case PARAMETER_BYTE_ARRAY:
      return "byte_array";
    case PARAMETER_BOOL_ARRAY:
      return "bool_array";
    case PARAMETER_INTEGER_ARRAY:
      return "integer_array";
    case PARAMETER_DOUBLE_ARRAY:
      return "double_array";
    case PARAMETER_STRING_ARRAY:
      return "string_array";
  }
  return "unknown type";
}

std::ostream& operator<<(std::ostream& os, ParameterType type) {
  return os << to_string(type);
}

ParameterTypeException::ParameterTypeException(ParameterType expected, ParameterType actual)
    : std::runtime_error("expected [" + to_string(expected) + "] got [" + to_string(actual) + "]") {
}

ParameterValue::ParameterValue(bool bool_value) : value_(bool_value) {}
ParameterValue::ParameterValue(int int_value) : value_(static_cast<int64_t>(int_value)) {}
ParameterValue::ParameterValue(int64_t int_value) : value_(int_value) {}
ParameterValue::ParameterValue(float double_value) : value_(static_cast<double>(double_value)) {}
ParameterValue::ParameterValue(double double_value) : value_(double_value) {}
ParameterValue::ParameterValue(const std::string& string_value) : value_(string_value) {}
ParameterValue::ParameterValue(const char* string_value) : value_(std::string(string_value)) {}
ParameterValue::ParameterValue(const std::vector<uint8_t>& byte_array_value)
    : value_(byte_array_value) {}
ParameterValue::ParameterValue(const std::vector<bool>& bool_array_value)
    : value_(bool_array_value) {}
ParameterValue::ParameterValue(const std::vector<int>& int_array_value)
    : value_(std::vector<int64_t>(int_array_value.begin(), int_array_value.end())) {}
ParameterValue::ParameterValue(const std::vector<int64_t>& int_array_value)
    : value_(int_array_value) {}
ParameterValue::ParameterValue(const std::vector<float>& double_array_value)
    : value_(std::vector<double>(double_array_value.begin(), double_array_value.end())) {}
ParameterValue::ParameterValue(const std::vector<double>& double_array_value)
    : value_(double_array_value) {}
ParameterValue::ParameterValue(const std::vector<std::string>& string_array_value)
    : value_(string_array_value) {}

std::string to_string(const ParameterValue& value) {
  switch (value.get_type()) {
    case PARAMETER_NOT_SET:
      return "not set";
    case PARAMETER_BOOL:
      return value.get<PARAMETER_BOOL>() ? "true" : "false";
    case PARAMETER_INTEGER:
      return std::to_string(value.get<PARAMETER_INTEGER>());
    case PARAMETER_DOUBLE: {
      std::ostringstream out;
      out << value.get<PARAMETER_DOUBLE>();
      return out.str();
    }
    case PARAMETER_STRING:
      return value.get<PARAMETER_STRING>();
    case PARAMETER_BYTE_ARRAY:
      return array_text(value.get<PARAMETER_BYTE_ARRAY>());
    case PARAMETER_BOOL_ARRAY:
      return array_text(value.get<PARAMETER_BOOL_ARRAY>());
    case PARAMETER_INTEGER_ARRAY:
      return array_text(value.get<PARAMETER_INTEGER_ARRAY>());
    case PARAMETER_DOUBLE_ARRAY:
      return array_text(value.get<PARAMETER_DOUBLE_ARRAY>());
    case PARAMETER_STRING_ARRAY:
      return array_text(value.get<PARAMETER_STRING_ARRAY>());
  }
  return "unknown type";
}

}  // namespace rclcpp

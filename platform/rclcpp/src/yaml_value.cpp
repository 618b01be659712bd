#include "yaml_value.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace rclcpp {
namespace detail {
namespace {

enum class Kind { kBool, kInteger, kDouble, kString };

struct Scalar {
  Kind kind = Kind::kString;
  bool bool_value = false;
  int64_t integer_value = 0;
  double double_value = 0.0;
  std::string text;
};

bool one_of(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (text == word) {
      return true;
    }
  }
  return false;
}

bool parse_integer(const std::string& text, int64_t& value) {
  if (text.empty()) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) {
    return false;
  }
  value = parsed;
  return true;
}

bool parse_double(const std::string& text, double& value) {
  if (one_of(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
    value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (one_of(text, {"-.inf", "-.Inf", "-.INF"})) {
    value = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (one_of(text, {".nan", ".NaN", ".NAN"})) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text.empty()) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size();
}

Scalar classify(const YAML::Node& node) {
  Scalar scalar;
  scalar.text = node.Scalar();
  // yaml-cpp tags every quoted scalar "!": those are strings whatever they look like.
  if (node.Tag() == "!") {
    return scalar;
  }
  const std::string& t = scalar.text;
  if (one_of(t, {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON", "y", "Y"})) {
    scalar.kind = Kind::kBool;
    scalar.bool_value = true;
  } else if (one_of(t,
                    {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF", "n", "N"})) {
    scalar.kind = Kind::kBool;
  } else if (parse_integer(t, scalar.integer_value)) {
    scalar.kind = Kind::kInteger;
  } else if (parse_double(t, scalar.double_value)) {
    scalar.kind = Kind::kDouble;
  }
  return scalar;
}

ParameterValue value_of(const Scalar& scalar) {
  switch (scalar.kind) {
    case Kind::kBool:
      return ParameterValue(scalar.bool_value);
    case Kind::kInteger:
      return ParameterValue(scalar.integer_value);
    case Kind::kDouble:
      return ParameterValue(scalar.double_value);
    case Kind::kString:
      break;
  }
  return ParameterValue(scalar.text);
}

ParameterValue array_of(const YAML::Node& node) {
  std::vector<Scalar> items;
  for (const auto& item : node) {
    if (!item.IsScalar()) {
      throw std::invalid_argument("array items must be plain values");
    }
    items.push_back(classify(item));
  }
  if (items.empty()) {
    throw std::invalid_argument("an empty array has no type");
  }
  const Kind kind = items.front().kind;
  for (const auto& item : items) {
    if (item.kind != kind) {
      throw std::invalid_argument("array items must all have the same type");
    }
  }
  switch (kind) {
    case Kind::kBool: {
      std::vector<bool> values;
      for (const auto& item : items) values.push_back(item.bool_value);
      return ParameterValue(values);
    }
    case Kind::kInteger: {
      std::vector<int64_t> values;
      for (const auto& item : items) values.push_back(item.integer_value);
      return ParameterValue(values);
    }
    case Kind::kDouble: {
      std::vector<double> values;
      for (const auto& item : items) values.push_back(item.double_value);
      return ParameterValue(values);
    }
    case Kind::kString:
      break;
  }
  std::vector<std::string> values;
  for (const auto& item : items) values.push_back(item.text);
  return ParameterValue(values);
}

}  // namespace

ParameterValue parameter_value_from_yaml(const YAML::Node& node) {
  if (node.IsScalar()) {
    return value_of(classify(node));
  }
  if (node.IsSequence()) {
    return array_of(node);
  }
  throw std::invalid_argument(node.IsMap() ? "a map is not a parameter value"
                                           : "a parameter needs a value");
}

ParameterValue parameter_value_from_text(const std::string& text) {
  if (text.empty()) {
    return ParameterValue(std::string());
  }
  YAML::Node node;
  try {
    node = YAML::Load(text);
  } catch (const YAML::Exception&) {
    // Text that is no YAML at all is taken as it stands.
    return ParameterValue(text);
  }
  if (node.IsNull()) {
    return ParameterValue(text);
  }
  return parameter_value_from_yaml(node);
}

}  // namespace detail
}  // namespace rclcpp

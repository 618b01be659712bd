#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/raw_call.hpp"
#include "names.hpp"
#include "parameter_wire.hpp"
#include "rclcpp/exceptions.hpp"
#include "yaml_value.hpp"

namespace ros2_standin {
namespace {

using rclcpp::ParameterValue;

// Python's repr of a float: the shortest text that reads back, with ".0" for whole numbers.
std::string float_text(double value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof(text), value);
  std::string out(text, result.ptr);
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

template <typename T, typename Fn>
std::string list_text(const std::vector<T>& values, Fn&& item) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += item(values[i]);
  }
  return out + "]";
}

// The lines `ros2 param get` prints for each type.
std::string describe(const ParameterValue& value) {
  auto py_bool = [](bool b) { return std::string(b ? "True" : "False"); };
  switch (value.get_type()) {
    case rclcpp::PARAMETER_NOT_SET:
      return "Parameter not set.";
    case rclcpp::PARAMETER_BOOL:
      return "Boolean value is: " + py_bool(value.get<rclcpp::PARAMETER_BOOL>());
    case rclcpp::PARAMETER_INTEGER:
      return "Integer value is: " + std::to_string(value.get<rclcpp::PARAMETER_INTEGER>());
    case rclcpp::PARAMETER_DOUBLE:
      return "Double value is: " + float_text(value.get<rclcpp::PARAMETER_DOUBLE>());
    case rclcpp::PARAMETER_STRING:
      return "String value is: " + value.get<rclcpp::PARAMETER_STRING>();
    case rclcpp::PARAMETER_BYTE_ARRAY:
      return "Byte values are: " + list_text(value.get<rclcpp::PARAMETER_BYTE_ARRAY>(),
                                             [](uint8_t b) { return std::to_string(b); });
    case rclcpp::PARAMETER_BOOL_ARRAY:
      return "Boolean values are: " + list_text(value.get<rclcpp::PARAMETER_BOOL_ARRAY>(), py_bool);
    case rclcpp::PARAMETER_INTEGER_ARRAY:
      return "Integer values are: array('q', " +
             list_text(value.get<rclcpp::PARAMETER_INTEGER_ARRAY>(),
                       [](int64_t i) { return std::to_string(i); }) +
             ")";
    case rclcpp::PARAMETER_DOUBLE_ARRAY:
      return "Double values are: array('d', " +
             list_text(value.get<rclcpp::PARAMETER_DOUBLE_ARRAY>(), float_text) + ")";
    case rclcpp::PARAMETER_STRING_ARRAY:
      return "String values are: " + list_text(value.get<rclcpp::PARAMETER_STRING_ARRAY>(),
                                               [](const std::string& s) { return "'" + s + "'"; });
  }
  return "";
}

// The answer of one of the node's parameter services; false (with the message printed) when
// there is none.
bool ask(const std::string& node, const char* service, const char* type, const std::string& request,
         const Options& options, std::string& response) {
  std::string name;
  try {
    name = rclcpp::detail::resolve_service_name(node + "/" + service, "ros2_standin", "/", {});
  } catch (const rclcpp::exceptions::NameValidationError& ex) {
    std::cerr << "error: " << ex.what();
    return false;
  }
  const auto outcome =
      call_raw(name, type, request, std::chrono::duration<double>(options.timeout), [] {});
  switch (outcome.kind) {
    case RawCallOutcome::kAnswered:
      response = outcome.response;
      return true;
    case RawCallOutcome::kUnavailable:
      std::cerr << "Node not found\n";
      return false;
    case RawCallOutcome::kTimedOut:
      std::cerr << "error: node '" << node << "' did not answer in time\n";
      return false;
    case RawCallOutcome::kInterrupted:
      std::cerr << "error: interrupted\n";
      return false;
    case RawCallOutcome::kFailed:
      std::cerr << "error: " << outcome.error << "\n";
      return false;
  }
  return false;
}

}  // namespace

int param_get(const std::vector<std::string>& args, const Options& options) {
  if (args.size() != 2) {
    std::cerr << "usage: ros2_standin param get <node_name> <parameter_name>\n";
    return 2;
  }
  rclcpp::detail::WireWriter out;
  out.put_string(args[1]);
  std::string response;
  if (!ask(args[0], "get_parameters", rclcpp::detail::kGetParametersType, out.take(), options,
           response)) {
    return 1;
  }
  try {
    rclcpp::detail::WireReader in(response);
    const ParameterValue value = rclcpp::detail::read_parameter_value(in);
    std::cout << describe(value) << std::endl;
    return value.get_type() == rclcpp::PARAMETER_NOT_SET ? 1 : 0;
  } catch (const rclcpp::detail::MalformedMessage& ex) {
    std::cerr << "error: unreadable answer: " << ex.what() << "\n";
    return 1;
  }
}

int param_set(const std::vector<std::string>& args, const Options& options) {
  if (args.size() != 3) {
    std::cerr << "usage: ros2_standin param set <node_name> <parameter_name> <value>\n";
    return 2;
  }
  rclcpp::detail::WireWriter out;
  out.put_string(args[1]);
  try {
    rclcpp::detail::write_parameter_value(out, rclcpp::detail::parameter_value_from_text(args[2]));
  } catch (const std::invalid_argument& ex) {
    std::cerr << "error: the value is not valid: " << ex.what() << "\n";
    return 1;
  }
  std::string response;
  if (!ask(args[0], "set_parameters", rclcpp::detail::kSetParametersType, out.take(), options,
           response)) {
    return 1;
  }
  try {
    rclcpp::detail::WireReader in(response);
    const bool successful = in.get<uint8_t>() != 0;
    const std::string reason = in.get_string();
    if (successful) {
      std::cout << "Set parameter successful" << std::endl;
      return 0;
    }
    std::cout << "Setting parameter failed" << (reason.empty() ? "" : ": " + reason) << std::endl;
    return 1;
  } catch (const rclcpp::detail::MalformedMessage& ex) {
    std::cerr << "error: unreadable answer: " << ex.what() << "\n";
    return 1;
  }
}

}  // namespace ros2_standin

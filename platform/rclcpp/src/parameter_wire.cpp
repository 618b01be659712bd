#include "parameter_wire.hpp"

#include <string>
#include <vector>

namespace rclcpp {
namespace detail {
namespace {

template <typename T>
void write_array(WireWriter& out, const std::vector<T>& values) {
  out.put<uint32_t>(static_cast<uint32_t>(values.size()));
  for (const auto& value : values) {
    if constexpr (std::is_same_v<T, std::string>) {
      out.put_string(value);
    } else {
      out.put<T>(value);
    }
  }
}

template <typename T>
std::vector<T> read_array(WireReader& in) {
  const auto count = in.get<uint32_t>();
  if (count > in.remaining()) throw MalformedMessage("parameter array has a bad length");
  std::vector<T> values;
  for (uint32_t i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, std::string>) {
      values.push_back(in.get_string());
    } else {
      values.push_back(in.get<T>());
    }
  }
  return values;
}

}  // namespace

void write_parameter_value(WireWriter& out, const ParameterValue& value) {
  out.put<uint8_t>(value.get_type());
  switch (value.get_type()) {
    case PARAMETER_NOT_SET:
      break;
    case PARAMETER_BOOL:
      out.put<uint8_t>(value.get<PARAMETER_BOOL>() ? 1 : 0);
      break;
    case PARAMETER_INTEGER:
      out.put<int64_t>(value.get<PARAMETER_INTEGER>());
      break;
    case PARAMETER_DOUBLE:
      out.put<double>(value.get<PARAMETER_DOUBLE>());
      break;
    case PARAMETER_STRING:
      out.put_string(value.get<PARAMETER_STRING>());
      break;
    case PARAMETER_BYTE_ARRAY:
      write_array(out, value.get<PARAMETER_BYTE_ARRAY>());
      break;
    case PARAMETER_BOOL_ARRAY: {
      const auto& bools = value.get<PARAMETER_BOOL_ARRAY>();
      write_array(out, std::vector<uint8_t>(bools.begin(), bools.end()));
      break;
    }
    case PARAMETER_INTEGER_ARRAY:
      write_array(out, value.get<PARAMETER_INTEGER_ARRAY>());
      break;
    case PARAMETER_DOUBLE_ARRAY:
      write_array(out, value.get<PARAMETER_DOUBLE_ARRAY>());
      break;
    case PARAMETER_STRING_ARRAY:
      write_array(out, value.get<PARAMETER_STRING_ARRAY>());
      break;
  }
}

ParameterValue read_parameter_value(WireReader& in) {
  switch (in.get<uint8_t>()) {
    case PARAMETER_NOT_SET:
      return ParameterValue();
    case PARAMETER_BOOL:
      return ParameterValue(in.get<uint8_t>() != 0);
    case PARAMETER_INTEGER:
      return ParameterValue(in.get<int64_t>());
    case PARAMETER_DOUBLE:
      return ParameterValue(in.get<double>());
    case PARAMETER_STRING:
      return ParameterValue(in.get_string());
    case PARAMETER_BYTE_ARRAY:
      return ParameterValue(read_array<uint8_t>(in));
    case PARAMETER_BOOL_ARRAY: {
      const auto bytes = read_array<uint8_t>(in);
      return ParameterValue(std::vector<bool>(bytes.begin(), bytes.end()));
    }
    case PARAMETER_INTEGER_ARRAY:
      return ParameterValue(read_array<int64_t>(in));
    case PARAMETER_DOUBLE_ARRAY:
      return ParameterValue(read_array<double>(in));
    case PARAMETER_STRING_ARRAY:
      return ParameterValue(read_array<std::string>(in));
    default:
      throw MalformedMessage("unknown parameter type");
  }
}

}  // namespace detail
}  // namespace rclcpp

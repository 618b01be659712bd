#ifndef RCLCPP_STANDIN__WIRE_HPP_
#define RCLCPP_STANDIN__WIRE_HPP_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "rclcpp/detail/message_codec.hpp"

namespace rclcpp {
namespace detail {

// Appends fixed-size values in the host's (little endian) layout and length-prefixed strings.
class WireWriter {
public:
  template <typename T>
  void put(T value) {
    static_assert(std::is_trivially_copyable_v<T>, "plain values only");
    const auto* bytes = reinterpret_cast<const char*>(&value);
    out_.append(bytes, sizeof(T));
  }
  void put_raw(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }
  void put_string(const std::string& text) {
    put<uint32_t>(static_cast<uint32_t>(text.size()));
    out_.append(text);
  }
  std::string take() { return std::move(out_); }

private:
  std::string out_;
};

// Reads what WireWriter wrote; MalformedMessage for anything that runs past the end.
class WireReader {
public:
  explicit WireReader(const std::string& in) : in_(in) {}

  template <typename T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>, "plain values only");
    T value;
    std::memcpy(&value, take(sizeof(T)), sizeof(T));
    return value;
  }
  void get_raw(void* data, size_t size) { std::memcpy(data, take(size), size); }
  std::string get_string() {
    const auto size = get<uint32_t>();
    return std::string(take(size), size);
  }
  size_t remaining() const { return in_.size() - at_; }
  std::string rest() {
    std::string tail = in_.substr(at_);
    at_ = in_.size();
    return tail;
  }

private:
  const char* take(size_t size) {
    if (size > remaining()) {
      throw MalformedMessage("message ends early");
    }
    const char* data = in_.data() + at_;
    at_ += size;
    return data;
  }

  const std::string& in_;
  size_t at_ = 0;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__WIRE_HPP_

#include "rclcpp/detail/message_codec.hpp"

#include <rosidl_typesupport_introspection_cpp/field_types.hpp>
#include <rosidl_typesupport_introspection_cpp/identifier.hpp>

#include <string>

#include "wire.hpp"

namespace rclcpp {
namespace detail {
namespace {

namespace ts = rosidl_typesupport_introspection_cpp;
using ts::MessageMember;

// "pkg/srv" for "pkg::srv".
std::string slashed(std::string name) {
  for (size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at)) {
    name.replace(at, 2, "/");
  }
  return name;
}

const MessageMembers& nested_members(const MessageMember& member) {
  return *static_cast<const MessageMembers*>(member.members_->data);
}

// Bytes of one plain value, 0 for strings and nested messages.
size_t plain_size(uint8_t type_id) {
  switch (type_id) {
    case ts::ROS_TYPE_FLOAT:
      return sizeof(float);
    case ts::ROS_TYPE_DOUBLE:
      return sizeof(double);
    case ts::ROS_TYPE_LONG_DOUBLE:
      return sizeof(long double);
    case ts::ROS_TYPE_CHAR:
    case ts::ROS_TYPE_OCTET:
    case ts::ROS_TYPE_UINT8:
    case ts::ROS_TYPE_INT8:
      return 1;
    case ts::ROS_TYPE_BOOLEAN:
      return sizeof(bool);
    case ts::ROS_TYPE_WCHAR:
    case ts::ROS_TYPE_UINT16:
    case ts::ROS_TYPE_INT16:
      return 2;
    case ts::ROS_TYPE_UINT32:
    case ts::ROS_TYPE_INT32:
      return 4;
    case ts::ROS_TYPE_UINT64:
    case ts::ROS_TYPE_INT64:
      return 8;
    default:
      return 0;
  }
}

void write_message(WireWriter& out, const MessageMembers& members, const void* message);

void write_value(WireWriter& out, const MessageMember& member, const void* value) {
  switch (member.type_id_) {
    case ts::ROS_TYPE_STRING:
      out.put_string(*static_cast<const std::string*>(value));
      return;
    case ts::ROS_TYPE_WSTRING: {
      const auto& text = *static_cast<const std::u16string*>(value);
      out.put<uint32_t>(static_cast<uint32_t>(text.size()));
      out.put_raw(text.data(), text.size() * sizeof(char16_t));
      return;
    }
    case ts::ROS_TYPE_MESSAGE:
      write_message(out, nested_members(member), value);
      return;
    case ts::ROS_TYPE_BOOLEAN:
      out.put<uint8_t>(*static_cast<const bool*>(value) ? 1 : 0);
      return;
    default:
      out.put_raw(value, plain_size(member.type_id_));
  }
}

// An array item copied out into storage of its own type, as fetch_function requires.
template <typename Fn>
void with_item(const MessageMember& member, const void* field, size_t index, Fn&& fn) {
  if (member.type_id_ == ts::ROS_TYPE_MESSAGE) {
    fn(member.get_const_function(field, index));
  } else if (member.type_id_ == ts::ROS_TYPE_STRING) {
    std::string item;
    member.fetch_function(field, index, &item);
    fn(&item);
  } else if (member.type_id_ == ts::ROS_TYPE_WSTRING) {
    std::u16string item;
    member.fetch_function(field, index, &item);
    fn(&item);
  } else {
    alignas(long double) unsigned char item[sizeof(long double)];
    member.fetch_function(field, index, item);
    fn(item);
  }
}

void write_message(WireWriter& out, const MessageMembers& members, const void* message) {
  const auto* base = static_cast<const unsigned char*>(message);
  for (uint32_t i = 0; i < members.member_count_; ++i) {
    const MessageMember& member = members.members_[i];
    const void* field = base + member.offset_;
    if (!member.is_array_) {
      write_value(out, member, field);
      continue;
    }
    const size_t count = member.size_function(field);
    const bool fixed = member.array_size_ > 0 && !member.is_upper_bound_;
    if (!fixed) {
      out.put<uint32_t>(static_cast<uint32_t>(count));
    }
    for (size_t k = 0; k < count; ++k) {
      with_item(member, field, k, [&](const void* item) { write_value(out, member, item); });
    }
  }
}

void read_message(WireReader& in, const MessageMembers& members, void* message);

void check_string_bound(const MessageMember& member, size_t length) {
  if (member.string_upper_bound_ > 0 && length > member.string_upper_bound_) {
    throw MalformedMessage(std::string("field '") + member.name_ + "' is longer than its bound");
  }
}

void read_value(WireReader& in, const MessageMember& member, void* value) {
  switch (member.type_id_) {
    case ts::ROS_TYPE_STRING: {
      auto& text = *static_cast<std::string*>(value);
      text = in.get_string();
      check_string_bound(member, text.size());
      return;
    }
    case ts::ROS_TYPE_WSTRING: {
      const auto count = in.get<uint32_t>();
      if (count > in.remaining() / sizeof(char16_t)) throw MalformedMessage("message ends early");
      auto& text = *static_cast<std::u16string*>(value);
      text.resize(count);
      in.get_raw(text.data(), count * sizeof(char16_t));
      check_string_bound(member, count);
      return;
    }
    case ts::ROS_TYPE_MESSAGE:
      read_message(in, nested_members(member), value);
      return;
    case ts::ROS_TYPE_BOOLEAN:
      *static_cast<bool*>(value) = in.get<uint8_t>() != 0;
      return;
    default:
      in.get_raw(value, plain_size(member.type_id_));
  }
}

void read_item(WireReader& in, const MessageMember& member, void* field, size_t index) {
  if (member.type_id_ == ts::ROS_TYPE_MESSAGE) {
    read_value(in, member, member.get_function(field, index));
  } else if (member.type_id_ == ts::ROS_TYPE_STRING) {
    std::string item;
    read_value(in, member, &item);
    member.assign_function(field, index, &item);
  } else if (member.type_id_ == ts::ROS_TYPE_WSTRING) {
    std::u16string item;
    read_value(in, member, &item);
    member.assign_function(field, index, &item);
  } else {
    alignas(long double) unsigned char item[sizeof(long double)] = {};
    read_value(in, member, item);
    member.assign_function(field, index, item);
  }
}

void read_message(WireReader& in, const MessageMembers& members, void* message) {
  auto* base = static_cast<unsigned char*>(message);
  for (uint32_t i = 0; i < members.member_count_; ++i) {
    const MessageMember& member = members.members_[i];
    void* field = base + member.offset_;
    if (!member.is_array_) {
      read_value(in, member, field);
      continue;
    }
    const bool fixed = member.array_size_ > 0 && !member.is_upper_bound_;
    size_t count = member.array_size_;
    if (!fixed) {
      count = in.get<uint32_t>();
      // Every item takes at least one byte: a count beyond the rest is a lie, not a size.
      if (count > in.remaining() || (member.is_upper_bound_ && count > member.array_size_)) {
        throw MalformedMessage(std::string("field '") + member.name_ + "' has a bad length");
      }
      member.resize_function(field, count);
    }
    for (size_t k = 0; k < count; ++k) {
      read_item(in, member, field, k);
    }
  }
}

}  // namespace

const ServiceMembers& service_members(const rosidl_service_type_support_t* type_support) {
  const rosidl_service_type_support_t* handle =
      type_support == nullptr
          ? nullptr
          : get_service_typesupport_handle(type_support, ts::typesupport_identifier);
  if (handle == nullptr || handle->data == nullptr) {
    throw std::runtime_error("service type support is not C++ introspection type support");
  }
  return *static_cast<const ServiceMembers*>(handle->data);
}

const MessageMembers& message_members(const rosidl_message_type_support_t* type_support) {
  const rosidl_message_type_support_t* handle =
      type_support == nullptr
          ? nullptr
          : get_message_typesupport_handle(type_support, ts::typesupport_identifier);
  if (handle == nullptr || handle->data == nullptr) {
    throw std::runtime_error("message type support is not C++ introspection type support");
  }
  return *static_cast<const MessageMembers*>(handle->data);
}

std::string service_type_name(const ServiceMembers& members) {
  return slashed(members.service_namespace_) + "/" + members.service_name_;
}

std::string message_type_name(const MessageMembers& members) {
  return slashed(members.message_namespace_) + "/" + members.message_name_;
}

std::string serialize_message(const MessageMembers& members, const void* message) {
  WireWriter out;
  write_message(out, members, message);
  return out.take();
}

void deserialize_message(const std::string& bytes, const MessageMembers& members, void* message) {
  WireReader in(bytes);
  read_message(in, members, message);
  if (in.remaining() != 0) {
    throw MalformedMessage("message has trailing bytes");
  }
}

}  // namespace detail
}  // namespace rclcpp

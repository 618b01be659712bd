/*
 * Converts between YAML and ROS messages whose type is known only at run time, through the
 * introspection tables of member names, offsets, type ids and accessor functions. A DynamicMessage
 * owns the raw storage; filling walks the YAML and looks up each key in the table, while printing
 * walks the table itself. Both directions recurse into nested messages and use with_type to get
 * from a type id to a C++ type. A refused value throws std::invalid_argument, and fields written
 * before it keep their new values.
 */
#include "cli/message_yaml.hpp"

#include <rosidl_runtime_cpp/traits.hpp>
#include <rosidl_typesupport_introspection_cpp/field_types.hpp>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace ros2_standin {
namespace {

namespace ts = rosidl_typesupport_introspection_cpp;
using ts::MessageMember;

// Carries a type as an ordinary argument, so a generic lambda can recover it with decltype without
// a T being constructed.
template <typename T>
struct Tag {
  using type = T;
};

// Calls fn with the C++ type that the generated code uses for a plain field type.
template <typename Fn>
void with_type(uint8_t type_id, Fn&& fn) {
  // fn is instantiated for every type listed, so its body must compile for all of them. Nested
  // messages have no case and end in the default, which is why callers deal with ROS_TYPE_MESSAGE
  // first.
  switch (type_id) {
    case ts::ROS_TYPE_FLOAT:
      return fn(Tag<float>{});
    case ts::ROS_TYPE_DOUBLE:
      return fn(Tag<double>{});
    case ts::ROS_TYPE_LONG_DOUBLE:
      return fn(Tag<long double>{});
    case ts::ROS_TYPE_CHAR:
    case ts::ROS_TYPE_OCTET:
      return fn(Tag<unsigned char>{});
    case ts::ROS_TYPE_WCHAR:
      return fn(Tag<char16_t>{});
    case ts::ROS_TYPE_BOOLEAN:
      return fn(Tag<bool>{});
    case ts::ROS_TYPE_UINT8:
      return fn(Tag<uint8_t>{});
    case ts::ROS_TYPE_INT8:
      return fn(Tag<int8_t>{});
    case ts::ROS_TYPE_UINT16:
      return fn(Tag<uint16_t>{});
    case ts::ROS_TYPE_INT16:
      return fn(Tag<int16_t>{});
    case ts::ROS_TYPE_UINT32:
      return fn(Tag<uint32_t>{});
    case ts::ROS_TYPE_INT32:
      return fn(Tag<int32_t>{});
    case ts::ROS_TYPE_UINT64:
      return fn(Tag<uint64_t>{});
    case ts::ROS_TYPE_INT64:
      return fn(Tag<int64_t>{});
    case ts::ROS_TYPE_STRING:
      return fn(Tag<std::string>{});
    case ts::ROS_TYPE_WSTRING:
      return fn(Tag<std::u16string>{});
    default:
      throw std::invalid_argument("unsupported field type");
  }
}

// Valid only for members of type ROS_TYPE_MESSAGE; callers test the type id before they call it.
const MessageMembers& nested(const MessageMember& member) {
  return *static_cast<const MessageMembers*>(member.members_->data);
}

// Gives the slash form used in error texts: "example_interfaces::srv" and "AddTwoInts_Request"
// become "example_interfaces/srv/AddTwoInts_Request".
std::string type_name_of(const MessageMembers& members) {
  std::string ns = members.message_namespace_;
  for (size_t at = ns.find("::"); at != std::string::npos; at = ns.find("::", at)) {
    ns.replace(at, 2, "/");
  }
  return ns + "/" + members.message_name_;
}

// The ROS generators give a message without fields one placeholder member. Recognising it keeps
// the placeholder out of both input and output.
bool is_empty_structure(const MessageMembers& members) {
  return members.member_count_ == 1 &&
         std::string(members.members_[0].name_) == "structure_needs_at_least_one_member";
}

// ---- YAML to fields

[[noreturn]] void refuse(const std::string& field, const std::string& why) {
  throw std::invalid_argument("field '" + field + "': " + why);
}

template <typename T>
T parse_scalar(const YAML::Node& yaml, const std::string& field) {
  // A null node is not a scalar, so a field written with no value is refused here, even for
  // strings.
  if (!yaml.IsScalar()) refuse(field, "expected a single value");
  const std::string& text = yaml.Scalar();
  if constexpr (std::is_same_v<T, std::string>) {
    return text;
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    std::u16string wide;
    for (char c : text) {
      // Each byte becomes one UTF-16 unit, which is correct only for ASCII. The cast matters where
      // char is signed, as bytes from 0x80 up would be negative there.
      if (static_cast<unsigned char>(c) >= 0x80) refuse(field, "only ASCII text is supported");
      wide.push_back(static_cast<char16_t>(c));
    }
    return wide;
  } else if constexpr (std::is_same_v<T, bool>) {
    for (const char* word : {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"}) {
      if (text == word) return true;
    }
    for (const char* word : {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"}) {
      if (text == word) return false;
    }
    // refuse never returns, so this branch needs no return value.
    refuse(field, "'" + text + "' is not a bool");
  } else if constexpr (std::is_floating_point_v<T>) {
    // strtold sets errno on failure but does not clear it on success, so an old error would
    // otherwise be taken for a new one. Comparing end with the end of the text refuses trailing
    // characters, as in "1.5m".
    errno = 0;
    char* end = nullptr;
    const long double value = std::strtold(text.c_str(), &end);
    if (text.empty() || errno != 0 || end != text.c_str() + text.size()) {
      refuse(field, "'" + text + "' is not a number");
    }
    return static_cast<T>(value);
  } else {
    errno = 0;
    char* end = nullptr;
    // char16_t is unsigned but takes the signed path, so "-1" parses and is then refused by the
    // range check.
    const bool is_signed = std::is_signed_v<T> || std::is_same_v<T, char16_t>;
    long long sval = 0;
    unsigned long long uval = 0;
    if (is_signed) {
      sval = std::strtoll(text.c_str(), &end, 10);
    } else {
      // strtoull accepts a minus sign and wraps the result, so "-1" would come back as the largest
      // 64-bit value with no error.
      if (!text.empty() && text[0] == '-') refuse(field, "'" + text + "' is below the range");
      uval = std::strtoull(text.c_str(), &end, 10);
    }
    if (text.empty() || errno != 0 || end != text.c_str() + text.size()) {
      refuse(field, "'" + text + "' is not an integer in range");
    }
    using Limits = std::numeric_limits<T>;
    // The parse checks 64 bits only; this checks the field's own width. For uint8_t, "300" parses
    // without error and is refused against 255.
    if (is_signed ? (sval < static_cast<long long>(Limits::min()) ||
                     sval > static_cast<long long>(Limits::max()))
                  : uval > static_cast<unsigned long long>(Limits::max())) {
      refuse(field, "'" + text + "' is out of range");
    }
    return is_signed ? static_cast<T>(sval) : static_cast<T>(uval);
  }
}

// Declared ahead because fill_members and fill_field call each other for nested messages.
void fill_members(const YAML::Node& yaml, const MessageMembers& members, void* message,
                  const std::string& path);

void fill_field(const YAML::Node& yaml, const MessageMember& member, void* field,
                const std::string& path) {
  if (!member.is_array_) {
    if (member.type_id_ == ts::ROS_TYPE_MESSAGE) {
      fill_members(yaml, nested(member), field, path);
      return;
    }
    with_type(member.type_id_, [&](auto tag) {
      using T = typename decltype(tag)::type;
      *static_cast<T*>(field) = parse_scalar<T>(yaml, path);
    });
    return;
  }
  if (!yaml.IsSequence()) refuse(path, "expected a list");
  const size_t count = yaml.size();
  // array_size_ is the exact length of a fixed array, the limit of a bounded sequence and 0 for an
  // unbounded one. So double[3] needs exactly 3 items, while a sequence bounded at 3 takes 0 to 3.
  const bool fixed = member.array_size_ > 0 && !member.is_upper_bound_;
  if (fixed && count != member.array_size_) {
    refuse(path, "expected " + std::to_string(member.array_size_) + " items");
  }
  if (member.is_upper_bound_ && count > member.array_size_) {
    refuse(path, "more than " + std::to_string(member.array_size_) + " items");
  }
  // The items must exist before get_function or assign_function addresses them. A fixed array
  // already has its full length.
  if (!fixed) member.resize_function(field, count);
  for (size_t i = 0; i < count; ++i) {
    const std::string item_path = path + "[" + std::to_string(i) + "]";
    if (member.type_id_ == ts::ROS_TYPE_MESSAGE) {
      fill_members(yaml[i], nested(member), member.get_function(field, i), item_path);
      continue;
    }
    with_type(member.type_id_, [&](auto tag) {
      using T = typename decltype(tag)::type;
      // The value is copied in from a local of the item's exact type, so no pointer to the item is
      // needed, which a bool sequence could not give.
      T value = parse_scalar<T>(yaml[i], item_path);
      member.assign_function(field, i, &value);
    });
  }
}

void fill_members(const YAML::Node& yaml, const MessageMembers& members, void* message,
                  const std::string& path) {
  // Null changes nothing: the message, or the nested field, keeps the values it has.
  if (yaml.IsNull()) return;
  if (!yaml.IsMap()) {
    throw std::invalid_argument(
        (path.empty() ? std::string("the message") : "field '" + path + "'") +
        " must be a map of field names to values");
  }
  auto* base = static_cast<unsigned char*>(message);
  for (const auto& entry : yaml) {
    const std::string key = entry.first.as<std::string>();
    const MessageMember* found = nullptr;
    for (uint32_t i = 0; i < members.member_count_; ++i) {
      if (key == members.members_[i].name_) found = &members.members_[i];
    }
    // The second test also refuses the placeholder member of an empty message when the YAML names
    // it.
    if (found == nullptr || is_empty_structure(members)) {
      throw std::invalid_argument("'" + type_name_of(members) + "' has no field '" + key + "'");
    }
    // Paths grow as the walk descends, so an error deep inside reads like "points[2].x".
    fill_field(entry.second, *found, base + found->offset_, path.empty() ? key : path + "." + key);
  }
}

// ---- fields to YAML, in the generated traits' forms

void value_to_yaml(const MessageMember& member, const void* value, std::ostream& out) {
  // Characters and octets share their C++ type with uint8, so an overload could not tell them
  // apart; the type id has to choose the character form before with_type discards it.
  switch (member.type_id_) {
    case ts::ROS_TYPE_CHAR:
    case ts::ROS_TYPE_OCTET:
      rosidl_generator_traits::character_value_to_yaml(*static_cast<const unsigned char*>(value),
                                                       out);
      return;
    case ts::ROS_TYPE_WCHAR:
      rosidl_generator_traits::character_value_to_yaml(*static_cast<const char16_t*>(value), out);
      return;
    default:
      with_type(member.type_id_, [&](auto tag) {
        using T = typename decltype(tag)::type;
        rosidl_generator_traits::value_to_yaml(*static_cast<const T*>(value), out);
      });
  }
}

// An array item copied into storage of its own type (bool sequences have no addressable items).
template <typename Fn>
void with_item(const MessageMember& member, const void* field, size_t index, Fn&& fn) {
  // Nested messages are passed in place, without a copy. A plain item is a local copy, so the
  // pointer given to fn must not be kept after fn returns.
  if (member.type_id_ == ts::ROS_TYPE_MESSAGE) {
    fn(member.get_const_function(field, index));
    return;
  }
  with_type(member.type_id_, [&](auto tag) {
    typename decltype(tag)::type item{};
    member.fetch_function(field, index, &item);
    fn(&item);
  });
}

void block(const MessageMembers& members, const void* message, std::ostream& out,
           size_t indentation);

void block_field(const MessageMember& member, const void* field, std::ostream& out,
                 size_t indentation) {
  const std::string indent(indentation, ' ');
  out << indent;
  if (!member.is_array_) {
    if (member.type_id_ == ts::ROS_TYPE_MESSAGE) {
      out << member.name_ << ":\n";
      block(nested(member), field, out, indentation + 2);
    } else {
      out << member.name_ << ": ";
      value_to_yaml(member, field, out);
      out << "\n";
    }
    return;
  }
  const size_t count = member.size_function(field);
  if (count == 0) {
    // A bare "name:" would read back as null, which fill_field refuses for a list, so an empty one
    // is written as [].
    out << member.name_ << ": []\n";
    return;
  }
  out << member.name_ << ":\n";
  for (size_t i = 0; i < count; ++i) {
    with_item(member, field, i, [&](const void* item) {
      // The dash lines up with the field name, and a nested message starts on the next line, two
      // spaces deeper. A list of points at indentation 0 gives "points:", "-", "  x: 1.0".
      out << indent;
      if (member.type_id_ == ts::ROS_TYPE_MESSAGE) {
        out << "-\n";
        block(nested(member), item, out, indentation + 2);
      } else {
        out << "- ";
        value_to_yaml(member, item, out);
        out << "\n";
      }
    });
  }
}

void block(const MessageMembers& members, const void* message, std::ostream& out,
           size_t indentation) {
  if (is_empty_structure(members)) {
    out << "null\n";
    return;
  }
  const auto* base = static_cast<const unsigned char*>(message);
  for (uint32_t i = 0; i < members.member_count_; ++i) {
    block_field(members.members_[i], base + members.members_[i].offset_, out, indentation);
  }
}

// Writes everything on one line, as in {a: 1, b: [1, 2]}, with no line break at the end.
void flow(const MessageMembers& members, const void* message, std::ostream& out) {
  if (is_empty_structure(members)) {
    out << "null";
    return;
  }
  const auto* base = static_cast<const unsigned char*>(message);
  out << "{";
  for (uint32_t i = 0; i < members.member_count_; ++i) {
    const MessageMember& member = members.members_[i];
    const void* field = base + member.offset_;
    if (i > 0) out << ", ";
    out << member.name_ << ": ";
    // Writes one value, whether it is a single field or an item handed over by with_item, so both
    // take the same path into nested messages.
    auto one = [&](const void* value) {
      if (member.type_id_ == ts::ROS_TYPE_MESSAGE) {
        flow(nested(member), value, out);
      } else {
        value_to_yaml(member, value, out);
      }
    };
    if (!member.is_array_) {
      one(field);
      continue;
    }
    out << "[";
    const size_t count = member.size_function(field);
    for (size_t k = 0; k < count; ++k) {
      if (k > 0) out << ", ";
      with_item(member, field, k, one);
    }
    out << "]";
  }
  out << "}";
}

}  // namespace

DynamicMessage::DynamicMessage(const MessageMembers& members)
    : members_(members), storage_(::operator new(members.size_of_), Free{}) {
  // The storage is raw bytes until this call constructs the message in it and sets its initial
  // values; no field may be touched earlier.
  members_.init_function(storage_.get(), rosidl_runtime_cpp::MessageInitialization::ALL);
}

DynamicMessage::~DynamicMessage() {
  // Destroys the message, including the strings and sequences it owns. The bytes are released
  // afterwards, when storage_ itself is destroyed, so the order is the reverse of construction.
  members_.fini_function(storage_.get());
}

// Pairs with the ::operator new in the constructor. It frees memory only, as a void pointer has no
// destructor to run.
void DynamicMessage::Free::operator()(void* p) const {
  ::operator delete(p);
}

// The empty path marks the top level. Fields the YAML does not name keep their present values, and
// a throw can leave the message partly filled.
void fill_from_yaml(const YAML::Node& yaml, DynamicMessage& message) {
  fill_members(yaml, message.members(), message.data(), "");
}

std::string to_block_yaml(const DynamicMessage& message) {
  std::ostringstream out;
  block(message.members(), message.data(), out, 0);
  return out.str();
}

std::string to_flow_yaml(const DynamicMessage& message) {
  std::ostringstream out;
  flow(message.members(), message.data(), out);
  return out.str();
}

}  // namespace ros2_standin

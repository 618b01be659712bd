#include "names.hpp"

#include <cctype>
#include <cstddef>

#include "rclcpp/exceptions.hpp"

namespace rclcpp {
namespace detail {
namespace {

constexpr size_t kMaxNodeNameLength = 255;

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool is_digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

struct Fault {
  const char* message = nullptr;
  size_t index = 0;
  explicit operator bool() const { return message != nullptr; }
};

// Rules shared by namespaces and fully qualified names: absolute, tokens of [A-Za-z0-9_] that
// do not start with a digit, single slashes, no trailing slash.
Fault check_absolute(const std::string& name, const char* what_empty, const char* what_relative,
                     const char* what_trailing, const char* what_chars, const char* what_repeated,
                     const char* what_digit) {
  if (name.empty()) return {what_empty, 0};
  if (name[0] != '/') return {what_relative, 0};
  if (name.size() > 1 && name.back() == '/') return {what_trailing, name.size() - 1};
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '/') {
      if (i + 1 < name.size() && name[i + 1] == '/') return {what_repeated, i + 1};
      if (i + 1 < name.size() && is_digit(name[i + 1])) return {what_digit, i + 1};
    } else if (!is_name_char(c)) {
      return {what_chars, i};
    }
  }
  return {};
}

// The rules for a name as written, before expansion.
Fault check_written_name(const std::string& name) {
  if (name.empty()) return {"topic name must not be empty", 0};
  if (name.back() == '/') return {"topic name must not end with a forward slash", name.size() - 1};
  if (is_digit(name[0])) return {"topic name must not start with a number", 0};
  bool in_braces = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '{') {
      if (in_braces) return {"topic name must not have nested curly braces", i};
      in_braces = true;
    } else if (c == '}') {
      if (!in_braces) return {"topic name has a closing curly brace without an opening one", i};
      in_braces = false;
    } else if (c == '~') {
      if (i != 0) return {"topic name must not have a tilde anywhere but at the start", i};
      if (name.size() > 1 && name[1] != '/') {
        return {"topic name must have a forward slash after the tilde", 1};
      }
    } else if (c == '/') {
      if (i + 1 < name.size() && name[i + 1] == '/') {
        return {"topic name must not contain repeated forward slashes", i + 1};
      }
      if (i + 1 < name.size() && is_digit(name[i + 1])) {
        return {"topic name must not have a token that starts with a number", i + 1};
      }
    } else if (!is_name_char(c)) {
      return {
          "topic name must not contain characters other than alphanumerics, '_', '~', '{', "
          "or '}'",
          i};
    }
  }
  if (in_braces) return {"topic name has an unmatched curly brace", name.size() - 1};
  return {};
}

[[noreturn]] void refuse_service(const std::string& name, const Fault& fault) {
  throw exceptions::InvalidServiceNameError(name.c_str(), fault.message, fault.index);
}

std::string expand(const std::string& name, const std::string& node_name,
                   const std::string& node_namespace) {
  if (Fault fault = check_written_name(name)) refuse_service(name, fault);
  const std::string fqn = fully_qualified_name_of(node_name, node_namespace);
  std::string expanded;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '~') {
      expanded += fqn;
    } else if (name[i] == '{') {
      const size_t close = name.find('}', i);
      const std::string key = name.substr(i + 1, close - i - 1);
      if (key == "node") {
        expanded += node_name;
      } else if (key == "ns" || key == "namespace") {
        expanded += node_namespace == "/" ? "" : node_namespace;
      } else {
        refuse_service(name, {"topic name has an unknown substitution", i});
      }
      i = close;
    } else {
      expanded += name[i];
    }
  }
  if (expanded.empty() || expanded[0] != '/') {
    expanded = (node_namespace == "/" ? "/" : node_namespace + "/") + expanded;
  }
  if (Fault fault =
          check_absolute(expanded, "topic name must not be empty", "topic name must be absolute",
                         "topic name must not end with a forward slash",
                         "topic name must not contain characters other than "
                         "alphanumerics or '_'",
                         "topic name must not contain repeated forward slashes",
                         "topic name must not have a token that starts with a number")) {
    refuse_service(expanded, fault);
  }
  if (expanded == "/") refuse_service(expanded, {"topic name must not be only a forward slash", 0});
  return expanded;
}

}  // namespace

void validate_node_name(const std::string& name) {
  Fault fault;
  if (name.empty()) {
    fault = {"node name must not be empty", 0};
  } else if (name.size() > kMaxNodeNameLength) {
    fault = {"node name must not be longer than 255 characters", kMaxNodeNameLength};
  } else if (is_digit(name[0])) {
    fault = {"node name must not start with a number", 0};
  } else {
    for (size_t i = 0; i < name.size(); ++i) {
      if (!is_name_char(name[i])) {
        fault = {"node name must not contain characters other than alphanumerics or '_'", i};
        break;
      }
    }
  }
  if (fault) throw exceptions::InvalidNodeNameError(name.c_str(), fault.message, fault.index);
}

void validate_namespace(const std::string& namespace_) {
  if (Fault fault = check_absolute(
          namespace_, "namespace must not be empty",
          "namespace must be absolute, it must lead with a '/'",
          "namespace must not end with a '/', unless only a '/'",
          "namespace must not contain characters other than alphanumerics, '_', or '/'",
          "namespace must not contain repeated '/'",
          "namespace must not have a token that starts with a number")) {
    throw exceptions::InvalidNamespaceError(namespace_.c_str(), fault.message, fault.index);
  }
}

std::string absolute_namespace(const std::string& namespace_) {
  if (namespace_.empty() || namespace_[0] != '/') return "/" + namespace_;
  return namespace_;
}

std::string resolve_service_name(const std::string& name, const std::string& node_name,
                                 const std::string& node_namespace,
                                 const std::vector<std::pair<std::string, std::string>>& remaps) {
  const std::string expanded = expand(name, node_name, node_namespace);
  for (const auto& [from, to] : remaps) {
    if (expand(from, node_name, node_namespace) == expanded) {
      return expand(to, node_name, node_namespace);
    }
  }
  return expanded;
}

std::string logger_name_of(const std::string& node_name, const std::string& node_namespace) {
  std::string prefix;
  for (size_t i = 1; i < node_namespace.size(); ++i) {
    prefix += node_namespace[i] == '/' ? '.' : node_namespace[i];
  }
  return prefix.empty() ? node_name : prefix + "." + node_name;
}

std::string fully_qualified_name_of(const std::string& node_name,
                                    const std::string& node_namespace) {
  return (node_namespace == "/" ? "/" : node_namespace + "/") + node_name;
}

}  // namespace detail
}  // namespace rclcpp

#include "cli/type_support_loader.hpp"

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace ros2_standin {
namespace {

// Package and type names go into a file name and a symbol name: only the characters
// interface names may have, so that no argument can point at another library.
bool is_identifier(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

std::vector<std::string> split(const char* list, char separator) {
  std::vector<std::string> parts;
  if (list == nullptr) return parts;
  std::string text(list);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void* open_library(const std::string& file, std::string& tried) {
  std::vector<std::string> candidates;
  for (const auto& prefix : split(std::getenv("AMENT_PREFIX_PATH"), ':')) {
    candidates.push_back(prefix + "/lib/" + file);
  }
  for (const auto& dir : split(std::getenv("LD_LIBRARY_PATH"), ':')) {
    candidates.push_back(dir + "/" + file);
  }
  candidates.push_back(file);
  for (const auto& candidate : candidates) {
    if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_GLOBAL)) return handle;
    tried += "\n  " + candidate;
  }
  return nullptr;
}

}  // namespace

ServiceType load_service_type(const std::string& type) {
  const auto parts = split(type.c_str(), '/');
  const bool long_form = parts.size() == 3 && parts[1] == "srv";
  if (!(long_form || parts.size() == 2) || !is_identifier(parts.front()) ||
      !is_identifier(parts.back())) {
    throw std::runtime_error("'" + type + "' is not a service type (pkg/srv/Type)");
  }
  const std::string& package = parts.front();
  const std::string& name = parts.back();
  const std::string file = "lib" + package + "__rosidl_typesupport_introspection_cpp.so";
  std::string tried;
  void* library = open_library(file, tried);
  if (library == nullptr) {
    throw std::runtime_error("cannot find the type support of '" + type + "'; tried:" + tried);
  }
  const std::string symbol =
      "rosidl_typesupport_introspection_cpp__get_service_type_support_handle__" + package +
      "__srv__" + name;
  using Getter = const rosidl_service_type_support_t* (*)();
  auto getter = reinterpret_cast<Getter>(dlsym(library, symbol.c_str()));
  if (getter == nullptr) {
    throw std::runtime_error("package '" + package + "' has no service type '" + name + "'");
  }
  ServiceType service;
  service.name = package + "/srv/" + name;
  service.members = &rclcpp::detail::service_members(getter());
  return service;
}

}  // namespace ros2_standin

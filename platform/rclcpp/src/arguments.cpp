/*
 * Turns the ROS section of a command line into one Arguments value and tests node names against
 * the patterns its parameter rules carry. parse_arguments walks the tokens and hands each operand
 * to a helper, which appends to that value or overwrites one of its single settings, so command
 * line order is kept. Parameters files are flattened into the same rule list that -p fills. A
 * malformed rule stops the parse at once, while unknown arguments are gathered and thrown together
 * at the end.
 */
#include "arguments.hpp"

#include <rcutils/allocator.h>
#include <rcutils/logging.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <stdexcept>

#include "rclcpp/exceptions.hpp"
#include "yaml_value.hpp"

namespace rclcpp {
namespace detail {
namespace {

using exceptions::RCLError;
using exceptions::RCLInvalidROSArgsError;

// "lhs:=rhs" split at the first ":="; false when there is none or a needed side is empty.
bool split_rule(const std::string& rule, std::string& lhs, std::string& rhs, bool allow_empty_rhs) {
  auto at = rule.find(":=");
  // An at of 0 is an empty left side, as in ":=x". Both outputs are untouched on this return, but
  // an empty right side is only found after they have been overwritten.
  if (at == std::string::npos || at == 0) {
    return false;
  }
  lhs = rule.substr(0, at);
  rhs = rule.substr(at + 2);
  return allow_empty_rhs || !rhs.empty();
}

int severity_of(const std::string& text) {
  int severity = 0;
  if (rcutils_logging_severity_level_from_string(text.c_str(), rcutils_get_default_allocator(),
                                                 &severity) != RCUTILS_RET_OK) {
    // Clears whatever error state the call may have left in rcutils, since the exception now
    // carries the report.
    rcutils_reset_error();
    throw RCLInvalidROSArgsError("--log-level: '" + text +
                                 "' is not a severity (debug, info, warn, error, fatal)");
  }
  return severity;
}

void add_parameter(Arguments& args, const std::string& rule) {
  std::string name, text;
  if (!split_rule(rule, name, text, true)) {
    throw RCLInvalidROSArgsError("-p expects name:=value, got '" + rule + "'");
  }
  try {
    // A -p rule names no node, so it gets the pattern that matches every node. The empty text of
    // "name:=" is allowed through to the value parser.
    args.parameter_rules.push_back({"/**", name, parameter_value_from_text(text)});
  } catch (const std::invalid_argument& ex) {
    throw RCLInvalidROSArgsError("-p " + rule + ": " + ex.what());
  }
}

void add_remap(Arguments& args, const std::string& rule) {
  std::string from, to;
  if (!split_rule(rule, from, to, false)) {
    throw RCLInvalidROSArgsError("-r expects from:=to, got '" + rule + "'");
  }
  // The node name and namespace are single settings, so a later rule replaces an earlier one;
  // ordinary remaps all stay, in order.
  if (from == "__node" || from == "__name") {
    args.node_name = to;
  } else if (from == "__ns") {
    args.node_namespace = to;
  } else {
    args.name_remaps.emplace_back(from, to);
  }
}

// "talker:=debug" sets one logger, and a bare "debug" sets the default level. A rule with an empty
// side, such as "talker:=", is passed whole to severity_of.
void add_log_level(Arguments& args, const std::string& rule) {
  std::string logger, level;
  if (split_rule(rule, logger, level, false)) {
    args.logger_levels.emplace_back(logger, severity_of(level));
  } else {
    args.default_log_level = severity_of(rule);
  }
}

// Nested maps become dotted names: {a: {b: 1}} gives the parameter "a.b". The recursion stays
// outside the try block, so an error gets the full name put in front of it once and not again at
// each level.
void flatten_parameters(const YAML::Node& map, const std::string& prefix,
                        const std::string& node_pattern, std::vector<ParameterRule>& rules) {
  for (const auto& entry : map) {
    const std::string name = prefix + entry.first.as<std::string>();
    if (entry.second.IsMap()) {
      flatten_parameters(entry.second, name + ".", node_pattern, rules);
      continue;
    }
    try {
      rules.push_back({node_pattern, name, parameter_value_from_yaml(entry.second)});
    } catch (const std::invalid_argument& ex) {
      throw std::invalid_argument("parameter '" + name + "': " + ex.what());
    }
  }
}

// Walks the node keys (nested keys are namespaces) down to their "ros__parameters" maps.
void collect_nodes(const YAML::Node& map, const std::string& path,
                   std::vector<ParameterRule>& rules) {
  if (!map.IsMap()) {
    throw std::invalid_argument("'" + path + "' must be a map");
  }
  for (const auto& entry : map) {
    const std::string key = entry.first.as<std::string>();
    if (key != "ros__parameters") {
      collect_nodes(entry.second, path.empty() ? key : path + "/" + key, rules);
      continue;
    }
    if (!entry.second.IsMap()) {
      throw std::invalid_argument("ros__parameters of '" + path + "' must be a map");
    }
    const std::string pattern = (!path.empty() && path[0] == '/') ? path : "/" + path;
    flatten_parameters(entry.second, "", pattern, rules);
  }
}

void add_parameters_file(Arguments& args, const std::string& path) {
  // Collected apart from args, so that a file that fails adds no rules and the reordering below
  // touches this file's entries alone.
  std::vector<ParameterRule> rules;
  try {
    YAML::Node root = YAML::LoadFile(path);
    if (!root.IsMap()) {
      throw std::invalid_argument("the top level must be a map of node names");
    }
    collect_nodes(root, "", rules);
  } catch (const YAML::Exception& ex) {
    throw RCLError("cannot read parameters file '" + path + "': " + ex.what());
  } catch (const std::invalid_argument& ex) {
    throw RCLError("parameters file '" + path + "': " + ex.what());
  }
  // Within one file, the entries for a wildcard give way to those naming the node.
  std::stable_partition(rules.begin(), rules.end(), [](const ParameterRule& rule) {
    return rule.node_pattern.find('*') != std::string::npos;
  });
  // Appended after the rules already there: a file given after a -p overrides it, even through a
  // wildcard entry.
  args.parameter_rules.insert(args.parameter_rules.end(), rules.begin(), rules.end());
}

// Empty tokens are dropped, so "/a//b/" and "a/b" both give a, b. The loop ends because a missing
// slash counts as one at the end of the name, which moves start past it.
std::vector<std::string> tokens_of(const std::string& name) {
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (slash > start) tokens.push_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  return tokens;
}

// Matches the pattern from token p on against the name from token n on; both must run out
// together.
bool tokens_match(const std::vector<std::string>& pattern, size_t p,
                  const std::vector<std::string>& name, size_t n) {
  if (p == pattern.size()) {
    return n == name.size();
  }
  if (pattern[p] == "**") {
    for (size_t skip = n; skip <= name.size(); ++skip) {
      if (tokens_match(pattern, p + 1, name, skip)) return true;
    }
    return false;
  }
  // Must follow the "**" case, which can still match an exhausted name, and must precede the read
  // of name[n].
  if (n == name.size()) {
    return false;
  }
  // "*" is special only as a whole token; "cam*" is compared literally.
  return (pattern[p] == "*" || pattern[p] == name[n]) && tokens_match(pattern, p + 1, name, n + 1);
}

}  // namespace

Arguments parse_arguments(const std::vector<std::string>& argv) {
  Arguments args;
  std::vector<std::string> unknown;
  bool in_ros_args = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--ros-args") {
      in_ros_args = true;
      continue;
    }
    if (!in_ros_args) {
      continue;
    }
    // Closes the section; a later --ros-args opens another.
    if (arg == "--") {
      in_ros_args = false;
      continue;
    }
    const bool takes_operand = arg == "-p" || arg == "--param" || arg == "-r" || arg == "--remap" ||
                               arg == "--params-file" || arg == "--log-level";
    if (!takes_operand) {
      unknown.push_back(arg);
      continue;
    }
    // The section markers are never taken as operands, so "-p --" is reported here and not as a
    // bad rule.
    if (i + 1 >= argv.size() || argv[i + 1] == "--" || argv[i + 1] == "--ros-args") {
      throw RCLInvalidROSArgsError(arg + " needs an argument after it");
    }
    const std::string& operand = argv[++i];
    if (arg == "-p" || arg == "--param") {
      add_parameter(args, operand);
    } else if (arg == "-r" || arg == "--remap") {
      add_remap(args, operand);
    } else if (arg == "--params-file") {
      add_parameters_file(args, operand);
    } else {
      add_log_level(args, operand);
    }
  }
  if (!unknown.empty()) {
    throw exceptions::UnknownROSArgsError(std::move(unknown));
  }
  return args;
}

// Splitting both sides makes the leading slash irrelevant: "talker" matches "/talker".
bool node_pattern_matches(const std::string& pattern, const std::string& fully_qualified_name) {
  return tokens_match(tokens_of(pattern), 0, tokens_of(fully_qualified_name), 0);
}

}  // namespace detail
}  // namespace rclcpp

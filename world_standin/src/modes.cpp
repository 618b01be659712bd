#include "world_standin/modes.hpp"

#include <cerrno>
#include <cstdlib>

#include "world_standin/snapshot.hpp"

#ifndef SIM_SCENE_GZ_TRANSPORT_MAJOR
#error "modes.cpp needs the sim_scene_gz::api target (GZ_TARGETS)"
#endif

namespace world_standin {
namespace {

// A whole non-negative decimal number, or nothing.
std::optional<int> parseCount(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || value > 1000000000L) return std::nullopt;
  return static_cast<int>(value);
}

// The text after "prefix" when `text` starts with it.
std::optional<std::string> after(const std::string& text, const std::string& prefix) {
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return text.substr(prefix.size());
}

std::optional<int> parseDelay(const std::string& text) {
  const auto rest = after(text, "delay:");
  return rest ? parseCount(*rest) : std::nullopt;
}

}  // namespace

bool operator==(const SceneMode& a, const SceneMode& b) {
  return a.kind == b.kind && a.delay_ms == b.delay_ms;
}

bool operator==(const SystemAddMode& a, const SystemAddMode& b) {
  return a.kind == b.kind && a.delay_ms == b.delay_ms;
}

bool operator==(const JointMode& a, const JointMode& b) {
  return a.kind == b.kind && a.confirm_at == b.confirm_at && a.text == b.text;
}

std::string toString(const SceneMode& mode) {
  switch (mode.kind) {
    case SceneMode::Kind::kAnswer:
      return "answer";
    case SceneMode::Kind::kSilent:
      return "silent";
    case SceneMode::Kind::kFail:
      return "fail";
    case SceneMode::Kind::kEmpty:
      return "empty";
    case SceneMode::Kind::kDelay:
      return "delay:" + std::to_string(mode.delay_ms);
  }
  return "answer";
}

std::string toString(const SystemAddMode& mode) {
  switch (mode.kind) {
    case SystemAddMode::Kind::kAnswer:
      return "answer";
    case SystemAddMode::Kind::kFail:
      return "fail";
    case SystemAddMode::Kind::kSilent:
      return "silent";
    case SystemAddMode::Kind::kDelay:
      return "delay:" + std::to_string(mode.delay_ms);
  }
  return "answer";
}

std::string toString(const JointMode& mode) {
  switch (mode.kind) {
    case JointMode::Kind::kNormal:
      return "normal";
    case JointMode::Kind::kConfirmAt:
      return "confirm-at:" + std::to_string(mode.confirm_at);
    case JointMode::Kind::kNever:
      return "never";
    case JointMode::Kind::kNoSubscribe:
      return "no-subscribe";
    case JointMode::Kind::kText:
      return "text:" + mode.text;
    case JointMode::Kind::kLostReport:
      return "lost-report";
  }
  return "normal";
}

std::string toString(ResetMode mode) {
  return mode == ResetMode::kKeep ? "keep" : "recreate";
}

std::optional<SceneMode> parseSceneMode(const std::string& text) {
  if (text == "answer") return SceneMode::answer();
  if (text == "silent") return SceneMode::silent();
  if (text == "fail") return SceneMode::fail();
  if (text == "empty") return SceneMode::empty();
  if (const auto ms = parseDelay(text)) return SceneMode::delay(*ms);
  return std::nullopt;
}

std::optional<SystemAddMode> parseSystemAddMode(const std::string& text) {
  if (text == "answer") return SystemAddMode::answer();
  if (text == "fail") return SystemAddMode::fail();
  if (text == "silent") return SystemAddMode::silent();
  if (const auto ms = parseDelay(text)) return SystemAddMode::delay(*ms);
  return std::nullopt;
}

std::optional<JointMode> parseJointMode(const std::string& text) {
  if (text == "normal") return JointMode::normal();
  if (text == "never") return JointMode::never();
  if (text == "no-subscribe") return JointMode::noSubscribe();
  if (text == "lost-report") return JointMode::lostReport();
  if (const auto rest = after(text, "text:")) return JointMode::releaseText(*rest);
  if (const auto rest = after(text, "confirm-at:")) {
    const auto n = parseCount(*rest);
    if (n && *n >= 1) return JointMode::confirmAt(*n);
  }
  return std::nullopt;
}

std::optional<ResetMode> parseResetMode(const std::string& text) {
  if (text == "recreate") return ResetMode::kRecreate;
  if (text == "keep") return ResetMode::kKeep;
  return std::nullopt;
}

const char* toString(JointStatus status) {
  switch (status) {
    case JointStatus::kInvalid:
      return "invalid";
    case JointStatus::kWaiting:
      return "waiting";
    case JointStatus::kWelded:
      return "welded";
    case JointStatus::kReleased:
      return "released";
    case JointStatus::kRemoved:
      return "removed";
  }
  return "invalid";
}

std::string toString(SceneTopicsMode mode) {
  switch (mode) {
    case SceneTopicsMode::kPublish:
      return "publish";
    case SceneTopicsMode::kSilent:
      return "silent";
    case SceneTopicsMode::kLoseAdded:
      return "lose-added";
  }
  return "publish";
}

std::optional<SceneTopicsMode> parseSceneTopicsMode(const std::string& text) {
  if (text == "publish") return SceneTopicsMode::kPublish;
  if (text == "silent") return SceneTopicsMode::kSilent;
  if (text == "lose-added") return SceneTopicsMode::kLoseAdded;
  return std::nullopt;
}

StateRecordMode defaultStateRecordMode() {
  // Set by linking the release's libraries (sim_scene_gz::api).
#if SIM_SCENE_GZ_TRANSPORT_MAJOR < 12
  return StateRecordMode::kIgn;
#else
  return StateRecordMode::kGz;
#endif
}

std::string toString(StateRecordMode mode) {
  switch (mode) {
    case StateRecordMode::kGz:
      return "gz";
    case StateRecordMode::kIgn:
      return "ign";
    case StateRecordMode::kNone:
      return "none";
  }
  return "gz";
}

std::optional<StateRecordMode> parseStateRecordMode(const std::string& text) {
  if (text == "gz") return StateRecordMode::kGz;
  if (text == "ign") return StateRecordMode::kIgn;
  if (text == "none") return StateRecordMode::kNone;
  return std::nullopt;
}

std::string toString(PosesMode mode) {
  return mode == PosesMode::kSilent ? "silent" : "publish";
}

std::optional<PosesMode> parsePosesMode(const std::string& text) {
  if (text == "publish") return PosesMode::kPublish;
  if (text == "silent") return PosesMode::kSilent;
  return std::nullopt;
}

}  // namespace world_standin

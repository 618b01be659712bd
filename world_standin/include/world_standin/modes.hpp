// Fault modes of the stand-in world, with their one-word text forms
// ("answer", "delay:200", "confirm-at:3", "text:Detached", ...).
#pragma once

#include <optional>
#include <string>

namespace world_standin {

// How the world answers scene/info.
struct SceneMode {
  enum class Kind { kAnswer, kSilent, kFail, kEmpty, kDelay };
  Kind kind = Kind::kAnswer;
  int delay_ms = 0;

  static SceneMode answer() { return {Kind::kAnswer, 0}; }
  static SceneMode silent() { return {Kind::kSilent, 0}; }
  static SceneMode fail() { return {Kind::kFail, 0}; }
  static SceneMode empty() { return {Kind::kEmpty, 0}; }
  static SceneMode delay(int ms) { return {Kind::kDelay, ms}; }
};

// How the world answers entity/system/add.
struct SystemAddMode {
  enum class Kind { kAnswer, kFail, kSilent, kDelay };
  Kind kind = Kind::kAnswer;
  int delay_ms = 0;

  static SystemAddMode answer() { return {Kind::kAnswer, 0}; }
  static SystemAddMode fail() { return {Kind::kFail, 0}; }
  static SystemAddMode silent() { return {Kind::kSilent, 0}; }
  static SystemAddMode delay(int ms) { return {Kind::kDelay, ms}; }
};

// How a joint loaded from now on reacts to its detach topic.
struct JointMode {
  enum class Kind { kNormal, kConfirmAt, kNever, kNoSubscribe, kText, kLostReport };
  Kind kind = Kind::kNormal;
  int confirm_at = 0;  // kConfirmAt: the detach message (1-based) that releases
  std::string text;    // kText: published instead of "detached"

  static JointMode normal() { return {Kind::kNormal, 0, {}}; }
  static JointMode confirmAt(int n) { return {Kind::kConfirmAt, n, {}}; }
  static JointMode never() { return {Kind::kNever, 0, {}}; }
  static JointMode noSubscribe() { return {Kind::kNoSubscribe, 0, {}}; }
  static JointMode releaseText(std::string t) { return {Kind::kText, 0, std::move(t)}; }
  // Releases as normal, but the report of its first release reaches no one,
  // as when it goes out before the transport has connected the subscriber.
  static JointMode lostReport() { return {Kind::kLostReport, 0, {}}; }
};

// What a world reset does to the joints and models: `kRecreate` puts the
// models back as loaded and destroys and re-creates every joint, which then
// welds again; `kKeep` only rewinds the clock, as older simulators do.
enum class ResetMode { kRecreate, kKeep };

// What the world announces of its scene: `kPublish` the models it adds on
// scene/info and the ids it removes on scene/deletion, as the simulators do;
// `kSilent` neither topic; `kLoseAdded` the removals only, as if every
// announcement of an added model were lost.
enum class SceneTopicsMode { kPublish, kSilent, kLoseAdded };

// Which record of itself the world serves on its state service: `kGz` with
// the component names of the simulators from Harmonic on, `kIgn` with those
// of Fortress, `kNone` no state service at all, as an older world.
enum class StateRecordMode { kGz, kIgn, kNone };

// The record of the release this was built against: Fortress's names with
// ignition-transport 11, the later ones' otherwise.
StateRecordMode defaultStateRecordMode();

// Whether the world publishes its poses on pose/info.
enum class PosesMode { kPublish, kSilent };

bool operator==(const SceneMode& a, const SceneMode& b);
bool operator==(const SystemAddMode& a, const SystemAddMode& b);
bool operator==(const JointMode& a, const JointMode& b);

// Text forms: scene "answer|silent|fail|empty|delay:MS", system add
// "answer|fail|silent|delay:MS", joint
// "normal|confirm-at:N|never|no-subscribe|text:TEXT|lost-report" (TEXT is taken verbatim, blanks
// and line breaks included), reset "recreate|keep", state record
// "gz|ign|none", poses "publish|silent".
std::string toString(const SceneMode& mode);
std::string toString(const SystemAddMode& mode);
std::string toString(const JointMode& mode);
std::string toString(ResetMode mode);
std::string toString(SceneTopicsMode mode);
std::string toString(StateRecordMode mode);
std::string toString(PosesMode mode);
std::optional<SceneMode> parseSceneMode(const std::string& text);
std::optional<SystemAddMode> parseSystemAddMode(const std::string& text);
std::optional<JointMode> parseJointMode(const std::string& text);
std::optional<ResetMode> parseResetMode(const std::string& text);
std::optional<SceneTopicsMode> parseSceneTopicsMode(const std::string& text);
std::optional<StateRecordMode> parseStateRecordMode(const std::string& text);
std::optional<PosesMode> parsePosesMode(const std::string& text);

}  // namespace world_standin

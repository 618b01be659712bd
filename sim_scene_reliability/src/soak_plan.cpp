#include "soak_plan.hpp"

namespace sim_scene_reliability {

namespace {

using world_standin::JointMode;
using world_standin::SceneMode;
using world_standin::SystemAddMode;

// Change a mode before this share of requests, so that each lasts a few.
constexpr double kModeChange = 0.12;
constexpr double kSilentBurst = 0.004;
constexpr double kAttachShare = 0.55;
// Past the node's 5 s timeout for the system service: the world loads the
// joint, the node has answered "refused".
constexpr int kLateAnswerMs = 5100;
// Each a step of its own, between requests. A reset costs the node a release
// of every joint it loaded, over a second for each one that lets go unseen.
constexpr double kResetShare = 0.008;
constexpr double kRemoveShare = 0.015;
constexpr double kRespawnShare = 0.015;
constexpr double kRestartShare = 0.004;
constexpr double kRoundEvent = 0.4;

const std::string& mebibyteName() {
  static const std::string name(1024 * 1024, 'm');
  return name;
}

// Long enough to show in every message, short enough for the world to list
// quickly in its records of the joint requests it received.
const std::string& longLink() {
  static const std::string name(64 * 1024, 'l');
  return name;
}

// Long enough to make a topic on their own, too long together.
const std::string& longHold() {
  static const std::string name(40000, 'h');
  return name;
}

const std::string& longChild() {
  static const std::string name(40000, 'c');
  return name;
}

// Names of the world, drawn often so that holds collide, among names the
// world lacks and names that are hard to carry: XML specials, blanks,
// transport specials, non-ASCII text, control characters, bytes that are no
// UTF-8 text or no XML character, huge names. A mebibyte name is never one
// that reaches the world.
Weighted<std::string> children() {
  return {{10, "crate_1"},    {10, "crate_2"},     {8, "crate_3"},        {6, "crate_4"},
          {6, "crate_5"},     {3, "vemo"},         {2, "shelf"},          {3, "bin_a"},
          {2, "lid"},         {2, "marker"},       {2, "crate_9"},        {2, ""},
          {1, "crate<&>\"'"}, {1, "crate 1"},      {1, "crate@1"},        {1, "crate:=1"},
          {1, "/"},           {1, "crate//1"},     {1, "kiste_\xc3\xbc"}, {1, "crate_1\t"},
          {1, longChild()},   {1, mebibyteName()}, {1, "crate\x01"},      {1, "crate_\xc3"}};
}

Weighted<std::string> parents() {
  return {{30, ""},      {6, "vemo"}, {3, "crate_1"}, {3, "shelf"},   {2, "bin_a"},
          {2, "marker"}, {1, "lid"},  {1, "nobody"},  {1, "vemo<&>"}, {1, mebibyteName()}};
}

Weighted<std::string> links() {
  return {{40, ""},        {8, "tool0"},    {4, "base_link"},   {3, "shoulder"},
          {2, "body"},     {1, "frame"},    {1, "tray"},        {1, "no_such_link"},
          {1, " tool0"},   {1, "tool0\n"},  {1, "to&ol<0>"},    {1, "glied_\xc3\xb6"},
          {1, longLink()}, {1, "tool\x1b"}, {1, "\xed\xa0\x80"}};
}

Weighted<std::string> holds() {
  return {{30, ""},           {5, "default"},     {8, "left"},         {6, "right"},
          {2, "Left"},        {2, "left/inner"},  {2, "grip<&>\"'"},   {2, "greifer_\xc3\xbc"},
          {1, "tab\thold"},   {1, "line\nhold"},  {1, "cr\rhold"},     {1, "left gripper"},
          {1, "@left"},       {1, "left:=right"}, {1, "~left"},        {1, "/"},
          {1, "/left"},       {1, "left/"},       {1, "left//inner"},  {1, longHold()},
          {1, "left\x7f"},    {1, "grip\x02"},    {1, "\xef\xbf\xbe"}, {1, "left\xff"},
          {1, mebibyteName()}};
}

Weighted<std::string> jointTexts() {
  return {{1, "Detached"}, {1, "detached\n"}, {1, "released"}, {1, ""}};
}

}  // namespace

Names soakNames() {
  return {children(), parents(), links(), holds()};
}

Names clientNames(int client, const std::vector<std::string>& children) {
  const std::string prefix = "k" + std::to_string(client) + "_";
  Names names;
  for (const std::string& child : children) {
    names.children.push_back({10, child});
  }
  names.children.push_back({1, prefix + "ghost"});
  names.parents = {{20, ""}, {4, "vemo"}, {3, "crate_5"}, {1, "nobody"}};
  names.links = {{20, ""}, {4, "tool0"}, {3, "base_link"}, {1, "link_1"}, {1, "no_such_link"}};
  names.holds = {{10, prefix + "left"},
                 {6, prefix + "right"},
                 {3, prefix + "grip<&>"},
                 {1, prefix + "bad hold"},
                 {1, prefix + "line\nhold"}};
  return names;
}

SoakPlan::SoakPlan(std::uint64_t seed, bool silent_bursts, bool world_events, Names names)
    : random_(seed),
      silent_bursts_(silent_bursts),
      world_events_(world_events),
      names_(std::move(names)) {}

Step SoakPlan::next() {
  Step step;
  if (world_events_ && silent_left_ == 0 &&
      chance(kResetShare + kRemoveShare + kRespawnShare + kRestartShare)) {
    step.event = nextEvent(true);
    return step;
  }
  if (silent_left_ > 0) {
    // The last request of a burst finds its service answering again.
    if (--silent_left_ == 0 && silent_scene_) {
      step.scene = SceneMode::answer();
    } else if (silent_left_ == 0) {
      step.system_add = SystemAddMode::answer();
    }
  } else if (silent_bursts_ && chance(kSilentBurst)) {
    silent_left_ = between(1, 2);
    silent_scene_ = chance(0.5);
    if (silent_scene_) {
      step.scene = SceneMode::silent();
    } else {
      step.system_add = chance(0.5) ? SystemAddMode::silent() : SystemAddMode::delay(kLateAnswerMs);
    }
  }
  // A silent service stays silent for its whole burst.
  const bool burst = silent_left_ > 0;
  if (!step.scene && !(burst && silent_scene_) && chance(kModeChange)) {
    step.scene = nextSceneMode();
  }
  if (!step.system_add && !(burst && !silent_scene_) && chance(kModeChange)) {
    step.system_add = nextSystemAddMode();
  }
  if (chance(kModeChange)) {
    step.joint = nextJointMode();
  }

  drawRequest(step);
  return step;
}

Step SoakPlan::nextRequest() {
  Step step;
  drawRequest(step);
  return step;
}

Step SoakPlan::nextRound() {
  Step step;
  if (chance(0.5)) {
    step.scene = nextSceneMode();
  }
  if (chance(0.5)) {
    step.system_add = nextSystemAddMode();
  }
  if (chance(0.5)) {
    step.joint = nextJointMode();
  }
  if (world_events_ && chance(kRoundEvent)) {
    step.event = nextEvent(false);
  }
  return step;
}

void SoakPlan::drawRequest(Step& step) {
  step.is_attach = chance(kAttachShare);
  if (step.is_attach) {
    step.attach.child = pick(names_.children);
    step.attach.parent = pick(names_.parents);
    // Links of the default holder mostly; another holder mostly with its own.
    const bool default_holder = step.attach.parent.empty() || step.attach.parent == "vemo";
    step.attach.link = default_holder || chance(0.1) ? pick(names_.links) : std::string();
    step.attach.hold = pick(names_.holds);
  } else {
    step.detach.child = pick(names_.children);
    step.detach.hold = chance(0.5) ? std::string() : pick(names_.holds);
  }
}

WorldEvent SoakPlan::nextEvent(bool node_restarts) {
  WorldEvent event;
  const double world_shares = kResetShare + kRemoveShare + kRespawnShare;
  const double roll = std::uniform_real_distribution<double>(
      0.0, world_shares + (node_restarts ? kRestartShare : 0.0))(random_);
  event.kind = roll < kResetShare                  ? WorldEvent::Kind::kReset
               : roll < kResetShare + kRemoveShare ? WorldEvent::Kind::kRemove
               : roll < world_shares               ? WorldEvent::Kind::kRespawn
                                                   : WorldEvent::Kind::kNodeRestart;
  event.kill = chance(0.5);
  event.holder = chance(0.3);
  event.pick = random_();
  return event;
}

template <typename T>
const T& SoakPlan::pick(const Weighted<T>& choices) {
  int total = 0;
  for (const auto& choice : choices) {
    total += choice.first;
  }
  int roll = between(1, total);
  for (const auto& choice : choices) {
    roll -= choice.first;
    if (roll <= 0) {
      return choice.second;
    }
  }
  return choices.back().second;
}

bool SoakPlan::chance(double probability) {
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < probability;
}

int SoakPlan::between(int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random_);
}

SceneMode SoakPlan::nextSceneMode() {
  const int roll = between(1, 100);
  if (roll <= 70) {
    return SceneMode::answer();
  }
  if (roll <= 80) {
    return SceneMode::fail();
  }
  if (roll <= 88) {
    return SceneMode::empty();
  }
  return SceneMode::delay(between(10, 300));
}

SystemAddMode SoakPlan::nextSystemAddMode() {
  const int roll = between(1, 100);
  if (roll <= 70) {
    return SystemAddMode::answer();
  }
  if (roll <= 85) {
    return SystemAddMode::fail();
  }
  return SystemAddMode::delay(between(10, 300));
}

JointMode SoakPlan::nextJointMode() {
  static const auto kTexts = jointTexts();
  const int roll = between(1, 100);
  if (roll <= 60) {
    return JointMode::normal();
  }
  if (roll <= 76) {
    return JointMode::confirmAt(between(1, 4));
  }
  if (roll <= 82) {
    return JointMode::never();
  }
  if (roll <= 88) {
    return JointMode::noSubscribe();
  }
  return JointMode::releaseText(pick(kTexts));
}

}  // namespace sim_scene_reliability

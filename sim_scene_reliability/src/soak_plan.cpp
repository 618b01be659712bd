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
std::vector<std::pair<int, std::string>> children() {
  return {{10, "crate_1"},    {10, "crate_2"},     {8, "crate_3"},        {6, "crate_4"},
          {6, "crate_5"},     {3, "vemo"},         {2, "shelf"},          {3, "bin_a"},
          {2, "lid"},         {2, "marker"},       {2, "crate_9"},        {2, ""},
          {1, "crate<&>\"'"}, {1, "crate 1"},      {1, "crate@1"},        {1, "crate:=1"},
          {1, "/"},           {1, "crate//1"},     {1, "kiste_\xc3\xbc"}, {1, "crate_1\t"},
          {1, longChild()},   {1, mebibyteName()}, {1, "crate\x01"},      {1, "crate_\xc3"}};
}

std::vector<std::pair<int, std::string>> parents() {
  return {{30, ""},      {6, "vemo"}, {3, "crate_1"}, {3, "shelf"},   {2, "bin_a"},
          {2, "marker"}, {1, "lid"},  {1, "nobody"},  {1, "vemo<&>"}, {1, mebibyteName()}};
}

std::vector<std::pair<int, std::string>> links() {
  return {{40, ""},        {8, "tool0"},    {4, "base_link"},   {3, "shoulder"},
          {2, "body"},     {1, "frame"},    {1, "tray"},        {1, "no_such_link"},
          {1, " tool0"},   {1, "tool0\n"},  {1, "to&ol<0>"},    {1, "glied_\xc3\xb6"},
          {1, longLink()}, {1, "tool\x1b"}, {1, "\xed\xa0\x80"}};
}

std::vector<std::pair<int, std::string>> holds() {
  return {{30, ""},           {5, "default"},     {8, "left"},         {6, "right"},
          {2, "Left"},        {2, "left/inner"},  {2, "grip<&>\"'"},   {2, "greifer_\xc3\xbc"},
          {1, "tab\thold"},   {1, "line\nhold"},  {1, "cr\rhold"},     {1, "left gripper"},
          {1, "@left"},       {1, "left:=right"}, {1, "~left"},        {1, "/"},
          {1, "/left"},       {1, "left/"},       {1, "left//inner"},  {1, longHold()},
          {1, "left\x7f"},    {1, "grip\x02"},    {1, "\xef\xbf\xbe"}, {1, "left\xff"},
          {1, mebibyteName()}};
}

std::vector<std::pair<int, std::string>> jointTexts() {
  return {{1, "Detached"}, {1, "detached\n"}, {1, "released"}, {1, ""}};
}

}  // namespace

SoakPlan::SoakPlan(std::uint64_t seed, bool silent_bursts)
    : random_(seed), silent_bursts_(silent_bursts) {}

Step SoakPlan::next() {
  static const auto kChildren = children();
  static const auto kParents = parents();
  static const auto kLinks = links();
  static const auto kHolds = holds();

  Step step;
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
      step.system_add = SystemAddMode::silent();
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

  step.is_attach = chance(kAttachShare);
  if (step.is_attach) {
    step.attach.child = pick(kChildren);
    step.attach.parent = pick(kParents);
    // Links of the default holder mostly; another holder mostly with its own.
    const bool default_holder = step.attach.parent.empty() || step.attach.parent == "vemo";
    step.attach.link = default_holder || chance(0.1) ? pick(kLinks) : std::string();
    step.attach.hold = pick(kHolds);
  } else {
    step.detach.child = pick(kChildren);
    step.detach.hold = chance(0.5) ? std::string() : pick(kHolds);
  }
  return step;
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

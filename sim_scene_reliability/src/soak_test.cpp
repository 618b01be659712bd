// A long random sequence of attach and detach requests against the node,
// while the world refuses, delays, stays silent, holds on to its joints, is
// reset and loses models; every answer and, after every request or world
// event, what the world welds and the holds the node lists are compared with
// the reference model. Then several clients at once, each with children and
// hold names of its own and a reference model of its own, in rounds between
// which the world's modes change.
//
//   soak_test [--requests N] [--seed S] [--silent-bursts] [--clients K]
//             [--rounds R] [gtest flags]
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gz/transport/NodeOptions.hh>
#include <rclcpp/rclcpp.hpp>
#include <sim_scene_testing/scene_fixture.hpp>
#include <world_standin/client.hpp>
#include <world_standin/scene.hpp>

#include "async_client.hpp"
#include "reference_model.hpp"
#include "soak_plan.hpp"

namespace sim_scene_reliability {
namespace {

using namespace std::chrono_literals;

struct SoakOptions {
  std::uint64_t seed = 0;
  int requests = 500;
  bool silent_bursts = false;
  int clients = 4;
  int rounds = -1;  ///< Negative: one round for every 40 requests.
};

SoakOptions& soakOptions() {
  static SoakOptions options;
  return options;
}

// Held children that can never be released make later requests say little.
constexpr std::size_t kStuckLimit = 3;
// The world lists every system request in each inspection: one with a name
// this long makes every later inspection slow, so the epoch ends after it.
constexpr std::size_t kBulkyName = 4096;
// The node's timeout for each world request.
constexpr int kNodeTimeoutMs = 5000;
// Requests of each client in one round of several at once.
constexpr int kRoundRequests = 6;
// Models the world adds for the clients, three children each with crate_N.
constexpr int kClientModels = 12;
// A reset's releases take over a second for each joint that lets go unseen.
constexpr auto kEventBound = std::chrono::seconds(90);
constexpr char kWarnPrefix[] = "[WARN] [sim_scene]: ";
// The node subscribes to the world's clock and removals at its start; a reset
// or a removal before those subscriptions have met their publishers goes
// unseen.
constexpr auto kWatchSettle = std::chrono::seconds(3);
// The stand-in world sends its clock every 20 ms and at a reset: a second
// reset before the clock has moved on from the first shows the node no time
// going back (a real world sends its clock at every step).
constexpr auto kResetSpacing = std::chrono::milliseconds(60);

// The topic prefix of every pair the node gave up releasing, from its
// "'<child>' did not report itself detached as '<hold>' after 3 attempts".
std::vector<std::string> givenUpTopicBases(const std::string& log) {
  const std::string middle = "' did not report itself detached as '";
  const std::string end = "' after 3 attempts";
  std::vector<std::string> bases;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t child = line.find(": '");
    const std::size_t at = line.find(middle);
    if (child == std::string::npos || at == std::string::npos || at < child ||
        line.size() < end.size() || line.compare(line.size() - end.size(), end.size(), end) != 0) {
      continue;
    }
    const std::size_t hold = at + middle.size();
    bases.push_back("/sim/" + line.substr(hold, line.size() - end.size() - hold) + "/" +
                    line.substr(child + 3, at - child - 3) + "/");
  }
  return bases;
}

// A name as one log line can show it.
std::string shown(const std::string& name) {
  constexpr std::size_t kShownBytes = 100;
  std::ostringstream out;
  out << '\'';
  for (std::size_t i = 0; i < name.size() && i < kShownBytes; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte == '\n') {
      out << "\\n";
    } else if (byte == '\r') {
      out << "\\r";
    } else if (byte == '\t') {
      out << "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out << "\\x" << std::hex << static_cast<int>(byte) << std::dec;
    } else {
      out << name[i];
    }
  }
  out << '\'';
  if (name.size() > kShownBytes) {
    out << "...(" << name.size() << " bytes)";
  }
  return out.str();
}

std::string shown(const std::vector<std::string>& names) {
  std::string out = "[";
  for (const std::string& name : names) {
    out += (out.size() > 1 ? ", " : "") + shown(name);
  }
  return out + "]";
}

std::string shown(const std::vector<HoldEntry>& holds) {
  std::string out = "[";
  for (const HoldEntry& hold : holds) {
    out += (out.size() > 1 ? ", " : "") + shown(hold.hold) + " " + shown(hold.child) + " " +
           shown(hold.parent) + "/" + shown(hold.link) + " #" + std::to_string(hold.generation);
  }
  return out + "]";
}

std::string kindOf(const std::string& mode_text) {
  return mode_text.substr(0, mode_text.find(':'));
}

// An answer past the node's timeout counts apart from a short delay.
std::string systemAddKind(const world_standin::SystemAddMode& mode) {
  const bool late =
      mode.kind == world_standin::SystemAddMode::Kind::kDelay && mode.delay_ms >= kNodeTimeoutMs;
  return late ? "late" : kindOf(toString(mode));
}

class Soak : public sim_scene_testing::SceneFixture {
protected:
  void run(const SoakOptions& options);

private:
  struct Client;

  void startEpoch(int clients = 0);
  void endEpoch();
  /// False when the node did not end as it should; the epoch is then over.
  bool restartNode(int index, bool kill);
  void runStep(int index, const Step& step);
  void runClients(const SoakOptions& options);
  bool runRound(int round, std::vector<Client>& clients);
  void runEvent(int index, const WorldEvent& event);
  void applyFaults(const Step& step);
  std::string checkWorld();
  std::string checkHolds();
  std::string awaitWarnings(const std::vector<std::string>& expected, std::size_t log_start);
  std::vector<std::string> eventWarnings(std::size_t from);
  std::string extraWarnings();
  std::string shortfall();
  void mismatch(int index, const std::string& request, const std::string& what);
  std::string stepLog();
  int detachMessagesReceived();
  void report(const SoakOptions& options, std::chrono::steady_clock::duration took) const;

  world_standin::Scene scene_ = world_standin::loadSdfScene(SOAK_WORLD_FILE, 1);
  /// One for each client; the serial soak is the one client there is.
  std::vector<std::unique_ptr<ReferenceModel>> models_;
  WorldModes modes_;
  world_standin::ResetMode reset_mode_ = world_standin::ResetMode::kRecreate;
  bool epoch_over_ = false;
  /// Where the node's log of the current step begins.
  std::size_t step_log_ = 0;
  /// When the epoch's node was ready: it watches the world's clock since.
  std::chrono::steady_clock::time_point node_started_;
  std::chrono::steady_clock::time_point last_reset_;
  /// Warnings of world events the epoch's events called for so far.
  std::size_t expected_warnings_ = 0;
  /// The epoch's node was ended and started anew beside its world.
  bool restarted_ = false;
  /// The epoch's steps so far, one line each, shown with a mismatch.
  std::vector<std::string> history_;

  int attaches_ = 0;
  int welded_again_ = 0;
  int detaches_ = 0;
  int events_ = 0;
  int client_requests_ = 0;
  int rounds_ = 0;
  int epochs_ = 0;
  int mismatches_ = 0;
  int crashes_ = 0;
  int world_errors_ = 0;
  int losses_ = 0;
  std::map<std::string, int> injected_;
  std::map<std::string, int> met_;
};

/// One of several clients at once: its own plan, children and model.
struct Soak::Client {
  std::unique_ptr<AsyncClient> caller;
  std::unique_ptr<SoakPlan> plan;
  ReferenceModel* model = nullptr;
  int left = 0;  ///< Requests left in this round.
  std::string request;
  Answer expected;
};

void Soak::run(const SoakOptions& options) {
  const auto began = std::chrono::steady_clock::now();
  SoakPlan plan(options.seed, options.silent_bursts, true);
  startEpoch();
  int index = 0;
  for (int sent = 0; sent < options.requests;) {
    if (HasFatalFailure()) {
      return;
    }
    const Step step = plan.next();
    ++index;
    sent += step.event ? 0 : 1;
    try {
      if (step.event) {
        runEvent(index, *step.event);
      } else {
        runStep(index, step);
      }
    } catch (const world_standin::ClientError& error) {
      // The world, not the node: the epoch's state is unknown from here.
      ++world_errors_;
      epoch_over_ = true;
      std::cout << "soak: step " << index << ": " << error.what() << std::endl;
    }
    if (!step.event && sent % 1000 == 0) {
      std::cout << "soak: " << sent << " of " << options.requests << " requests, " << mismatches_
                << " mismatches, " << crashes_ << " crashes, " << world_errors_ << " world errors"
                << std::endl;
    }
    if (epoch_over_ || models_.front()->stuckChildren() >= kStuckLimit) {
      endEpoch();
      startEpoch();
    }
  }
  if (HasFatalFailure()) {
    return;
  }
  endEpoch();
  if (options.clients > 0) {
    runClients(options);
  }
  report(options, std::chrono::steady_clock::now() - began);
  EXPECT_EQ(mismatches_, 0) << "seed " << options.seed;
  EXPECT_EQ(crashes_, 0) << "seed " << options.seed;
  EXPECT_EQ(world_errors_, 0) << "seed " << options.seed;
}

void Soak::startEpoch(int clients) {
  // Each epoch is a new world and a new node, in a partition of their own.
  std::vector<std::string> world_args{"--world", SOAK_WORLD_FILE};
  world_standin::Scene scene = scene_;
  if (clients > 0) {
    world_args.insert(world_args.end(), {"--extra-models", std::to_string(kClientModels)});
    world_standin::addGeneratedModels(scene, kClientModels, 1);
  }
  // The model follows a node that finds an earlier node's joints by their
  // topics and tells releases by the joints' reports alone: a world without
  // a record (the record's own paths have tests of their own). A world
  // process treats its joints at every reset the same way, and the node
  // learns which from its first.
  reset_mode_ = world_standin::ResetMode::kRecreate;
  world_args.insert(world_args.end(),
                    {"--reset-mode", toString(reset_mode_), "--state-record", "none"});
  start(world_args);
  // The partition the transport itself runs in, whichever variable set it.
  const std::string partition = gz::transport::NodeOptions().Partition();
  models_.clear();
  for (int model = 0; model < std::max(clients, 1); ++model) {
    models_.push_back(std::make_unique<ReferenceModel>(scene, "vemo", partition));
  }
  modes_ = WorldModes{};
  epoch_over_ = false;
  expected_warnings_ = 0;
  node_started_ = std::chrono::steady_clock::now();
  restarted_ = false;
  history_.clear();
  ++epochs_;
}

// A new node beside the same world, as a launch file's respawn or a user's
// Ctrl-C and up-arrow makes one; it knows nothing of the last one's holds.
bool Soak::restartNode(int index, bool kill) {
  nodeProcess().signal(kill ? SIGKILL : SIGTERM);
  const auto status = nodeProcess().waitForExit(20s);
  if (!kill && status != 0) {
    ++crashes_;
    epoch_over_ = true;
    std::cout << "soak: step " << index << ": the node ended with status "
              << (status ? *status : -2) << " on SIGTERM:\n"
              << nodeProcess().output() << std::endl;
    return false;
  }
  startNode();
  node_started_ = std::chrono::steady_clock::now();
  expected_warnings_ = 0;
  step_log_ = 0;
  // A killed node's services stay in discovery until its silence runs out,
  // and a request meanwhile may go to them.
  if (kill) {
    std::this_thread::sleep_for(4s);
  }
  return true;
}

void Soak::endEpoch() {
  if (nodeProcess().running()) {
    nodeProcess().signal(SIGTERM);
    const auto status = nodeProcess().waitForExit(20s);
    if (status != 0) {
      ++crashes_;
      std::cout << "soak: the node ended with status " << (status ? *status : -2)
                << " on SIGTERM:\n"
                << nodeProcess().output() << std::endl;
    }
  }
  worldProcess().signal(SIGTERM);
  worldProcess().waitForExit(20s);
}

void Soak::runStep(int index, const Step& step) {
  step_log_ = nodeProcess().output().size();
  applyFaults(step);
  CallTrace trace;
  Answer expected;
  Answer got;
  std::string request;
  bool lost = false;
  try {
    if (step.is_attach) {
      const AttachCall& call = step.attach;
      ++attaches_;
      request = "attach " + shown(call.child) + " to " + shown(call.parent) + "/" +
                shown(call.link) + " as " + shown(call.hold);
      expected = models_.front()->attach(call, modes_, trace);
      const auto response = attach(call.child, call.parent, call.link, call.hold);
      got.success = response.success;
      got.message = response.message;
    } else {
      const DetachCall& call = step.detach;
      ++detaches_;
      request = "detach " + shown(call.child) + " as " + shown(call.hold);
      expected = models_.front()->detach(call, trace);
      const int received = trace.detach_published ? detachMessagesReceived() : 0;
      const std::size_t log_start = nodeProcess().output().size();
      const auto response = detach(call.child, call.hold);
      got.success = response.success;
      got.message = response.message;
      got.released = response.released;
      lost = trace.detach_published &&
             detachMessagesReceived() - received <
                 sim_scene_testing::releasesPublished(nodeProcess().output().substr(log_start));
    }
  } catch (const std::exception& error) {
    got.message = std::string("no answer: ") + error.what();
  }

  const std::string modes = " [world now: scene " + toString(modes_.scene) + ", system/add " +
                            toString(modes_.system_add) + ", new joints " +
                            shown(toString(modes_.joint)) + "]";
  history_.push_back("step " + std::to_string(index) + ": " + request + modes + ": " +
                     (got.success ? "true " : "false ") + shown(got.message) + " released " +
                     shown(got.released));
  if (trace.scene_asked && modes_.scene.kind != world_standin::SceneMode::Kind::kAnswer) {
    ++met_["scene:" + kindOf(toString(modes_.scene))];
  }
  if (trace.system_asked && modes_.system_add.kind != world_standin::SystemAddMode::Kind::kAnswer) {
    ++met_["system_add:" + systemAddKind(modes_.system_add)];
  }
  if (trace.joint_welded_again) {
    ++welded_again_;
  }
  if (trace.joint_loaded && modes_.joint.kind != world_standin::JointMode::Kind::kNormal) {
    ++met_["joint:" + kindOf(toString(modes_.joint))];
  }

  if (!nodeProcess().running()) {
    ++crashes_;
    epoch_over_ = true;
    std::cout << "soak: step " << index << ": the node ended during " << request << modes << ":\n"
              << nodeProcess().output() << std::endl;
    return;
  }
  if (lost) {
    // The transport lost a release on a connection that had just come up:
    // the world and the model part ways, which says nothing of the node.
    ++losses_;
    epoch_over_ = true;
    std::cout << "soak: step " << index << ": the transport lost a release during " << request
              << modes << std::endl;
    return;
  }
  if (got.success != expected.success || got.message != expected.message ||
      got.released != expected.released) {
    mismatch(index, request + modes,
             "expected " + std::string(expected.success ? "true " : "false ") +
                 shown(expected.message) + " released " + shown(expected.released) + ", got " +
                 (got.success ? "true " : "false ") + shown(got.message) + " released " +
                 shown(got.released));
    return;
  }
  for (const std::string& problem : {checkWorld(), checkHolds(), extraWarnings()}) {
    if (!problem.empty()) {
      mismatch(index, request + modes, problem);
    }
  }
  if (trace.system_asked &&
      (step.attach.hold.size() > kBulkyName || step.attach.link.size() > kBulkyName)) {
    epoch_over_ = true;
  }
}

void Soak::applyFaults(const Step& step) {
  using world_standin::JointMode;
  using world_standin::SceneMode;
  using world_standin::SystemAddMode;
  if (step.scene) {
    world().setSceneMode(*step.scene);
    modes_.scene = *step.scene;
    if (step.scene->kind != SceneMode::Kind::kAnswer) {
      ++injected_["scene:" + kindOf(toString(*step.scene))];
    }
  }
  if (step.system_add) {
    world().setSystemAddMode(*step.system_add);
    modes_.system_add = *step.system_add;
    if (step.system_add->kind != SystemAddMode::Kind::kAnswer) {
      ++injected_["system_add:" + systemAddKind(*step.system_add)];
    }
  }
  if (step.joint) {
    world().setJointMode(*step.joint);
    modes_.joint = *step.joint;
    if (step.joint->kind != JointMode::Kind::kNormal) {
      ++injected_["joint:" + kindOf(toString(*step.joint))];
    }
  }
}

// What every client's model expects together: each holds children of its
// own, so their welds and holds add up.
std::string Soak::checkWorld() {
  std::vector<std::string> welded;
  std::size_t requests = 0;
  for (const auto& model : models_) {
    const std::vector<std::string> own = model->welded();
    welded.insert(welded.end(), own.begin(), own.end());
    requests += model->systemRequests();
  }
  std::sort(welded.begin(), welded.end());
  welded.erase(std::unique(welded.begin(), welded.end()), welded.end());
  world_standin::Snapshot last;
  const auto agrees = [&](const world_standin::Snapshot& snapshot) {
    last = snapshot;
    return snapshot.welded == welded && snapshot.requests.size() == requests;
  };
  // A weld or a release takes effect at the world's next step.
  if (world().waitUntil(agrees, 3s)) {
    return {};
  }
  return "the world welds " + shown(last.welded) + " after " +
         std::to_string(last.requests.size()) + " system requests; expected " + shown(welded) +
         " after " + std::to_string(requests);
}

std::string Soak::checkHolds() {
  std::vector<HoldEntry> listed;
  try {
    for (const auto& hold : listHolds()) {
      listed.push_back(
          {hold.hold_name, hold.child_model, hold.parent_model, hold.parent_link, hold.generation});
    }
  } catch (const std::runtime_error& error) {
    return std::string("the node did not list its holds: ") + error.what();
  }
  std::vector<HoldEntry> expected;
  for (const auto& model : models_) {
    const std::vector<HoldEntry> own = model->holds();
    expected.insert(expected.end(), own.begin(), own.end());
  }
  std::sort(expected.begin(), expected.end(), [](const HoldEntry& a, const HoldEntry& b) {
    return std::tie(a.hold, a.child) < std::tie(b.hold, b.child);
  });
  if (listed != expected) {
    return "the node lists " + shown(listed) + "; expected " + shown(expected);
  }
  return {};
}

// The node's warnings of world events in its log from `from` on, sorted.
std::vector<std::string> Soak::eventWarnings(std::size_t from) {
  std::vector<std::string> lines;
  const std::string log = nodeProcess().output().substr(from);
  for (std::size_t at = log.find(kWarnPrefix); at != std::string::npos;
       at = log.find(kWarnPrefix, at + 1)) {
    // A name may hold a line break: a warning runs up to the next line that
    // starts with a log level.
    const std::size_t begin = at + std::strlen(kWarnPrefix);
    const std::size_t next = log.find("\n[", begin);
    std::string line =
        log.substr(begin, next == std::string::npos ? std::string::npos : next - begin);
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    }
    if (line.find(" was reset; ") != std::string::npos ||
        line.find(" was removed from world ") != std::string::npos) {
      lines.push_back(line);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Waits until the node has logged each of `expected` since `log_start`; one
// event is one warning for each hold (one for a reset), so the epoch's
// warnings so far must be as many as its events called for.
std::string Soak::awaitWarnings(const std::vector<std::string>& expected, std::size_t log_start) {
  std::vector<std::string> wanted = expected;
  std::sort(wanted.begin(), wanted.end());
  expected_warnings_ += wanted.size();
  const auto arrived = [&]() {
    const std::vector<std::string> lines = eventWarnings(log_start);
    return std::includes(lines.begin(), lines.end(), wanted.begin(), wanted.end());
  };
  const auto deadline = std::chrono::steady_clock::now() + kEventBound;
  while (!arrived() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  if (!arrived()) {
    return "the node warned " + shown(eventWarnings(log_start)) + "; expected " + shown(wanted);
  }
  return extraWarnings();
}

// A warning of a world event that no event of the epoch called for: checked
// after every step, since one may come long after its cause.
std::string Soak::extraWarnings() {
  const std::vector<std::string> lines = eventWarnings(0);
  if (lines.size() <= expected_warnings_) {
    return {};
  }
  return "the node warned of world events " + std::to_string(lines.size()) +
         " times in this "
         "epoch, expected " +
         std::to_string(expected_warnings_) + ": " + shown(lines);
}

// A joint that received some, but fewer, detach messages than the node's
// releases sent lost one on the way: a connection that has just come up (a
// joint made again by a reset has a new one) can drop its first message.
// One that received none was never sent one, unless the node found no
// subscriber on its topic within its bound while the world's joint listens
// there: discovery of a subscriber just made again was slower than that.
// And a joint that lets go within the node's three attempts, and heard from
// the node, yet was given up on, lost one of them or its report: later
// requests of several clients at once can make up its count.
std::string Soak::shortfall() {
  std::map<std::string, int> expected;
  for (const auto& model : models_) {
    const std::map<std::string, int> own = model->detachMessages();
    expected.insert(own.begin(), own.end());
  }
  const std::string log = nodeProcess().output().substr(step_log_);
  const std::vector<world_standin::JointInfo> joints = world().joints();
  for (const auto& joint : joints) {
    const auto found = expected.find(joint.detach_topic);
    if (found != expected.end() && joint.detach_messages > 0 &&
        joint.detach_messages < found->second) {
      return shown(joint.detach_topic) + " received " + std::to_string(joint.detach_messages) +
             " detach messages of " + std::to_string(found->second);
    }
    const bool listens = joint.status != world_standin::JointStatus::kRemoved &&
                         joint.status != world_standin::JointStatus::kInvalid &&
                         joint.mode.kind != world_standin::JointMode::Kind::kNoSubscribe;
    if (listens &&
        log.find("Nothing is listening on " + joint.detach_topic + "\n") != std::string::npos) {
      return "the node found nothing listening on " + shown(joint.detach_topic) +
             ", where the world's joint listens";
    }
  }
  for (const std::string& base : givenUpTopicBases(log)) {
    for (const auto& joint : joints) {
      const bool lets_go = joint.mode.kind == world_standin::JointMode::Kind::kNormal ||
                           (joint.mode.kind == world_standin::JointMode::Kind::kConfirmAt &&
                            joint.mode.confirm_at <= 3);
      if (lets_go && joint.detach_messages > 0 && joint.detach_topic.rfind(base, 0) == 0) {
        return "the node gave up on " + shown(joint.detach_topic) +
               ", which lets go within its attempts";
      }
    }
  }
  return {};
}

void Soak::runEvent(int index, const WorldEvent& event) {
  using world_standin::ResetMode;
  std::size_t log_start = nodeProcess().output().size();
  step_log_ = log_start;
  std::vector<std::string> warnings;
  std::string warnings_missing;
  std::string what;
  ReferenceModel& any = *models_.front();
  if (std::chrono::steady_clock::now() - node_started_ < kWatchSettle) {
    return;
  }
  if (event.kind == WorldEvent::Kind::kReset && restarted_) {
    // The model does not follow what a reset does to the joints an earlier
    // node left (the node tells whether the world made them anew from their
    // pair's shared state topic): the epoch ends instead.
    epoch_over_ = true;
    return;
  }
  if (event.kind == WorldEvent::Kind::kReset) {
    const ResetMode mode = reset_mode_;
    // A reset that puts the models back also removes one spawned since, and
    // the node hears of both at once: no such reset here.
    const bool respawned_held = std::any_of(
        models_.begin(), models_.end(), [](const auto& model) { return model->holdsRespawned(); });
    if (mode == ResetMode::kRecreate && respawned_held) {
      return;
    }
    what = "reset (" + toString(mode) + ")";
    std::this_thread::sleep_until(last_reset_ + kResetSpacing);
    std::vector<std::pair<std::string, std::string>> released;
    for (const auto& model : models_) {
      const EventOutcome outcome = model->reset(mode);
      released.insert(released.end(), outcome.released.begin(), outcome.released.end());
    }
    std::sort(released.begin(), released.end());
    warnings.push_back(resetWarning(world().inspect().world, released));
    ++injected_["world:reset-" + toString(mode)];
    world().resetWorld();
    last_reset_ = std::chrono::steady_clock::now();
  } else if (event.kind == WorldEvent::Kind::kRemove) {
    std::vector<std::pair<std::size_t, std::pair<std::string, std::string>>> held;
    for (std::size_t model = 0; model < models_.size(); ++model) {
      for (const auto& pair : models_[model]->heldPairs()) {
        held.emplace_back(model, pair);
      }
    }
    if (held.empty()) {
      return;
    }
    const auto& [owner, pair] = held[event.pick % held.size()];
    const std::string name =
        event.holder ? models_[owner]->holderOf(pair.first, pair.second) : pair.second;
    const std::string model = any.topLevelOf(name);
    what = "remove " + shown(model) + " (" + (event.holder ? "holder" : "child") + " of " +
           shown(pair.second) + " as " + shown(pair.first) + ")";
    for (const auto& reference : models_) {
      const EventOutcome outcome = reference->remove(model);
      warnings.insert(warnings.end(), outcome.warnings.begin(), outcome.warnings.end());
    }
    ++injected_[event.holder ? "world:remove-holder" : "world:remove-child"];
    world().removeModel(model);
  } else if (event.kind == WorldEvent::Kind::kNodeRestart) {
    what = std::string("restart the node (") + (event.kill ? "killed" : "stopped") + ")";
    RestartOutcome outcome;
    for (const auto& model : models_) {
      const RestartOutcome own = model->restartNode(modes_);
      outcome.welded.insert(outcome.welded.end(), own.welded.begin(), own.welded.end());
      outcome.idle.insert(outcome.idle.end(), own.idle.begin(), own.idle.end());
    }
    std::sort(outcome.welded.begin(), outcome.welded.end());
    std::sort(outcome.idle.begin(), outcome.idle.end());
    ++injected_[event.kill ? "node:kill" : "node:stop"];
    if (!restartNode(index, event.kill)) {
      return;
    }
    restarted_ = true;
    log_start = 0;
    const std::string world_name = world().inspect().world;
    const std::vector<std::pair<std::string, std::string>> lines{
        {kWarnPrefix, restartWarning(world_name, outcome)},
        {"[INFO] [sim_scene]: ", restartNote(world_name, outcome)}};
    for (const auto& [prefix, text] : lines) {
      if (!text.empty() && !nodeProcess().waitForOutput(prefix + text, kEventBound)) {
        warnings_missing = "the new node did not log " + shown(prefix + text);
      }
    }
  } else {
    std::vector<std::string> removed;
    for (const std::string& model : any.removedModels()) {
      if (any.respawnable(model)) {
        removed.push_back(model);
      }
    }
    if (removed.empty()) {
      return;
    }
    const std::string model = removed[event.pick % removed.size()];
    what = "respawn " + shown(model);
    for (const auto& reference : models_) {
      reference->respawn(model);
    }
    ++injected_["world:respawn"];
    world().respawnModel(model);
  }
  ++events_;
  history_.push_back("step " + std::to_string(index) + ": " + what);

  const std::string warned =
      warnings_missing.empty() ? awaitWarnings(warnings, log_start) : warnings_missing;
  std::vector<std::string> problems{checkWorld(), checkHolds()};
  problems.erase(std::remove(problems.begin(), problems.end(), std::string()), problems.end());
  if (!nodeProcess().running()) {
    ++crashes_;
    epoch_over_ = true;
    std::cout << "soak: step " << index << ": the node ended during " << what << ":\n"
              << nodeProcess().output() << std::endl;
    return;
  }
  // The node's warnings are its own, whatever the transport lost.
  if (!warned.empty()) {
    problems.insert(problems.begin(), warned);
  }
  const std::string lost = problems.empty() || !warned.empty() ? std::string() : shortfall();
  if (!lost.empty()) {
    ++losses_;
    epoch_over_ = true;
    std::cout << "soak: step " << index << ": the transport lost a release during " << what << ": "
              << lost << "; then " << problems.front() << "; the node logged:\n"
              << stepLog() << std::endl;
    return;
  }
  for (const std::string& problem : problems) {
    mismatch(index, what, problem);
  }
}

// Several clients at once, each with children and hold names of its own: a
// request of one may wait on the world while another's are answered, and
// every answer is still the one its own model gives. The world's modes
// change only between rounds, with no request in flight.
void Soak::runClients(const SoakOptions& options) {
  const int rounds = options.rounds >= 0 ? options.rounds : std::max(1, options.requests / 40);
  startEpoch(options.clients);
  std::vector<Client> clients(static_cast<std::size_t>(options.clients));
  for (int k = 0; k < options.clients; ++k) {
    const int first = 3 * k + 1;
    std::vector<std::string> children{
        "crate_" + std::to_string(k % 4 + 1), "gen_" + std::to_string(first),
        "gen_" + std::to_string(first + 1), "gen_" + std::to_string(first + 2)};
    if (k >= 4) {
      children.erase(children.begin());
    }
    Client& client = clients[static_cast<std::size_t>(k)];
    client.caller = std::make_unique<AsyncClient>("soak_client_" + std::to_string(k + 1),
                                                  "/sim_scene", std::chrono::seconds(30));
    client.plan = std::make_unique<SoakPlan>(options.seed + static_cast<std::uint64_t>(k) + 1,
                                             false, false, clientNames(k + 1, children));
    client.model = models_[static_cast<std::size_t>(k)].get();
  }
  SoakPlan between(options.seed ^ 0x9e3779b97f4a7c15ULL, false, true);
  for (int round = 1; round <= rounds && !epoch_over_; ++round) {
    if (HasFatalFailure()) {
      return;
    }
    try {
      const Step faults = between.nextRound();
      applyFaults(faults);
      if (faults.event) {
        runEvent(-round, *faults.event);
      }
      if (!epoch_over_ && !runRound(round, clients)) {
        epoch_over_ = true;
      }
    } catch (const world_standin::ClientError& error) {
      ++world_errors_;
      epoch_over_ = true;
      std::cout << "soak: round " << round << ": " << error.what() << std::endl;
    }
  }
  clients.clear();
  endEpoch();
}

// False when the round ended the phase.
bool Soak::runRound(int round, std::vector<Client>& clients) {
  ++rounds_;
  step_log_ = nodeProcess().output().size();
  rclcpp::executors::SingleThreadedExecutor executor;
  for (Client& client : clients) {
    executor.add_node(client.caller->node());
    client.left = kRoundRequests;
  }
  const std::string at = "round " + std::to_string(round) + " of several clients";
  const auto send = [this](Client& client) {
    const Step step = client.plan->nextRequest();
    CallTrace trace;
    ++client_requests_;
    if (step.is_attach) {
      const AttachCall& call = step.attach;
      client.request = "attach " + shown(call.child) + " to " + shown(call.parent) + "/" +
                       shown(call.link) + " as " + shown(call.hold);
      client.expected = client.model->attach(call, modes_, trace);
      client.caller->sendAttach(call);
    } else {
      const DetachCall& call = step.detach;
      client.request = "detach " + shown(call.child) + " as " + shown(call.hold);
      client.expected = client.model->detach(call, trace);
      client.caller->sendDetach(call);
    }
    --client.left;
  };
  for (Client& client : clients) {
    send(client);
  }
  bool answered = true;
  std::vector<std::string> problems;
  const auto deadline = std::chrono::steady_clock::now() + kEventBound;
  while (std::any_of(clients.begin(), clients.end(),
                     [](const Client& c) { return c.caller->busy(); })) {
    if (std::chrono::steady_clock::now() >= deadline) {
      answered = false;
      problems.push_back("no answer within the bound");
      break;
    }
    executor.spin_once(10ms);
    for (std::size_t k = 0; k < clients.size(); ++k) {
      Client& client = clients[k];
      const std::optional<Answer> got = client.caller->takeAnswer();
      if (!got) {
        continue;
      }
      const Answer& expected = client.expected;
      if (got->success != expected.success || got->message != expected.message ||
          got->released != expected.released) {
        problems.push_back("client " + std::to_string(k + 1) + ": " + client.request +
                           ": expected " + (expected.success ? "true " : "false ") +
                           shown(expected.message) + " released " + shown(expected.released) +
                           ", got " + (got->success ? "true " : "false ") + shown(got->message) +
                           " released " + shown(got->released));
      }
      if (client.left > 0) {
        send(client);
      }
    }
  }
  for (Client& client : clients) {
    executor.remove_node(client.caller->node());
  }
  if (!nodeProcess().running()) {
    ++crashes_;
    std::cout << "soak: " << at << ": the node ended:\n" << nodeProcess().output() << std::endl;
    return false;
  }
  if (answered) {
    for (const std::string& problem : {checkWorld(), checkHolds(), extraWarnings()}) {
      if (!problem.empty()) {
        problems.push_back(problem);
      }
    }
  }
  const std::string lost = problems.empty() ? std::string() : shortfall();
  if (!lost.empty()) {
    ++losses_;
    std::cout << "soak: " << at << ": the transport lost a release: " << lost << "; then "
              << problems.front() << std::endl;
    return false;
  }
  const std::string modes = " [world now: scene " + toString(modes_.scene) + ", system/add " +
                            toString(modes_.system_add) + ", new joints " +
                            shown(toString(modes_.joint)) + "]";
  for (const std::string& problem : problems) {
    mismatch(-round, at + modes, problem);
  }
  return problems.empty();
}

int Soak::detachMessagesReceived() {
  int received = 0;
  for (const auto& joint : world().joints()) {
    received += joint.detach_messages;
  }
  return received;
}

// The node's log of the current step, at most a few kilobytes of it.
std::string Soak::stepLog() {
  constexpr std::size_t kShownLog = 6000;
  const std::string log = nodeProcess().output().substr(step_log_);
  return log.size() <= kShownLog ? log : log.substr(0, kShownLog) + "...";
}

void Soak::mismatch(int index, const std::string& request, const std::string& what) {
  ++mismatches_;
  epoch_over_ = true;
  // Rounds of several clients count as negative steps.
  std::cout << "soak: MISMATCH at " << (index < 0 ? "round " : "step ") << std::abs(index)
            << " (seed " << soakOptions().seed << "): " << request << ": " << what
            << "; the node logged:\n"
            << stepLog() << "soak: the epoch's steps so far:\n";
  constexpr std::size_t kShownSteps = 60;
  const std::size_t first = history_.size() > kShownSteps ? history_.size() - kShownSteps : 0;
  for (std::size_t step = first; step < history_.size(); ++step) {
    std::cout << "  " << history_[step] << "\n";
  }
  std::cout << std::flush;
}

void Soak::report(const SoakOptions& options, std::chrono::steady_clock::duration took) const {
  const auto figures = [](const std::map<std::string, int>& counts) {
    std::string out;
    for (const auto& [kind, count] : counts) {
      out += " " + kind + "=" + std::to_string(count);
    }
    return out.empty() ? std::string(" none") : out;
  };
  std::cout << "soak: seed " << options.seed << ": " << attaches_ + detaches_ << " requests ("
            << attaches_ << " attach, " << detaches_ << " detach), " << events_ << " world events, "
            << client_requests_ << " requests of " << options.clients << " clients at once in "
            << rounds_ << " rounds, in " << epochs_ << " epochs, "
            << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s\n"
            << "soak: attaches that welded a pair's joint again: " << welded_again_ << "\n"
            << "soak: faults injected:" << figures(injected_) << "\n"
            << "soak: requests that met a fault:" << figures(met_) << "\n"
            << "soak: mismatches " << mismatches_ << ", crashes " << crashes_ << ", world errors "
            << world_errors_ << ", releases the transport lost " << losses_ << std::endl;
}

TEST_F(Soak, EveryAnswerAndEveryWeldMatchTheReferenceModel) {
  run(soakOptions());
}

// Takes the soak's own flags out of argv; false on a bad one.
bool parseSoakFlags(int& argc, char** argv, SoakOptions& options, bool& seeded) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const bool has_value = i + 1 < argc;
    if (flag == "--requests" && has_value) {
      options.requests = std::atoi(argv[++i]);
      if (options.requests <= 0) {
        return false;
      }
    } else if (flag == "--seed" && has_value) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
      seeded = true;
    } else if (flag == "--clients" && has_value) {
      options.clients = std::atoi(argv[++i]);
      if (options.clients < 0 || options.clients > 8) {
        return false;
      }
    } else if (flag == "--rounds" && has_value) {
      options.rounds = std::atoi(argv[++i]);
      if (options.rounds < 0) {
        return false;
      }
    } else if (flag == "--silent-bursts") {
      options.silent_bursts = true;
    } else if (flag.rfind("--", 0) == 0 && flag.rfind("--ros-args", 0) != 0) {
      return false;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return true;
}

}  // namespace
}  // namespace sim_scene_reliability

int main(int argc, char** argv) {
  using sim_scene_reliability::soakOptions;
  ::testing::InitGoogleTest(&argc, argv);
  bool seeded = false;
  if (!sim_scene_reliability::parseSoakFlags(argc, argv, soakOptions(), seeded)) {
    std::cerr << "usage: soak_test [--requests N] [--seed S] [--silent-bursts] [--clients K]\n"
                 "                 [--rounds R] [gtest flags]\n";
    return 2;
  }
  if (!seeded) {
    std::random_device entropy;
    soakOptions().seed = (static_cast<std::uint64_t>(entropy()) << 32) | entropy();
  }
  std::cout << "soak: seed " << soakOptions().seed << " (again with --seed " << soakOptions().seed
            << "), " << soakOptions().requests << " requests"
            << (soakOptions().silent_bursts ? ", silent bursts" : "") << std::endl;
  sim_scene_testing::useOwnDiscoveryPorts();
  rclcpp::init(argc, argv);
  const int status = RUN_ALL_TESTS();
  rclcpp::shutdown();
  return status;
}

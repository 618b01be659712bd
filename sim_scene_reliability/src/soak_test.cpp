// A long random sequence of attach and detach requests against the node,
// while the world refuses, delays, stays silent or holds on to its joints;
// every answer and, after every request, what the world welds and the holds
// the node lists are compared with the reference model.
//
//   soak_test [--requests N] [--seed S] [--silent-bursts] [gtest flags]
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gz/transport/NodeOptions.hh>
#include <rclcpp/rclcpp.hpp>
#include <sim_scene_testing/scene_fixture.hpp>
#include <world_standin/client.hpp>
#include <world_standin/scene.hpp>

#include "reference_model.hpp"
#include "soak_plan.hpp"

namespace sim_scene_reliability {
namespace {

using namespace std::chrono_literals;

struct SoakOptions {
  std::uint64_t seed = 0;
  int requests = 500;
  bool silent_bursts = false;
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
  void startEpoch();
  void endEpoch();
  void runStep(int index, const Step& step);
  void applyFaults(const Step& step);
  void checkWorld(int index, const std::string& request);
  void checkHolds(int index, const std::string& request);
  void mismatch(int index, const std::string& request, const std::string& what);
  int detachMessagesReceived();
  void report(const SoakOptions& options, std::chrono::steady_clock::duration took) const;

  world_standin::Scene scene_ = world_standin::loadSdfScene(SOAK_WORLD_FILE, 1);
  std::unique_ptr<ReferenceModel> model_;
  WorldModes modes_;
  bool epoch_over_ = false;

  int attaches_ = 0;
  int welded_again_ = 0;
  int detaches_ = 0;
  int epochs_ = 0;
  int mismatches_ = 0;
  int crashes_ = 0;
  int world_errors_ = 0;
  int losses_ = 0;
  std::map<std::string, int> injected_;
  std::map<std::string, int> met_;
};

void Soak::run(const SoakOptions& options) {
  const auto began = std::chrono::steady_clock::now();
  SoakPlan plan(options.seed, options.silent_bursts);
  startEpoch();
  for (int index = 1; index <= options.requests; ++index) {
    if (HasFatalFailure()) {
      return;
    }
    try {
      runStep(index, plan.next());
    } catch (const world_standin::ClientError& error) {
      // The world, not the node: the epoch's state is unknown from here.
      ++world_errors_;
      epoch_over_ = true;
      std::cout << "soak: step " << index << ": " << error.what() << std::endl;
    }
    if (index % 1000 == 0) {
      std::cout << "soak: " << index << " of " << options.requests << " requests, " << mismatches_
                << " mismatches, " << crashes_ << " crashes, " << world_errors_ << " world errors"
                << std::endl;
    }
    if (epoch_over_ || model_->stuckChildren() >= kStuckLimit) {
      endEpoch();
      startEpoch();
    }
  }
  if (HasFatalFailure()) {
    return;
  }
  endEpoch();
  report(options, std::chrono::steady_clock::now() - began);
  EXPECT_EQ(mismatches_, 0) << "seed " << options.seed;
  EXPECT_EQ(crashes_, 0) << "seed " << options.seed;
  EXPECT_EQ(world_errors_, 0) << "seed " << options.seed;
}

void Soak::startEpoch() {
  // Each epoch is a new world and a new node, in a partition of their own.
  start({"--world", SOAK_WORLD_FILE});
  // The partition the transport itself runs in, whichever variable set it.
  model_ =
      std::make_unique<ReferenceModel>(scene_, "vemo", gz::transport::NodeOptions().Partition());
  modes_ = WorldModes{};
  epoch_over_ = false;
  ++epochs_;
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
      expected = model_->attach(call, modes_, trace);
      const auto response = attach(call.child, call.parent, call.link, call.hold);
      got.success = response.success;
      got.message = response.message;
    } else {
      const DetachCall& call = step.detach;
      ++detaches_;
      request = "detach " + shown(call.child) + " as " + shown(call.hold);
      expected = model_->detach(call, trace);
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
  checkWorld(index, request + modes);
  checkHolds(index, request + modes);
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

void Soak::checkWorld(int index, const std::string& request) {
  const std::vector<std::string> welded = model_->welded();
  const std::size_t requests = model_->systemRequests();
  world_standin::Snapshot last;
  const auto agrees = [&](const world_standin::Snapshot& snapshot) {
    last = snapshot;
    return snapshot.welded == welded && snapshot.requests.size() == requests;
  };
  // A weld or a release takes effect at the world's next step.
  if (!world().waitUntil(agrees, 3s)) {
    mismatch(index, request,
             "the world welds " + shown(last.welded) + " after " +
                 std::to_string(last.requests.size()) + " system requests; expected " +
                 shown(welded) + " after " + std::to_string(requests));
  }
}

void Soak::checkHolds(int index, const std::string& request) {
  std::vector<HoldEntry> listed;
  try {
    for (const auto& hold : listHolds()) {
      listed.push_back(
          {hold.hold_name, hold.child_model, hold.parent_model, hold.parent_link, hold.generation});
    }
  } catch (const std::runtime_error& error) {
    mismatch(index, request, std::string("the node did not list its holds: ") + error.what());
    return;
  }
  const std::vector<HoldEntry> expected = model_->holds();
  if (listed != expected) {
    mismatch(index, request, "the node lists " + shown(listed) + "; expected " + shown(expected));
  }
}

int Soak::detachMessagesReceived() {
  int received = 0;
  for (const auto& joint : world().joints()) {
    received += joint.detach_messages;
  }
  return received;
}

void Soak::mismatch(int index, const std::string& request, const std::string& what) {
  ++mismatches_;
  epoch_over_ = true;
  std::cout << "soak: MISMATCH at step " << index << " (seed " << soakOptions().seed
            << "): " << request << ": " << what << std::endl;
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
            << attaches_ << " attach, " << detaches_ << " detach) in " << epochs_ << " epochs, "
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
    std::cerr << "usage: soak_test [--requests N] [--seed S] [--silent-bursts] [gtest flags]\n";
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

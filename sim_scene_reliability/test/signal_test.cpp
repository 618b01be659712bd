// SIGINT and SIGTERM while a handler waits for the world: the handler runs
// to its end, its caller gets the answer, and the node exits with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;

struct SignalCase {
  std::string name;
  int signal_number;
  bool during_attach;  // else during a detach
};

// Failures name the case, not its bytes.
void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.name;
}

class SignalWhileWaiting : public SceneFixture, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalWhileWaiting, TheHandlerFinishesAndTheNodeExitsWithZero) {
  const SignalCase& c = GetParam();
  std::string answer;
  std::unique_ptr<ChildProcess> caller;
  if (c.during_attach) {
    start({"--system-add-mode", "delay:2000"});
    answer = "'crate_1' welded to vemo/base_link as 'default'";
    caller = std::make_unique<ChildProcess>(
        std::vector<std::string>{cliExecutable(), "service", "call", service_prefix_ + "/attach",
                                 "velmor_helper_msgs/srv/AttachModel", "{child_model: crate_1}"});
    // The joint is queued; the world answers the system request 2 s later.
    ASSERT_TRUE(worldProcess().waitForOutput("joint 0 loaded", 30s)) << worldProcess().output();
  } else {
    start({"--joint-mode", "never"});
    ASSERT_TRUE(attach("crate_1").success);
    answer = "'crate_1' is still held as 'default': the joint did not report itself detached";
    caller = std::make_unique<ChildProcess>(
        std::vector<std::string>{cliExecutable(), "service", "call", service_prefix_ + "/detach",
                                 "velmor_helper_msgs/srv/DetachModel", "{child_model: crate_1}"});
    // The first release is out; two more attempts follow, about 1 s in all.
    ASSERT_TRUE(world().waitUntil(
        [](const world_standin::Snapshot& s) {
          return !s.joints.empty() && s.joints.front().detach_messages >= 1;
        },
        30s));
  }

  nodeProcess().signal(c.signal_number);
  EXPECT_EQ(nodeProcess().waitForExit(30s), 0) << nodeProcess().output();
  EXPECT_EQ(nodeLog("[INFO] [sim_scene]: " + answer).size(), 1u) << nodeProcess().output();
  ASSERT_EQ(caller->waitForExit(30s), 0) << caller->output();
  EXPECT_NE(caller->output().find(answer), std::string::npos) << caller->output();
  if (c.during_attach) {
    expectWorldWelds({"crate_1"});
  } else {
    EXPECT_EQ(world().joints().front().detach_messages, 3);
    expectWorldWelds({"crate_1"});
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SignalWhileWaiting,
                         ::testing::Values(SignalCase{"SigintDuringAttach", SIGINT, true},
                                           SignalCase{"SigtermDuringAttach", SIGTERM, true},
                                           SignalCase{"SigintDuringDetach", SIGINT, false}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace sim_scene_testing

// SIGINT and SIGTERM while a handler waits for the world: the handler runs
// to its end and the node exits with status 0; the answer reaches its caller.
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

const std::string kWelded = "'crate_1' welded to vemo/base_link as 'default'";
const std::string kStillHeld =
    "'crate_1' is still held as 'default': the joint did not report itself detached";

class WaitingHandler : public SceneFixture {
protected:
  /// Starts a world and the node, then a call from another process that
  /// keeps the node's handler waiting for the world: an attach whose joint
  /// request the world answers 2 s late, or a detach of a joint that never
  /// confirms (three attempts, about 1.5 s). Returns once the handler waits;
  /// nothing when the world or the node did not start.
  std::unique_ptr<ChildProcess> startWaitingCall(bool attach_call) {
    if (attach_call) {
      start({"--system-add-mode", "delay:2000"});
    } else {
      start({"--joint-mode", "never"});
      EXPECT_TRUE(attach("crate_1").success);
    }
    if (HasFatalFailure()) {
      return nullptr;
    }
    auto caller =
        std::make_unique<ChildProcess>(outsideCall(attach_call ? "attach" : "detach", "crate_1"));
    if (attach_call) {
      // The joint is queued; the answer to the joint request is 2 s away.
      EXPECT_TRUE(worldProcess().waitForOutput("joint 0 loaded", 30s)) << worldProcess().output();
    } else {
      EXPECT_TRUE(waitForFirstDetachMessage(30s));
    }
    return caller;
  }
};

struct SignalCase {
  std::string name;
  int signal_number;
  bool during_attach;  // else during a detach
};

// Failures name the case, not its bytes.
void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.name;
}

class SignalWhileWaiting : public WaitingHandler,
                           public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalWhileWaiting, TheHandlerFinishesAndTheNodeExitsWithZero) {
  const SignalCase& c = GetParam();
  std::unique_ptr<ChildProcess> caller;
  for (int run = 1;; ++run) {
    caller = startWaitingCall(c.during_attach);
    ASSERT_TRUE(caller);
    nodeProcess().signal(c.signal_number);
    EXPECT_EQ(nodeProcess().waitForExit(30s), 0) << nodeProcess().output();
    // A release the transport lost says nothing of the handler.
    if (c.during_attach || !releaseLost() || run == 3) break;
  }
  const std::string answer = c.during_attach ? kWelded : kStillHeld;
  EXPECT_EQ(nodeLog("[INFO] [sim_scene]: " + answer).size(), 1u) << nodeProcess().output();
  ASSERT_TRUE(caller->waitForExit(30s).has_value()) << caller->output();
  EXPECT_NE(caller->output().find(answer), std::string::npos) << caller->output();
  if (!c.during_attach) {
    EXPECT_EQ(world().joints().front().detach_messages, 3);
  }
  expectWorldWelds({"crate_1"});
}

INSTANTIATE_TEST_SUITE_P(Table, SignalWhileWaiting,
                         ::testing::Values(SignalCase{"SigintDuringAttach", SIGINT, true},
                                           SignalCase{"SigtermDuringAttach", SIGTERM, true},
                                           SignalCase{"SigintDuringDetach", SIGINT, false},
                                           SignalCase{"SigtermDuringDetach", SIGTERM, false}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace sim_scene_testing

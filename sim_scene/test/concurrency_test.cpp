// Requests for different children are carried out at once, those for one
// child in the order they came; the hold listing never waits; many callers
// at once are all answered, a flood beyond the limit is refused, and a
// shutdown answers what never started.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>
#include <sim_scene_testing/service_call.hpp>

#include "service_qos.hpp"

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;
using world_standin::JointMode;
using Strings = std::vector<std::string>;

const std::string kStillHeld =
    "'crate_1' is still held as 'default': the joint did not report itself detached";

/// The answers a caller's client holds before it spins. With DDS a client's
/// history receives the answers to every client of the service, and the
/// client picks out its own: a caller among a hundred loses its answer to the
/// others' unless it holds them all, and the flood's 1,200 come to one.
constexpr std::size_t kCallerDepth = 2048;

/// A caller of its own, for requests sent without waiting for their answers.
class Caller {
public:
  Caller()
      : node_(std::make_shared<rclcpp::Node>("concurrency_caller")),
        attach_(node_->create_client<AttachModel>("/sim_scene/attach",
                                                  sim_scene::callingQos(kCallerDepth))),
        detach_(node_->create_client<DetachModel>("/sim_scene/detach",
                                                  sim_scene::callingQos(kCallerDepth))) {
    EXPECT_TRUE(attach_->wait_for_service(20s));
    EXPECT_TRUE(detach_->wait_for_service(20s));
  }

  rclcpp::Client<AttachModel>::SharedFuture attach(const std::string& child,
                                                   const std::string& hold = "") {
    auto request = std::make_shared<AttachModel::Request>();
    request->child_model = child;
    request->hold_name = hold;
    return attach_->async_send_request(request).future.share();
  }

  rclcpp::Client<DetachModel>::SharedFuture detach(const std::string& child) {
    auto request = std::make_shared<DetachModel::Request>();
    request->child_model = child;
    return detach_->async_send_request(request).future.share();
  }

  /// Spins until every future is ready; false after `timeout`.
  template <typename Future>
  bool waitAll(const std::vector<Future>& futures, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const Future& future : futures) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (future.wait_for(0s) == std::future_status::ready) {
        continue;
      }
      if (left <= 0s || rclcpp::spin_until_future_complete(node_, future, left) !=
                            rclcpp::FutureReturnCode::SUCCESS) {
        return false;
      }
    }
    return true;
  }

private:
  std::shared_ptr<rclcpp::Node> node_;
  rclcpp::Client<AttachModel>::SharedPtr attach_;
  rclcpp::Client<DetachModel>::SharedPtr detach_;
};

class Concurrency : public SceneFixture {
protected:
  /// crate_1 held by a joint that never lets go: each detach of it waits
  /// for the world about 2 s, then answers that it is still held.
  void holdCrate1ForGood(const std::vector<std::string>& world_args = {}) {
    start(world_args);
    world().setJointMode(JointMode::never());
    ASSERT_TRUE(attach("crate_1").success);
    world().setJointMode(JointMode::normal());
  }
};

TEST_F(Concurrency, WhileOneChildWaitsOnTheWorldOtherRequestsAreAnsweredFirst) {
  holdCrate1ForGood();
  ChildProcess waiting_detach(outsideCall("detach", "crate_1"));
  ASSERT_TRUE(waitForFirstDetachMessage(30s)) << waiting_detach.output();

  // The listing and another child's attach are answered while the detach
  // still waits: its answer is not in the log yet.
  const auto holds = listHolds();
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_EQ(holds.front().child_model, "crate_1");
  EXPECT_TRUE(nodeLog(kStillHeld).empty());
  EXPECT_EQ(attach("crate_2").message, "'crate_2' welded to vemo/base_link as 'default'");
  EXPECT_TRUE(nodeLog(kStillHeld).empty());

  // The waiting child's own attach comes after its detach.
  Caller caller;
  auto again = caller.attach("crate_1");
  ASSERT_TRUE(caller.waitAll(std::vector<decltype(again)>{again}, 30s));
  EXPECT_EQ(again.get()->message, "'crate_1' is already held as 'default'");
  ASSERT_EQ(waiting_detach.waitForExit(30s), 0) << waiting_detach.output();
  EXPECT_NE(waiting_detach.output().find(kStillHeld), std::string::npos);

  const std::string log = nodeProcess().output();
  const auto welded_2 = log.find("'crate_2' welded");
  const auto still_held = log.find(kStillHeld);
  const auto held_again = log.find("'crate_1' is already held as 'default'");
  ASSERT_NE(still_held, std::string::npos) << log;
  EXPECT_LT(welded_2, still_held) << log;
  EXPECT_LT(still_held, held_again) << log;
  expectWorldWelds({"crate_1", "crate_2"});
}

// A release that takes a second attempt keeps the requests behind it
// waiting; each then meets the holds that the ones before it left.
TEST_F(Concurrency, RequestsForOneChildAreAnsweredAsTheirOrderOfArrivalMakesThem) {
  start();
  world().setJointMode(JointMode::confirmAt(2));
  ASSERT_TRUE(attach("crate_1").success);
  world().setJointMode(JointMode::normal());

  Caller caller;
  auto released = caller.detach("crate_1");
  std::this_thread::sleep_for(50ms);
  auto left = caller.attach("crate_1", "left");
  std::this_thread::sleep_for(50ms);
  auto refused = caller.attach("crate_1");
  std::this_thread::sleep_for(50ms);
  auto freed = caller.detach("crate_1");

  ASSERT_TRUE(caller.waitAll(std::vector<decltype(released)>{released, freed}, 60s));
  ASSERT_TRUE(caller.waitAll(std::vector<decltype(left)>{left, refused}, 60s));
  EXPECT_EQ(released.get()->message, "'crate_1' released");
  EXPECT_EQ(left.get()->message, "'crate_1' welded to vemo/base_link as 'left'");
  EXPECT_EQ(refused.get()->message,
            "'crate_1' is already held as 'left'. Two holders close a kinematic loop; detach "
            "that one first.");
  EXPECT_EQ(freed.get()->message, "'crate_1' released");
  EXPECT_EQ(freed.get()->released, Strings{"left"});
  expectWorldWelds({});
}

TEST_F(Concurrency, AHundredCallersAtOnceAreAllAnsweredWhileOneRequestWaits) {
  constexpr int kCallers = 100;
  holdCrate1ForGood({"--extra-models", std::to_string(kCallers)});
  ChildProcess waiting_detach(outsideCall("detach", "crate_1"));
  ASSERT_TRUE(waitForFirstDetachMessage(30s)) << waiting_detach.output();

  std::vector<std::unique_ptr<Caller>> callers;
  std::vector<rclcpp::Client<AttachModel>::SharedFuture> answers;
  for (int i = 1; i <= kCallers; ++i) {
    callers.push_back(std::make_unique<Caller>());
  }
  for (int i = 1; i <= kCallers; ++i) {
    answers.push_back(callers[i - 1]->attach("gen_" + std::to_string(i)));
  }
  for (int i = 1; i <= kCallers; ++i) {
    ASSERT_TRUE(
        callers[i - 1]->waitAll(std::vector<decltype(answers)::value_type>{answers[i - 1]}, 60s))
        << "caller " << i << " got no answer";
    EXPECT_EQ(answers[i - 1].get()->message,
              "'gen_" + std::to_string(i) + "' welded to vemo/base_link as 'default'");
  }
  EXPECT_EQ(listHolds().size(), static_cast<std::size_t>(kCallers + 1));
  EXPECT_EQ(waiting_detach.waitForExit(30s), 0) << waiting_detach.output();
}

TEST_F(Concurrency, AFloodBeyondTheLimitIsRefusedAndAShutdownAnswersWhatNeverStarted) {
  constexpr int kRequests = 1200;
  const std::string full =
      "Too many requests are waiting (1024); the request for 'crate_1' was not carried out";
  const std::string stopping =
      "sim_scene is shutting down; the request for 'crate_1' was not carried out";
  holdCrate1ForGood();

  Caller caller;
  std::vector<rclcpp::Client<DetachModel>::SharedFuture> answers;
  for (int i = 0; i < kRequests; ++i) {
    answers.push_back(caller.detach("crate_1"));
  }
  // The refusals come at once; the rest wait behind a release that takes
  // about 2 s each.
  ASSERT_TRUE(caller.waitAll(std::vector<decltype(answers)::value_type>{answers.back()}, 60s));
  EXPECT_EQ(answers.back().get()->message, full);

  nodeProcess().signal(SIGTERM);
  // The tally below says which answers did not come.
  caller.waitAll(answers, 60s);
  EXPECT_EQ(nodeProcess().waitForExit(30s), 0);
  int refused = 0, abandoned = 0, still_held = 0;
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // What came after the first missing answer is taken now.
    if (!caller.waitAll(std::vector<decltype(answers)::value_type>{answers[i]}, 20ms)) {
      missing.push_back(i);
      continue;
    }
    const std::string& message = answers[i].get()->message;
    EXPECT_FALSE(answers[i].get()->success);
    refused += message == full;
    abandoned += message == stopping;
    still_held += message == kStillHeld;
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " not answered, the first of them request "
                               << missing.front() << "; " << refused << " refused, " << abandoned
                               << " abandoned and " << still_held << " still held came";
  EXPECT_EQ(refused + abandoned + still_held, kRequests);
  EXPECT_GE(refused, kRequests - 1024);
  EXPECT_GE(abandoned, 1000);
  EXPECT_GE(still_held, 1);
  // The answers given while stopping got their time before the node ended.
  EXPECT_EQ(
      nodeLog("answers while stopping; waiting 1 s for the middleware to deliver them").size(), 1u)
      << nodeProcess().output();
}

}  // namespace
}  // namespace sim_scene_testing

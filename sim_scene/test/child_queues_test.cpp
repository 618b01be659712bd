// The order and the bounds of the node's work queues, without a world: one
// child's work in order and alone, other children's beside it, a limit on
// what waits, and a shutdown that answers what never started.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_queues.hpp"

namespace sim_scene {
namespace {

using namespace std::chrono_literals;

/// Holds the work that waits on it until opened.
class Gate {
public:
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this]() { return open_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool waitForWaiters(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&]() { return waiting_ >= count; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

/// What ran, in order.
class Trace {
public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
    changed_.notify_all();
  }
  bool waitForSize(std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&]() { return entries_.size() >= size; });
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

const auto kNoAbandon = []() { FAIL() << "abandoned"; };

TEST(ChildQueues, AChildThatWaitsHoldsUpOnlyItsOwnLaterWork) {
  Gate gate;
  Trace trace;
  ChildQueues queues(4, 100);
  ASSERT_EQ(queues.submit(
                "crate_1",
                [&]() {
                  gate.wait();
                  trace.add("crate_1 first");
                },
                kNoAbandon),
            ChildQueues::Submitted::kQueued);
  ASSERT_TRUE(gate.waitForWaiters(1));
  queues.submit(
      "crate_1", [&]() { trace.add("crate_1 second"); }, kNoAbandon);
  queues.submit(
      "crate_2", [&]() { trace.add("crate_2"); }, kNoAbandon);
  queues.submit(
      "crate_3", [&]() { trace.add("crate_3"); }, kNoAbandon);

  // Other children's work is done while the first waits; its own is not.
  ASSERT_TRUE(trace.waitForSize(2));
  std::this_thread::sleep_for(100ms);
  std::vector<std::string> before = trace.entries();
  std::sort(before.begin(), before.end());
  EXPECT_EQ(before, (std::vector<std::string>{"crate_2", "crate_3"}));

  gate.open();
  ASSERT_TRUE(trace.waitForSize(4));
  const std::vector<std::string> after = trace.entries();
  EXPECT_EQ(after[2], "crate_1 first");
  EXPECT_EQ(after[3], "crate_1 second");
}

TEST(ChildQueues, OneChildsWorkRunsAloneAndInTheOrderItCame) {
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  Trace trace;
  ChildQueues queues(8, 10000);
  constexpr int kItems = 200;
  for (int i = 0; i < kItems; ++i) {
    // Work of other children in between keeps every worker busy; some of it
    // may still wait when the last of crate_1's is done.
    queues.submit(
        "other_" + std::to_string(i % 7), []() {}, []() {});
    queues.submit(
        "crate_1",
        [&, i]() {
          overlapped = overlapped || running.fetch_add(1) > 0;
          trace.add(std::to_string(i));
          running.fetch_sub(1);
        },
        kNoAbandon);
  }
  ASSERT_TRUE(trace.waitForSize(kItems));
  EXPECT_FALSE(overlapped);
  const std::vector<std::string> entries = trace.entries();
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(entries[i], std::to_string(i));
  }
}

TEST(ChildQueues, BeyondTheLimitARequestIsTurnedAwayButTheNodesOwnWorkIsNot) {
  Gate gate;
  Trace trace;
  ChildQueues queues(1, 3);
  queues.submit(
      "crate_1", [&]() { gate.wait(); }, kNoAbandon);
  ASSERT_TRUE(gate.waitForWaiters(1));
  EXPECT_EQ(queues.submit(
                "crate_2", []() {}, kNoAbandon),
            ChildQueues::Submitted::kQueued);
  EXPECT_EQ(queues.submit(
                "crate_3", []() {}, kNoAbandon),
            ChildQueues::Submitted::kQueued);
  EXPECT_EQ(queues.submit(
                "crate_4", []() {}, kNoAbandon),
            ChildQueues::Submitted::kFull);
  queues.submitInternal("crate_4", [&]() { trace.add("internal"); });
  gate.open();
  ASSERT_TRUE(trace.waitForSize(1));
  // Once the queue has drained, requests are taken again.
  Trace later;
  EXPECT_EQ(queues.submit(
                "crate_4", [&]() { later.add("taken"); }, kNoAbandon),
            ChildQueues::Submitted::kQueued);
  EXPECT_TRUE(later.waitForSize(1));
}

TEST(ChildQueues, StoppingFinishesTheWorkUnderWayAndAbandonsTheRest) {
  Gate gate;
  Trace trace;
  auto queues = std::make_unique<ChildQueues>(2, 100);
  queues->submit(
      "crate_1",
      [&]() {
        gate.wait();
        trace.add("crate_1 ran");
      },
      [&]() { trace.add("crate_1 abandoned"); });
  ASSERT_TRUE(gate.waitForWaiters(1));
  queues->submit(
      "crate_1", [&]() { trace.add("crate_1 later ran"); },
      [&]() { trace.add("crate_1 later abandoned"); });
  queues->submitInternal("crate_1", [&]() { trace.add("internal ran"); });

  std::thread stopper([&]() { queues->stop(); });
  // Stopping waits for the work under way; meanwhile nothing new is taken.
  const bool abandonedBeforeTheEnd = trace.waitForSize(1);
  EXPECT_EQ(queues->submit(
                "crate_2", []() {}, kNoAbandon),
            ChildQueues::Submitted::kStopping);
  gate.open();
  stopper.join();
  EXPECT_TRUE(abandonedBeforeTheEnd);
  EXPECT_EQ(trace.entries(), (std::vector<std::string>{"crate_1 later abandoned", "crate_1 ran"}));
  queues.reset();
}

}  // namespace
}  // namespace sim_scene

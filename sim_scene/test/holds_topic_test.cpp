// The ~/holds topic: a subscriber that comes late gets the current list at
// once, and every change of the holds, whatever made it, publishes the list
// once, the same as ~/list_holds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>
#include <velmor_helper_msgs/msg/holds.hpp>

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;
using velmor_helper_msgs::msg::Holds;
using Strings = std::vector<std::string>;

Strings lines(const std::vector<velmor_helper_msgs::msg::Hold>& holds) {
  Strings out;
  for (const auto& hold : holds) {
    out.push_back(hold.hold_name + " " + hold.child_model + " " + hold.parent_model + "/" +
                  hold.parent_link + " " + std::to_string(hold.generation));
  }
  return out;
}

/// Every message of the topic, in its order of arrival.
class HoldsWatch {
public:
  HoldsWatch()
      : node_(std::make_shared<rclcpp::Node>("holds_watch")),
        // Deep enough to keep each message of the test, however late the
        // spinning; transient local, as a late joiner must be.
        subscription_(node_->create_subscription<Holds>(
            "/sim_scene/holds", rclcpp::QoS(100).reliable().transient_local(),
            [this](const Holds& message) { received_.push_back(lines(message.holds)); })) {}

  /// Spins until `done` holds for what came, or `timeout` passes.
  bool waitUntil(const std::function<bool(const std::vector<Strings>&)>& done,
                 std::chrono::seconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(received_)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      rclcpp::spin_some(node_);
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  const std::vector<Strings>& received() const { return received_; }

private:
  std::shared_ptr<rclcpp::Node> node_;
  std::vector<Strings> received_;
  rclcpp::Subscription<Holds>::SharedPtr subscription_;
};

class HoldsTopic : public SceneFixture {
protected:
  /// The listing once it equals the last message that came; the topic and
  /// the listing agree once the node is idle.
  Strings agreedListing(HoldsWatch& watch) {
    Strings listing;
    watch.waitUntil([&](const std::vector<Strings>& received) {
      listing = lines(listHolds());
      return !received.empty() && received.back() == listing;
    });
    return listing;
  }
};

TEST_F(HoldsTopic, ALateSubscriberGetsTheCurrentListAtOnce) {
  start();
  ASSERT_TRUE(attach("crate_1").success);
  ASSERT_TRUE(attach("crate_2", "crate_5", "", "left").success);
  HoldsWatch watch;
  ASSERT_TRUE(watch.waitUntil([](const auto& received) { return !received.empty(); }));
  EXPECT_EQ(watch.received().front(), lines(listHolds()));
  EXPECT_EQ(watch.received().front(),
            (Strings{"default crate_1 vemo/base_link 0", "left crate_2 crate_5/body 0"}));
}

// The node's own requests and the world's events alike; each is one change.
TEST_F(HoldsTopic, EachChangePublishesTheListOnceAsTheListingHasIt) {
  start();
  HoldsWatch watch;
  ASSERT_TRUE(watch.waitUntil([](const auto& received) { return !received.empty(); }));
  EXPECT_EQ(watch.received(), std::vector<Strings>{Strings{}}) << "the list at start";

  struct Step {
    std::string name;
    std::function<void()> act;
    Strings holds;
  };
  const std::vector<Step> steps{
      {"weld",
       [&] { ASSERT_TRUE(attach("crate_1").success); },
       {"default crate_1 vemo/base_link 0"}},
      {"second weld",
       [&] { ASSERT_TRUE(attach("crate_2", "", "", "left").success); },
       {"default crate_1 vemo/base_link 0", "left crate_2 vemo/base_link 0"}},
      {"release",
       [&] { ASSERT_EQ(detach("crate_2").message, "'crate_2' released"); },
       {"default crate_1 vemo/base_link 0"}},
      {"removal",
       [&] {
         world().removeModel("crate_1");
         ASSERT_TRUE(nodeProcess().waitForOutput("was removed", 30s));
       },
       {}},
      {"weld before the reset",
       [&] { ASSERT_TRUE(attach("crate_3").success); },
       {"default crate_3 vemo/base_link 0"}},
      {"reset",
       [&] {
         world().resetWorld();
         ASSERT_TRUE(nodeProcess().waitForOutput("was reset", 30s));
       },
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::size_t before = watch.received().size();
    step.act();
    ASSERT_TRUE(watch.waitUntil([&](const auto& received) { return received.size() > before; }));
    EXPECT_EQ(agreedListing(watch), step.holds);
    EXPECT_EQ(watch.received().size(), before + 1);
    EXPECT_EQ(watch.received().back(), step.holds);
  }
}

}  // namespace
}  // namespace sim_scene_testing

// Topics between nodes: each message once and in order; a transient-local publisher's kept
// messages reach a transient-local subscription that comes later, a volatile one gets only
// what comes after it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/msg/item.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rclcpp_test_msgs::msg::Item;
using Labels = std::vector<std::string>;

class Topics : public ::testing::Test {
protected:
  void SetUp() override {
    char name[] = "test_topics";
    char* argv[] = {name, nullptr};
    rclcpp::init(1, argv);
  }
  void TearDown() override { rclcpp::shutdown(); }

  // Spins `node` until `done`, or for at most `timeout`.
  static bool spin_until(const rclcpp::Node::SharedPtr& node, const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      rclcpp::spin_some(node);
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  static Item item(const std::string& label) {
    Item message;
    message.label = label;
    message.counts = {1, 2, 3};
    return message;
  }
};

TEST_F(Topics, ALateSubscriptionGetsWhatATransientLocalPublisherKept) {
  auto publishing = std::make_shared<rclcpp::Node>("publishing");
  auto publisher =
      publishing->create_publisher<Item>("~/items", rclcpp::QoS(2).reliable().transient_local());
  EXPECT_STREQ(publisher->get_topic_name(), "/publishing/items");
  for (const char* label : {"a", "b", "c"}) publisher->publish(item(label));

  auto late = std::make_shared<rclcpp::Node>("late");
  Labels kept, fresh;
  auto keeping = late->create_subscription<Item>(
      "/publishing/items", rclcpp::QoS(10).transient_local(),
      [&kept](const Item& message) { kept.push_back(message.label); });
  auto volatile_one = late->create_subscription<Item>(
      "/publishing/items", rclcpp::QoS(10),
      [&fresh](std::shared_ptr<const Item> message) { fresh.push_back(message->label); });
  ASSERT_TRUE(spin_until(late, [&] { return kept.size() >= 2; })) << kept.size();
  EXPECT_EQ(kept, (Labels{"b", "c"})) << "the publisher's depth of 2";

  // Published again until the volatile subscription is connected; each reaches the
  // transient-local one once, in order.
  for (int i = 0; fresh.empty(); ++i) {
    ASSERT_LT(i, 100) << "the volatile subscription never got a message";
    publisher->publish(item("d" + std::to_string(i)));
    spin_until(
        late, [&] { return !fresh.empty(); }, 200ms);
  }
  ASSERT_TRUE(spin_until(late, [&] { return kept.back() == fresh.back(); }));
  EXPECT_EQ(fresh.front().substr(0, 1), "d") << "nothing from before it came";
  // Its own connection may come later too; what the publisher kept meanwhile fills in.
  for (size_t i = 3; i < kept.size(); ++i) {
    EXPECT_LT(std::stoi(kept[i - 1].substr(1)), std::stoi(kept[i].substr(1)))
        << "each once, in order";
  }
}

}  // namespace

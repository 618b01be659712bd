// Publishes the node's holds on `~/holds` whenever what they list changes.
#ifndef SIM_SCENE__HOLDS_FEED_HPP_
#define SIM_SCENE__HOLDS_FEED_HPP_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <rclcpp/rclcpp.hpp>
#include <velmor_helper_msgs/msg/hold.hpp>
#include <velmor_helper_msgs/msg/holds.hpp>

#include "scene_core.hpp"

namespace sim_scene {

/// The holds as `~/list_holds` and `~/holds` carry them, in the same order.
std::vector<velmor_helper_msgs::msg::Hold> holdMessages(const std::vector<HoldInfo>& holds);

/// A change only marks the list and wakes the feed's thread, so that the
/// thread that made it (a worker, the executor, a transport callback) never
/// waits for the middleware. The thread reads the list afresh and publishes
/// it when it differs from the last one published: changes that come while
/// it reads and publishes are covered by its next round, so a burst gives as
/// many messages as rounds, often fewer than changes, and the last message
/// always shows the list the node ended up with.
class HoldsFeed {
public:
  using Holds = velmor_helper_msgs::msg::Holds;
  using Source = std::function<std::vector<HoldInfo>()>;

  /// A message that cannot be sent is logged to `logger`.
  HoldsFeed(rclcpp::Publisher<Holds>::SharedPtr publisher, rclcpp::Logger logger);
  /// Stops as `stop` does.
  ~HoldsFeed();

  HoldsFeed(const HoldsFeed&) = delete;
  HoldsFeed& operator=(const HoldsFeed&) = delete;

  /// Publishes the list `source` gives now, then after every change.
  void start(Source source);
  /// From any thread; returns at once.
  void changed();
  /// Returns once the round under way is published; later changes are not.
  void stop();

private:
  void run();

  const rclcpp::Publisher<Holds>::SharedPtr publisher_;
  const rclcpp::Logger logger_;
  Source source_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool dirty_ = true;  ///< The list at start goes out once, empty or not.
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__HOLDS_FEED_HPP_

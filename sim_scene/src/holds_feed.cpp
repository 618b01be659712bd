#include "holds_feed.hpp"

#include <exception>
#include <optional>
#include <utility>

namespace sim_scene {

std::vector<velmor_helper_msgs::msg::Hold> holdMessages(const std::vector<HoldInfo>& holds) {
  std::vector<velmor_helper_msgs::msg::Hold> messages;
  for (const HoldInfo& info : holds) {
    velmor_helper_msgs::msg::Hold hold;
    hold.hold_name = info.hold_name;
    hold.child_model = info.child;
    hold.parent_model = info.parent_model;
    hold.parent_link = info.parent_link;
    hold.generation = info.generation;
    messages.push_back(std::move(hold));
  }
  return messages;
}

HoldsFeed::HoldsFeed(rclcpp::Publisher<Holds>::SharedPtr publisher, rclcpp::Logger logger)
    : publisher_(std::move(publisher)), logger_(std::move(logger)) {}

HoldsFeed::~HoldsFeed() {
  stop();
}

void HoldsFeed::start(Source source) {
  source_ = std::move(source);
  thread_ = std::thread([this] { run(); });
}

void HoldsFeed::changed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dirty_ = true;
  }
  wake_.notify_one();
}

void HoldsFeed::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void HoldsFeed::run() {
  std::optional<Holds> last;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return dirty_ || stopping_; });
      if (stopping_) {
        return;
      }
      dirty_ = false;
    }
    Holds now;
    now.holds = holdMessages(source_());
    if (last && *last == now) {
      continue;
    }
    // A list that could not go out is tried again at the next change.
    try {
      publisher_->publish(now);
    } catch (const std::exception& error) {
      RCLCPP_ERROR(logger_, "Could not publish the holds on %s: %s", publisher_->get_topic_name(),
                   error.what());
      continue;
    }
    last = std::move(now);
  }
}

}  // namespace sim_scene

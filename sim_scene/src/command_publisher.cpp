/*
 * Each announcement builds a new transport node and publisher, which replace the current pair only
 * once the transport accepts them. Methods ending in Locked expect mutex_ to be held.
 * waitForSubscriber holds it only within each check, not while it sleeps, so other threads can
 * publish or announce in between.
 */
#include "command_publisher.hpp"

#include <thread>
#include <utility>

#include <gz/msgs/empty.pb.h>

namespace sim_scene {

CommandPublisher::CommandPublisher(std::shared_ptr<const gz::transport::NodeOptions> options,
                                   std::string topic)
    : options_(std::move(options)), topic_(std::move(topic)) {}

bool CommandPublisher::announce() {
  std::lock_guard<std::mutex> lock(mutex_);
  return announceLocked();
}

bool CommandPublisher::ensureAnnounced() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Check and announcement share one lock: a second caller waits, then finds the topic announced
  // and does not advertise it twice.
  return announcedLocked() || announceLocked();
}

bool CommandPublisher::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return announcedLocked() && publisher_.HasConnections();
}

bool CommandPublisher::waitForSubscriber(std::chrono::nanoseconds bound,
                                         std::chrono::nanoseconds step) {
  const auto start = std::chrono::steady_clock::now();
  // With a bound of 2 s, the first check at or after 1 s that finds no subscriber announces anew,
  // once per call.
  const auto halfway = start + bound / 2;
  const auto deadline = start + bound;
  bool announced_anew = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (connected()) {
      return true;
    }
    if (!announced_anew && std::chrono::steady_clock::now() >= halfway) {
      announced_anew = true;
      announce();
    }
    // sleep_for resumes after a signal for the time that is left.
    std::this_thread::sleep_for(step);
  }
  // Catches a connection made during the last sleep; with a bound of zero this is the only check.
  return connected();
}

bool CommandPublisher::publish() {
  std::lock_guard<std::mutex> lock(mutex_);
  return announcedLocked() && publisher_.Publish(gz::msgs::Empty());
}

bool CommandPublisher::announceLocked() {
  auto node = std::make_unique<gz::transport::Node>(*options_);
  // A string of its own: newer protobuf releases give the name as a view.
  gz::transport::Node::Publisher publisher =
      node->Advertise(topic_, std::string(gz::msgs::Empty().GetTypeName()));
  if (!publisher) {
    return false;
  }
  // The new advertisement is out before the old one is withdrawn.
  publisher_ = publisher;
  node_ = std::move(node);
  return true;
}

bool CommandPublisher::announcedLocked() const {
  return node_ != nullptr && static_cast<bool>(publisher_);
}

}  // namespace sim_scene

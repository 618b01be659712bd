#include "command_publisher.hpp"

#include <thread>
#include <utility>

#include <gz/msgs/empty.pb.h>

namespace sim_scene {

CommandPublisher::CommandPublisher(const gz::transport::NodeOptions& options, std::string topic)
    : options_(options), topic_(std::move(topic)) {}

bool CommandPublisher::announce() {
  auto node = std::make_unique<gz::transport::Node>(options_);
  gz::transport::Node::Publisher publisher =
      node->Advertise(topic_, gz::msgs::Empty().GetTypeName());
  if (!publisher) {
    return false;
  }
  // The new advertisement is out before the old one is withdrawn.
  publisher_ = publisher;
  node_ = std::move(node);
  return true;
}

bool CommandPublisher::announced() const {
  return node_ != nullptr && static_cast<bool>(publisher_);
}

bool CommandPublisher::connected() const {
  return announced() && publisher_.HasConnections();
}

bool CommandPublisher::waitForSubscriber(int checks, std::chrono::nanoseconds interval) {
  for (int check = 0; check < checks; ++check) {
    if (connected()) {
      return true;
    }
    if (check == checks / 2) {
      announce();
    }
    // sleep_for resumes after a signal for the time that is left.
    std::this_thread::sleep_for(interval);
  }
  return connected();
}

bool CommandPublisher::publish() {
  return announced() && publisher_.Publish(gz::msgs::Empty());
}

}  // namespace sim_scene

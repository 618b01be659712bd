/*
 * Gives each joint a transport node and turns the messages arriving there into calls to the
 * receiver. The joint, generation and command are bound when wire() subscribes, so a callback
 * never looks at endpoints_, and the map needs no lock while its callers keep to one thread at a
 * time. Outgoing state texts go through the publisher that wire() stored.
 */
#include "joint_transport.hpp"

#include <gz/msgs/empty.pb.h>
#include <gz/msgs/stringmsg.pb.h>

#include <utility>

namespace world_standin {

JointTransport::JointTransport(Receive receive, Log log)
    : receive_(std::move(receive)), log_(std::move(log)) {}

void JointTransport::wire(const JointTable::Wiring& wiring) {
  unwire(wiring.joint);
  auto endpoint = std::make_unique<Endpoint>();
  subscribe(endpoint->node, wiring.attach_topic, wiring.joint, wiring.generation, Command::kAttach);
  if (wiring.subscribe_detach) {
    subscribe(endpoint->node, wiring.detach_topic, wiring.joint, wiring.generation,
              Command::kDetach);
  }
  endpoint->state = endpoint->node.Advertise<gz::msgs::StringMsg>(wiring.output_topic);
  // A failed advertise is only logged: the endpoint is still stored, so its subscriptions keep
  // working.
  if (!endpoint->state) log_("cannot advertise " + wiring.output_topic);
  endpoints_[wiring.joint] = std::move(endpoint);
}

void JointTransport::publish(size_t joint, const std::string& text) {
  const auto it = endpoints_.find(joint);
  // Publishing for a joint that is not wired, or whose advertise failed, does nothing.
  if (it == endpoints_.end() || !it->second->state) return;
  gz::msgs::StringMsg message;
  message.set_data(text);
  it->second->state.Publish(message);
}

void JointTransport::unwire(size_t joint) {
  endpoints_.erase(joint);
}

void JointTransport::clear() {
  endpoints_.clear();
}

void JointTransport::subscribe(gz::transport::Node& node, const std::string& topic, size_t joint,
                               int generation, Command command) {
  // Captures a copy of receive_, not this: the transport may still run a
  // callback after the subscription is gone.
  std::function<void(const gz::msgs::Empty&)> callback = [receive = receive_, joint, generation,
                                                          command](const gz::msgs::Empty&) {
    receive(joint, generation, command);
  };
  if (!node.Subscribe(topic, callback)) log_("cannot subscribe to " + topic);
}

}  // namespace world_standin

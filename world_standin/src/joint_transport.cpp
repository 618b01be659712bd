#include "joint_transport.hpp"

#include <gz/msgs/empty.pb.h>
#include <gz/msgs/stringmsg.pb.h>

#include <utility>
#include <vector>

namespace world_standin {
namespace {

std::set<std::string> publisherNodes(gz::transport::Node& node, const std::string& topic) {
  std::vector<gz::transport::MessagePublisher> publishers;
  node.TopicInfo(topic, publishers);
  std::set<std::string> nodes;
  for (const auto& publisher : publishers) nodes.insert(publisher.NUuid());
  return nodes;
}

}  // namespace

JointTransport::JointTransport(Receive receive, Log log)
    : receive_(std::move(receive)),
      log_(std::move(log)),
      discovery_(std::make_shared<gz::transport::Node>()) {}

void JointTransport::wire(const JointTable::Wiring& wiring) {
  unwire(wiring.joint);
  auto endpoint = std::make_unique<Endpoint>();
  subscribe(endpoint->node, wiring.attach_topic, wiring.joint, wiring.generation, Command::kAttach,
            wiring.made_anew);
  if (wiring.subscribe_detach) {
    subscribe(endpoint->node, wiring.detach_topic, wiring.joint, wiring.generation,
              Command::kDetach, wiring.made_anew);
  }
  endpoint->state = endpoint->node.Advertise<gz::msgs::StringMsg>(wiring.output_topic);
  if (!endpoint->state) log_("cannot advertise " + wiring.output_topic);
  endpoints_[wiring.joint] = std::move(endpoint);
}

void JointTransport::publish(size_t joint, const std::string& text) {
  const auto it = endpoints_.find(joint);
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

std::shared_ptr<JointTransport::Hearing> JointTransport::hearing(const std::string& topic) const {
  auto hearing = std::make_shared<Hearing>();
  hearing->connected_by = std::chrono::steady_clock::now() + kConnectLag;
  hearing->earlier_publishers = publisherNodes(*discovery_, topic);
  return hearing;
}

void JointTransport::subscribe(gz::transport::Node& node, const std::string& topic, size_t joint,
                               int generation, Command command, bool made_anew) {
  std::shared_ptr<Hearing> hearing = made_anew ? this->hearing(topic) : nullptr;
  // Captures copies, not this: the transport may still run a callback after
  // the subscription is gone.
  std::function<void(const gz::msgs::Empty&)> callback =
      [receive = receive_, log = log_, discovery = discovery_, hearing, topic, joint, generation,
       command](const gz::msgs::Empty&) {
        if (hearing && !hearing->connected) {
          bool announced_since = false;
          for (const auto& node : publisherNodes(*discovery, topic)) {
            announced_since = announced_since || hearing->earlier_publishers.count(node) == 0;
          }
          if (!announced_since && std::chrono::steady_clock::now() < hearing->connected_by) {
            log("joint " + std::to_string(joint) + " missed a message on " + topic +
                ": its new subscription is not connected yet");
            return;
          }
          hearing->connected = true;
        }
        receive(joint, generation, command);
      };
  if (!node.Subscribe(topic, callback)) log_("cannot subscribe to " + topic);
}

}  // namespace world_standin

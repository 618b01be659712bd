// The transport side of the world's joints. Every joint has a node of its
// own, as every system a simulator loads does, and that node owns the joint's
// state publisher and its attach and detach subscriptions: the world then
// announces one publisher per joint in discovery, once a second, however many
// joints share a topic, and a joint sees only the messages of its own
// subscriptions.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <gz/transport/Node.hh>

#include "joint_table.hpp"

namespace world_standin {

class JointTransport {
public:
  enum class Command { kAttach, kDetach };
  // Runs on a transport thread for every message on a joint's topics. It is
  // copied into each subscription, so it may outlive this object.
  using Receive = std::function<void(size_t joint, int generation, Command command)>;
  using Log = std::function<void(const std::string&)>;

  JointTransport(Receive receive, Log log);

  // Not thread-safe: one thread at a time (the step thread, then stop()).
  // A joint already wired loses its old node first.
  void wire(const JointTable::Wiring& wiring);
  // The joint's node goes, with its subscriptions and publisher.
  void unwire(size_t joint);
  void publish(size_t joint, const std::string& text);
  // Withdraws every subscription and publisher. Does not wait for a callback
  // that is already running.
  void clear();

private:
  struct Endpoint {
    gz::transport::Node node;
    gz::transport::Node::Publisher state;  // after the node: withdrawn first
  };

  void subscribe(gz::transport::Node& node, const std::string& topic, size_t joint, int generation,
                 Command command);

  Receive receive_;
  Log log_;
  std::unordered_map<size_t, std::unique_ptr<Endpoint>> endpoints_;
};

}  // namespace world_standin

// The transport side of the world's joints. Every joint has a node of its
// own, as every system a simulator loads does, and that node owns the joint's
// state publisher and its attach and detach subscriptions: the world then
// announces one publisher per joint in discovery, once a second, however many
// joints share a topic, and a joint sees only the messages of its own
// subscriptions.
//
// A joint re-created at a reset subscribes anew, and nothing is latched: a
// command published before its new subscription is connected is lost, as in
// the simulator, where the first release sent to a joint just made anew is
// not heard. Its subscriptions connect `kConnectLag` after they are made, or
// at once to a publisher announced after them (a subscriber connects to a
// publisher as it learns of it).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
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

  static constexpr std::chrono::milliseconds kConnectLag{250};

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
  // Whether one subscription made anew hears yet; shared with its callback.
  struct Hearing {
    std::chrono::steady_clock::time_point connected_by;
    std::set<std::string> earlier_publishers;  // nodes announced before it was made
    std::atomic<bool> connected{false};
  };

  void subscribe(gz::transport::Node& node, const std::string& topic, size_t joint, int generation,
                 Command command, bool made_anew);
  std::shared_ptr<Hearing> hearing(const std::string& topic) const;

  Receive receive_;
  Log log_;
  // Asked for a topic's publishers; shared with the callbacks, which may
  // outlive this object.
  std::shared_ptr<gz::transport::Node> discovery_;
  std::unordered_map<size_t, std::unique_ptr<Endpoint>> endpoints_;
};

}  // namespace world_standin

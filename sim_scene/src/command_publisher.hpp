// The node's side of one joint command topic (attach or detach).
#ifndef SIM_SCENE__COMMAND_PUBLISHER_HPP_
#define SIM_SCENE__COMMAND_PUBLISHER_HPP_

#include <chrono>
#include <memory>
#include <string>

#include <gz/transport/Node.hh>

namespace sim_scene {

/// A publisher of empty command messages on one topic, advertised when its
/// joint is requested and kept while the joint may be told again, so that
/// the joint's connection is made before a command is due.
class CommandPublisher {
public:
  CommandPublisher(const gz::transport::NodeOptions& options, std::string topic);

  const std::string& topic() const { return topic_; }

  /// Advertises the topic anew, on a transport node of its own; false when
  /// the transport refuses it (the previous advertisement then stays).
  bool announce();

  /// Whether the topic is advertised.
  bool announced() const;

  /// Whether a subscriber is connected now.
  bool connected() const;

  /// Checks for a subscriber `checks` times, `interval` apart, then once
  /// more. Halfway without one, the topic is announced anew: a subscriber's
  /// connection to a publisher is made once, and a lost one never comes back
  /// on its own, while a new announcement is connected to at once.
  bool waitForSubscriber(int checks, std::chrono::nanoseconds interval);

  /// Publishes one empty message; the transport's own result.
  bool publish();

private:
  gz::transport::NodeOptions options_;
  std::string topic_;
  // Held by pointer: each announcement brings its own node, so that the
  // subscriber sees a publisher it has not met before.
  std::unique_ptr<gz::transport::Node> node_;
  gz::transport::Node::Publisher publisher_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__COMMAND_PUBLISHER_HPP_

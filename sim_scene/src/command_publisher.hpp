// The node's side of one joint command topic (attach or detach).
#ifndef SIM_SCENE__COMMAND_PUBLISHER_HPP_
#define SIM_SCENE__COMMAND_PUBLISHER_HPP_

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <gz/transport/Node.hh>

namespace sim_scene {

/// A publisher of empty command messages on one topic, advertised once its
/// joint is loaded and kept while the joint may be told again, so that the
/// joint's connection is made before a command is due. Safe to use from the
/// thread that announces it in the background.
class CommandPublisher {
public:
  /// `options` are shared: a copy of them is costly (each looks up the host
  /// and user names).
  CommandPublisher(std::shared_ptr<const gz::transport::NodeOptions> options, std::string topic);

  const std::string& topic() const { return topic_; }

  /// Whether the topic is advertised, announcing it first when it is not.
  bool ensureAnnounced();

  /// Looks for a subscriber every `step` for `bound`, then once more.
  /// Halfway without one, the topic is announced anew: a subscriber's
  /// connection to a publisher is made once, and a lost one never comes back
  /// on its own, while a new announcement is connected to at once.
  bool waitForSubscriber(std::chrono::nanoseconds bound, std::chrono::nanoseconds step);

  /// Publishes one empty message; the transport's own result.
  bool publish();

  /// Whether a subscriber is connected now.
  bool connected() const;
  /// Advertises the topic anew, on a transport node of its own; false when
  /// the transport refuses it (the previous advertisement then stays).
  bool announce();

private:
  bool announceLocked();
  bool announcedLocked() const;

  const std::shared_ptr<const gz::transport::NodeOptions> options_;
  const std::string topic_;
  mutable std::mutex mutex_;
  // Held by pointer: each announcement brings its own node, so that the
  // subscriber sees a publisher it has not met before.
  std::unique_ptr<gz::transport::Node> node_;
  gz::transport::Node::Publisher publisher_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__COMMAND_PUBLISHER_HPP_

#ifndef RCLCPP__DETAIL__TOPIC_TRANSPORT_HPP_
#define RCLCPP__DETAIL__TOPIC_TRANSPORT_HPP_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace rclcpp {
namespace detail {

class CallbackQueue;

// Sends a topic's messages, as bytes, to the subscriptions of every process. A transient-local
// one keeps its last `depth` messages and hands them to subscriptions that come later.
class TopicPublisher {
public:
  TopicPublisher(const std::string& topic_name, const std::string& type_name, bool transient_local,
                 size_t depth);
  ~TopicPublisher();
  TopicPublisher(const TopicPublisher&) = delete;
  TopicPublisher& operator=(const TopicPublisher&) = delete;

  // From any thread; the messages of one publisher arrive in the order they were published.
  void publish(std::string message);

private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Takes a topic's messages of the given type from every publisher, each once, and hands them
// to `handler` on the executor spinning the subscribing node. Of the messages the executor has
// not taken yet it keeps the last `depth`. A transient-local one also gets what transient-local
// publishers kept from before it, and from then on asks them now and then, so that a message
// sent before the transport had connected the two is not lost.
class TopicSubscriber {
public:
  // Throws MalformedMessage for bytes it cannot decode (logged, and the message dropped).
  using Handler = std::function<void(const std::string& message)>;

  TopicSubscriber(std::shared_ptr<CallbackQueue> queue, const std::string& topic_name,
                  const std::string& type_name, bool transient_local, size_t depth,
                  Handler handler);
  ~TopicSubscriber();
  TopicSubscriber(const TopicSubscriber&) = delete;
  TopicSubscriber& operator=(const TopicSubscriber&) = delete;

private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DETAIL__TOPIC_TRANSPORT_HPP_

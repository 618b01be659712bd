#ifndef RCLCPP__PUBLISHER_HPP_
#define RCLCPP__PUBLISHER_HPP_

#include <rosidl_typesupport_introspection_cpp/message_type_support_decl.hpp>

#include <memory>
#include <string>
#include <utility>

#include "rclcpp/detail/message_codec.hpp"
#include "rclcpp/detail/topic_transport.hpp"
#include "rclcpp/qos.hpp"

namespace rclcpp {

class PublisherBase {
public:
  virtual ~PublisherBase() = default;
  const char* get_topic_name() const { return topic_name_.c_str(); }

protected:
  PublisherBase(const std::string& topic_name, const std::string& type_name, const QoS& qos)
      : topic_name_(topic_name),
        transport_(topic_name, type_name, qos.durability() == DurabilityPolicy::TransientLocal,
                   detail::held_samples(qos)) {}

  std::string topic_name_;
  detail::TopicPublisher transport_;
};

// Reliable; with a transient-local profile it keeps its last `depth` messages for the
// transient-local subscriptions that come later.
template <typename MessageT>
class Publisher : public PublisherBase {
public:
  using SharedPtr = std::shared_ptr<Publisher<MessageT>>;

  Publisher(const std::string& topic_name, const QoS& qos)
      : PublisherBase(topic_name, detail::message_type_name(members()), qos) {}

  // From any thread.
  void publish(const MessageT& msg) {
    transport_.publish(detail::serialize_message(members(), &msg));
  }
  void publish(std::unique_ptr<MessageT> msg) { publish(*msg); }

private:
  static const detail::MessageMembers& members() {
    return detail::message_members(
        rosidl_typesupport_introspection_cpp::get_message_type_support_handle<MessageT>());
  }
};

}  // namespace rclcpp

#endif  // RCLCPP__PUBLISHER_HPP_

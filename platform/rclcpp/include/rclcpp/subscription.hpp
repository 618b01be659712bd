#ifndef RCLCPP__SUBSCRIPTION_HPP_
#define RCLCPP__SUBSCRIPTION_HPP_

#include <rosidl_typesupport_introspection_cpp/message_type_support_decl.hpp>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "rclcpp/detail/message_codec.hpp"
#include "rclcpp/detail/topic_transport.hpp"
#include "rclcpp/qos.hpp"

namespace rclcpp {

class SubscriptionBase {
public:
  virtual ~SubscriptionBase() = default;
  const char* get_topic_name() const { return topic_name_.c_str(); }

protected:
  SubscriptionBase(std::shared_ptr<detail::CallbackQueue> queue, const std::string& topic_name,
                   const std::string& type_name, const QoS& qos,
                   detail::TopicSubscriber::Handler handler)
      : topic_name_(topic_name),
        transport_(std::move(queue), topic_name, type_name,
                   qos.durability() == DurabilityPolicy::TransientLocal, detail::held_samples(qos),
                   std::move(handler)) {}

  std::string topic_name_;
  detail::TopicSubscriber transport_;
};

// The callback runs on the executor spinning the node. Its signature picks the form, as in
// rclcpp: (const MessageT&), (std::shared_ptr<const MessageT>), (std::shared_ptr<MessageT>) or
// (std::unique_ptr<MessageT>). Of the messages the executor has not taken yet, the last
// `depth` are kept.
template <typename MessageT>
class Subscription : public SubscriptionBase {
public:
  using SharedPtr = std::shared_ptr<Subscription<MessageT>>;

  template <typename CallbackT>
  Subscription(std::shared_ptr<detail::CallbackQueue> queue, const std::string& topic_name,
               const QoS& qos, CallbackT&& callback)
      : SubscriptionBase(std::move(queue), topic_name, detail::message_type_name(members()), qos,
                         make_handler(std::forward<CallbackT>(callback))) {}

private:
  template <typename CallbackT>
  static detail::TopicSubscriber::Handler make_handler(CallbackT&& callback) {
    using C = std::decay_t<CallbackT>;
    return [cb = C(std::forward<CallbackT>(callback))](const std::string& bytes) mutable {
      auto message = std::make_unique<MessageT>();
      detail::deserialize_message(bytes, members(), message.get());
      if constexpr (std::is_invocable_v<C&, const MessageT&>) {
        cb(*message);
      } else if constexpr (std::is_invocable_v<C&, std::unique_ptr<MessageT>>) {
        cb(std::move(message));
      } else if constexpr (std::is_invocable_v<C&, std::shared_ptr<MessageT>>) {
        cb(std::shared_ptr<MessageT>(std::move(message)));
      } else {
        static_assert(std::is_invocable_v<C&, std::shared_ptr<const MessageT>>,
                      "subscription callbacks take (const MessageT&), "
                      "(std::shared_ptr<const MessageT>), (std::shared_ptr<MessageT>) or "
                      "(std::unique_ptr<MessageT>)");
        cb(std::shared_ptr<const MessageT>(std::move(message)));
      }
    };
  }

  static const detail::MessageMembers& members() {
    return detail::message_members(
        rosidl_typesupport_introspection_cpp::get_message_type_support_handle<MessageT>());
  }
};

}  // namespace rclcpp

#endif  // RCLCPP__SUBSCRIPTION_HPP_

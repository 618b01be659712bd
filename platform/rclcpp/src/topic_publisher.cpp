#include <ignition/msgs/bytes.pb.h>

#include <deque>
#include <functional>
#include <ignition/transport/Node.hh>
#include <mutex>
#include <random>
#include <stdexcept>
#include <utility>

#include "rclcpp/detail/message_codec.hpp"
#include "rclcpp/detail/topic_transport.hpp"
#include "ros_domain.hpp"
#include "topic_protocol.hpp"
#include "wire.hpp"

namespace rclcpp {
namespace detail {

namespace {

// What the transport's callback shares with the publisher; it outlives the publisher while a
// callback still holds it.
struct Kept {
  std::string topic_name;
  std::string type_name;
  bool transient_local = false;
  size_t depth = 0;
  PublisherGuid guid{};

  std::mutex mutex;
  uint64_t sequence = 0;
  std::deque<std::pair<uint64_t, std::string>> kept;  // oldest first

  // On the transport's reception thread.
  bool on_latched(const ignition::msgs::Bytes& request, ignition::msgs::Bytes& reply) {
    WireWriter out;
    out.put_string(type_name);
    out.put_raw(guid.data(), guid.size());
    try {
      WireReader in(request.data());
      std::lock_guard<std::mutex> lock(mutex);
      const bool same_type = in.get_string() == type_name;
      out.put<uint32_t>(same_type ? static_cast<uint32_t>(kept.size()) : 0);
      for (const auto& [sequence_number, message] : kept) {
        if (!same_type) break;
        out.put(sequence_number);
        out.put_string(message);
      }
    } catch (const MalformedMessage&) {
      out.put<uint32_t>(0);
    }
    reply.set_data(out.take());
    return true;
  }
};

}  // namespace

struct TopicPublisher::Impl {
  std::shared_ptr<Kept> kept = std::make_shared<Kept>();
  // Keeps the messages going out in the order of their sequence numbers. Not
  // the kept messages' lock: the transport's thread takes that one while it
  // holds the transport's own lock, which a publish takes.
  std::mutex publishing;
  ignition::transport::Node node{ros_transport_options()};
  ignition::transport::Node::Publisher publisher;
};

TopicPublisher::TopicPublisher(const std::string& topic_name, const std::string& type_name,
                               bool transient_local, size_t depth)
    : impl_(std::make_shared<Impl>()) {
  Kept& kept = *impl_->kept;
  kept.topic_name = topic_name;
  kept.type_name = type_name;
  kept.transient_local = transient_local;
  // A depth of 0 is the middleware's default, which keeps one.
  kept.depth = depth == 0 ? 1 : depth;
  std::random_device device;
  for (auto& byte : kept.guid) byte = static_cast<uint8_t>(device());
  impl_->publisher = impl_->node.Advertise<ignition::msgs::Bytes>(message_topic(topic_name));
  if (!impl_->publisher) {
    throw std::runtime_error("cannot publish topic '" + topic_name + "' on the transport");
  }
  if (transient_local) {
    std::function<bool(const ignition::msgs::Bytes&, ignition::msgs::Bytes&)> on_latched =
        [shared = impl_->kept](const ignition::msgs::Bytes& request, ignition::msgs::Bytes& reply) {
          return shared->on_latched(request, reply);
        };
    if (!impl_->node.Advertise(latched_topic(topic_name), on_latched)) {
      throw std::runtime_error("cannot offer the kept messages of topic '" + topic_name +
                               "' on the transport (already offered by this process?)");
    }
  }
}

TopicPublisher::~TopicPublisher() {
  if (impl_->kept->transient_local) {
    impl_->node.UnadvertiseSrv(latched_topic(impl_->kept->topic_name));
  }
}

void TopicPublisher::publish(std::string message) {
  Kept& kept = *impl_->kept;
  std::lock_guard<std::mutex> publishing(impl_->publishing);
  WireWriter out;
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    const uint64_t sequence = ++kept.sequence;
    out.put_string(kept.type_name);
    out.put_raw(kept.guid.data(), kept.guid.size());
    out.put(sequence);
    out.put_string(message);
    if (kept.transient_local) {
      kept.kept.emplace_back(sequence, std::move(message));
      if (kept.kept.size() > kept.depth) kept.kept.pop_front();
    }
  }
  ignition::msgs::Bytes bytes;
  bytes.set_data(out.take());
  impl_->publisher.Publish(bytes);
}

}  // namespace detail
}  // namespace rclcpp

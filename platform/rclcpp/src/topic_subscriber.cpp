/*
 * Receives a topic's messages from the transport and queues them for the executor, which runs the
 * handler. Live messages and, for a transient-local subscription, the kept ones a polling thread
 * asks for both end in the same filter, which compares each publisher's sequence numbers so that a
 * message arriving by both ways is handled once. What passes gets a sample number, enters the
 * bounded history and is posted to the callback queue; the posted call runs the handler only if
 * the history still holds that sample.
 */
#include <ignition/msgs/bytes.pb.h>
#include <rcutils/logging_macros.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <ignition/transport/Node.hh>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "callback_queue.hpp"
#include "keep_last_history.hpp"
#include "rclcpp/detail/message_codec.hpp"
#include "rclcpp/detail/topic_transport.hpp"
#include "ros_domain.hpp"
#include "topic_protocol.hpp"
#include "wire.hpp"

namespace rclcpp {
namespace detail {
namespace {

// How often a transient-local subscription asks the publishers for what they kept: a message
// published before the transport connected a publisher to it reaches it this late.
constexpr auto kAskInterval = std::chrono::milliseconds(100);
// Destroying the subscription joins the asker, so it may have to wait this long for a request in
// progress.
constexpr unsigned kAskTimeoutMs = 500;

// What the transport callbacks and the queued calls share; it outlives the subscription while
// a callback still holds it.
struct Inbox {
  explicit Inbox(size_t depth) : history(depth) {}

  std::string topic_name;
  std::string type_name;
  TopicSubscriber::Handler handler;
  std::weak_ptr<CallbackQueue> queue;

  std::mutex mutex;
  std::map<PublisherGuid, uint64_t> taken;  // the last sequence taken of each publisher
  uint64_t next_sample = 0;
  KeepLastHistory history;
  std::weak_ptr<Inbox> weak_self;

  // From the transport's threads: queues a message not taken before for the executor.
  void offer(const PublisherGuid& guid, uint64_t sequence, std::string message) {
    // Checked before the sequence is recorded, so a message that cannot be queued is not marked as
    // taken.
    auto target = queue.lock();
    if (!target) return;
    uint64_t sample = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // A publisher not seen before starts at 0, below the first real sequence of 1. After 7 was
      // taken, a kept copy of 7 is dropped and 8 passes.
      uint64_t& last = taken[guid];
      if (sequence <= last) return;
      last = sequence;
      sample = next_sample++;
    }
    // Admitted before it is posted: the executor may run the call at once, and it would find
    // nothing to take.
    if (history.admit(sample)) {
      RCUTILS_LOG_DEBUG_NAMED("rclcpp",
                              "topic '%s': a message was lost, more came than the "
                              "subscription's depth holds before its executor took them",
                              topic_name.c_str());
    }
    target->post([self = weak_self, sample, message = std::move(message)] {
      auto inbox = self.lock();
      // A sample pushed out of the history still has its call in the queue; that call ends here.
      if (!inbox || !inbox->history.take(sample)) return;
      try {
        inbox->handler(message);
      } catch (const MalformedMessage& ex) {
        // Other exceptions from the handler pass on to whoever runs the queue.
        RCUTILS_LOG_ERROR_NAMED("rclcpp", "topic '%s' got a message it cannot decode: %s",
                                inbox->topic_name.c_str(), ex.what());
      }
    });
  }

  void on_message(const ignition::msgs::Bytes& bytes) {
    try {
      WireReader in(bytes.data());
      if (in.get_string() != type_name) return;  // another type: no match, as with DDS
      PublisherGuid guid;
      in.get_raw(guid.data(), guid.size());
      const auto sequence = in.get<uint64_t>();
      offer(guid, sequence, in.get_string());
    } catch (const MalformedMessage&) {
      RCUTILS_LOG_DEBUG_NAMED("rclcpp", "topic '%s': dropped bytes that are no message",
                              topic_name.c_str());
    }
  }

  void on_kept(const ignition::msgs::Bytes& reply) {
    try {
      WireReader in(reply.data());
      if (in.get_string() != type_name) return;
      PublisherGuid guid;
      in.get_raw(guid.data(), guid.size());
      const auto count = in.get<uint32_t>();
      for (uint32_t i = 0; i < count; ++i) {
        const auto sequence = in.get<uint64_t>();
        // Needs the oldest first: were 3 offered before 2, 2 would be dropped. If the reply breaks
        // off, the messages before the break stay queued.
        offer(guid, sequence, in.get_string());
      }
    } catch (const MalformedMessage&) {
      RCUTILS_LOG_DEBUG_NAMED("rclcpp", "topic '%s': dropped a reply that is no kept history",
                              topic_name.c_str());
    }
  }
};

}  // namespace

struct TopicSubscriber::Impl {
  std::shared_ptr<Inbox> inbox;
  ignition::transport::Node node{ros_transport_options()};
  // The transient-local asker's own: requests block, and the transport node is not promised
  // safe for concurrent calls.
  ignition::transport::Node asking_node{ros_transport_options()};
  std::mutex stop_mutex;
  std::condition_variable stop_wake;
  bool stopping = false;
  std::thread asker;

  void ask_until_stopped() {
    const std::string service = latched_topic(inbox->topic_name);
    ignition::msgs::Bytes request;
    WireWriter out;
    out.put_string(inbox->type_name);
    request.set_data(out.take());
    for (;;) {
      std::vector<ignition::transport::ServicePublisher> servers;
      // With nobody offering the service, a request would only block until its timeout.
      asking_node.ServiceInfo(service, servers);
      if (!servers.empty()) {
        ignition::msgs::Bytes reply;
        bool answered = false;
        if (asking_node.Request(service, request, kAskTimeoutMs, reply, answered) && answered) {
          inbox->on_kept(reply);
        }
      }
      std::unique_lock<std::mutex> lock(stop_mutex);
      // Asks again for as long as the subscription lives, since publishers may appear later; the
      // sequence check drops the repeats.
      if (stop_wake.wait_for(lock, kAskInterval, [this] { return stopping; })) return;
    }
  }
};

TopicSubscriber::TopicSubscriber(std::shared_ptr<CallbackQueue> queue,
                                 const std::string& topic_name, const std::string& type_name,
                                 bool transient_local, size_t depth, Handler handler)
    : impl_(std::make_shared<Impl>()) {
  auto inbox = std::make_shared<Inbox>(depth);
  inbox->topic_name = topic_name;
  inbox->type_name = type_name;
  inbox->handler = std::move(handler);
  inbox->queue = queue;
  inbox->weak_self = inbox;
  impl_->inbox = inbox;
  std::function<void(const ignition::msgs::Bytes&)> on_message =
      [inbox](const ignition::msgs::Bytes& bytes) { inbox->on_message(bytes); };
  // The inbox must be complete by now, as messages may arrive on a transport thread before this
  // returns.
  if (!impl_->node.Subscribe(message_topic(topic_name), on_message)) {
    throw std::runtime_error("cannot subscribe to topic '" + topic_name + "' on the transport");
  }
  if (transient_local) {
    // The raw pointer stays valid because the destructor joins the thread before it releases the
    // Impl.
    impl_->asker = std::thread([impl = impl_.get()] { impl->ask_until_stopped(); });
  }
}

TopicSubscriber::~TopicSubscriber() {
  {
    // Under the lock, so that the asker cannot check the flag, miss the wake-up and sleep a full
    // interval.
    std::lock_guard<std::mutex> lock(impl_->stop_mutex);
    impl_->stopping = true;
  }
  impl_->stop_wake.notify_all();
  if (impl_->asker.joinable()) impl_->asker.join();
}

}  // namespace detail
}  // namespace rclcpp

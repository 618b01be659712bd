#include <ignition/msgs/bytes.pb.h>
#include <rcutils/logging_macros.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <ignition/transport/Node.hh>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include "callback_queue.hpp"
#include "keep_last_history.hpp"
#include "rclcpp/detail/message_codec.hpp"
#include "rclcpp/detail/service_transport.hpp"
#include "ros_domain.hpp"
#include "service_protocol.hpp"
#include "wire.hpp"

namespace rclcpp {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;
// A result nobody fetched within this time belongs to a caller that gave up.
constexpr auto kUnfetchedLifetime = std::chrono::seconds(60);
// A caller asks after a pending request every 100 ms; one not asked after for this long was
// given up (or its process ended), and so was its answer.
constexpr auto kUnaskedLifetime = std::chrono::seconds(30);
// A server going away waits this long for its callers to fetch the answers it
// has given, as rclcpp's would have sent them already.
constexpr auto kClosingGrace = std::chrono::seconds(2);

struct Result {
  ResultStatus status = ResultStatus::kPending;
  std::string bytes;
  Clock::time_point finished;
  // When the caller last asked after it while pending.
  Clock::time_point asked;
};

// A request as its caller names it: the requester's guid and its sequence number.
using RequestKey = std::pair<std::array<uint8_t, kGuidSize>, int64_t>;

RequestKey key_of(const rmw_request_id_t& id) {
  RequestKey key;
  std::copy(std::begin(id.writer_guid), std::end(id.writer_guid), key.first.begin());
  key.second = id.sequence_number;
  return key;
}

// What the transport callbacks and the queued calls share; it outlives the server while a
// callback still holds it.
struct Shared {
  explicit Shared(size_t depth) : requests(depth) {}

  std::string service_name;
  std::string type_name;
  RawServiceHandler handler;
  std::weak_ptr<CallbackQueue> queue;

  std::mutex mutex;
  std::condition_variable fetched;
  bool closed = false;
  uint64_t next_ticket = 0;
  std::map<uint64_t, Result> results;
  // Requests handed to the handler and not answered yet, with their tickets.
  std::map<RequestKey, uint64_t> unanswered;
  // Every request taken whose result is still kept, with its ticket: a caller may send one
  // again when it cannot tell which server got it.
  std::map<RequestKey, uint64_t> submitted;
  // The tickets of the requests the executor has not taken yet.
  KeepLastHistory requests;

  // The server's transport node, for pushing answers while the server lives.
  std::mutex push_mutex;
  ignition::transport::Node* pusher = nullptr;

  // With the mutex held. Forgets answers nobody fetched, and requests whose caller stopped
  // asking after them (gone, or removed the request): a deferred request never answered
  // must not be kept for ever.
  void sweep(Clock::time_point now) {
    for (auto it = results.begin(); it != results.end();) {
      const bool pending = it->second.status == ResultStatus::kPending;
      const bool stale = pending ? now - it->second.asked > kUnaskedLifetime
                                 : now - it->second.finished > kUnfetchedLifetime;
      it = stale ? results.erase(it) : std::next(it);
    }
    for (auto* tickets : {&unanswered, &submitted}) {
      for (auto it = tickets->begin(); it != tickets->end();) {
        it = results.count(it->second) == 0 ? tickets->erase(it) : std::next(it);
      }
    }
  }

  void finish(uint64_t ticket, ResultStatus status, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = Clock::now();
    sweep(now);
    results[ticket] = {status, std::move(bytes), now, now};
  }

  // The ticket of a request still waiting for its answer, which from now on is being given;
  // nothing for one answered already or forgotten.
  std::optional<uint64_t> take_unanswered(const rmw_request_id_t& id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = unanswered.find(key_of(id));
    if (it == unanswered.end()) return std::nullopt;
    const uint64_t ticket = it->second;
    unanswered.erase(it);
    return ticket;
  }

  // On the executor.
  void run(uint64_t ticket, const rmw_request_id_t& id, const std::string& request) {
    if (!requests.take(ticket)) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (closed || results.count(ticket) == 0) return;
      // Before the handler runs: a deferred answer may come from another thread before the
      // handler has returned.
      unanswered[key_of(id)] = ticket;
    }
    std::optional<std::string> response;
    try {
      response = handler(request, id);
    } catch (const MalformedMessage& ex) {
      RCUTILS_LOG_ERROR_NAMED("rclcpp", "service '%s' got a request it cannot decode: %s",
                              service_name.c_str(), ex.what());
      fail(id, std::string("the request does not decode: ") + ex.what());
      return;
    } catch (const std::exception& ex) {
      fail(id, std::string("the service handler threw: ") + ex.what());
      throw;
    } catch (...) {
      fail(id, "the service handler threw");
      throw;
    }
    if (response) respond(id, std::move(*response));
  }

  // From any thread; a request answered already, or forgotten, gets nothing more.
  void respond(const rmw_request_id_t& id, std::string response) {
    if (auto ticket = take_unanswered(id)) {
      answer(*ticket, id, ResultStatus::kDone, std::move(response));
    } else {
      RCUTILS_LOG_DEBUG_NAMED("rclcpp",
                              "service '%s': response to request %lld dropped: answered already, "
                              "or its caller is gone",
                              service_name.c_str(), static_cast<long long>(id.sequence_number));
    }
  }

  void fail(const rmw_request_id_t& id, const std::string& why) {
    if (auto ticket = take_unanswered(id)) answer(*ticket, id, ResultStatus::kFailed, why);
  }

  // Keeps the answer for a fetch and pushes it to the requester at once.
  void answer(uint64_t ticket, const rmw_request_id_t& id, ResultStatus status, std::string bytes) {
    WireWriter out;
    out.put(id.sequence_number);
    out.put(status);
    out.put_string(bytes);
    ignition::msgs::Bytes message;
    message.set_data(out.take());
    finish(ticket, status, std::move(bytes));
    // Once the requester has it, nobody will fetch it. The reply type must not be Empty: the
    // transport sends no reply to such requests, and keeps every one of them pending.
    std::function<void(const ignition::msgs::Bytes&, const bool)> delivered =
        [self = weak_self, ticket](const ignition::msgs::Bytes&, const bool) {
          if (auto shared = self.lock()) shared->forget(ticket);
        };
    std::lock_guard<std::mutex> lock(push_mutex);
    if (pusher) pusher->Request(reply_topic(service_name, id.writer_guid), message, delivered);
  }

  void forget(uint64_t ticket) {
    std::lock_guard<std::mutex> lock(mutex);
    results.erase(ticket);
    fetched.notify_all();
  }

  // On the transport's reception thread: must not wait for anything.
  bool on_submit(const ignition::msgs::Bytes& request, ignition::msgs::Bytes& reply) {
    WireWriter out;
    try {
      WireReader in(request.data());
      const std::string requested_type = in.get_string();
      rmw_request_id_t id{};
      in.get_raw(id.writer_guid, sizeof(id.writer_guid));
      id.sequence_number = in.get<int64_t>();
      std::string payload = in.get_string();
      auto target = queue.lock();
      if (requested_type != type_name) {
        out.put(SubmitStatus::kWrongType);
        out.put_string(type_name);
      } else if (!target) {
        out.put(SubmitStatus::kUnavailable);
      } else {
        uint64_t ticket = 0;
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (closed) {
            out.put(SubmitStatus::kUnavailable);
            reply.set_data(out.take());
            return true;
          }
          const auto now = Clock::now();
          sweep(now);
          const RequestKey key = key_of(id);
          if (const auto known = submitted.find(key); known != submitted.end()) {
            out.put(SubmitStatus::kAccepted);
            out.put(known->second);
            reply.set_data(out.take());
            return true;
          }
          ticket = next_ticket++;
          Result pending;
          pending.asked = now;
          results[ticket] = pending;
          submitted[key] = ticket;
        }
        // The request goes onto the node's queue as it arrives. One pushed out of the history
        // stays pending for its caller, who is never answered, as with DDS.
        if (requests.admit(ticket)) {
          RCUTILS_LOG_DEBUG_NAMED("rclcpp",
                                  "service '%s': a request was lost, more came than the "
                                  "service's depth holds before its executor took them",
                                  service_name.c_str());
        }
        std::weak_ptr<Shared> self = weak_self;
        target->post([self, ticket, id, payload = std::move(payload)] {
          if (auto shared = self.lock()) shared->run(ticket, id, payload);
        });
        out.put(SubmitStatus::kAccepted);
        out.put(ticket);
      }
    } catch (const MalformedMessage&) {
      out = WireWriter();
      out.put(SubmitStatus::kMalformed);
    }
    reply.set_data(out.take());
    return true;
  }

  bool on_result(const ignition::msgs::Bytes& request, ignition::msgs::Bytes& reply) {
    WireWriter out;
    try {
      WireReader in(request.data());
      const auto ticket = in.get<uint64_t>();
      std::lock_guard<std::mutex> lock(mutex);
      auto it = results.find(ticket);
      if (it == results.end()) {
        out.put(ResultStatus::kUnknown);
      } else {
        out.put(it->second.status);
        if (it->second.status == ResultStatus::kPending) {
          it->second.asked = Clock::now();
        } else {
          out.put_string(it->second.bytes);
          results.erase(it);
          fetched.notify_all();
        }
      }
    } catch (const MalformedMessage&) {
      out = WireWriter();
      out.put(ResultStatus::kUnknown);
    }
    reply.set_data(out.take());
    return true;
  }

  // Stops taking requests; returns once every given answer reached its requester, or
  // after the grace.
  void close() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      closed = true;
      fetched.wait_for(lock, kClosingGrace, [this] {
        for (const auto& entry : results) {
          if (entry.second.status != ResultStatus::kPending &&
              Clock::now() - entry.second.finished < kUnfetchedLifetime) {
            return false;
          }
        }
        return true;
      });
    }
    std::lock_guard<std::mutex> lock(push_mutex);
    pusher = nullptr;
  }

  std::weak_ptr<Shared> weak_self;
};

uint64_t random_ticket_base() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device();
}

}  // namespace

struct ServiceServer::Impl {
  std::shared_ptr<Shared> shared;
  ignition::transport::Node node{ros_transport_options()};
  std::string submit;
  std::string result;
};

ServiceServer::ServiceServer(std::shared_ptr<CallbackQueue> queue, const std::string& service_name,
                             const std::string& type_name, RawServiceHandler handler, size_t depth)
    : impl_(std::make_unique<Impl>()) {
  auto shared = std::make_shared<Shared>(depth);
  shared->service_name = service_name;
  shared->type_name = type_name;
  shared->handler = std::move(handler);
  shared->queue = queue;
  // Tickets of a restarted server do not meet the old ones a caller may still hold.
  shared->next_ticket = random_ticket_base();
  shared->weak_self = shared;
  shared->pusher = &impl_->node;
  impl_->shared = shared;
  impl_->submit = submit_topic(service_name);
  impl_->result = result_topic(service_name);

  std::function<bool(const ignition::msgs::Bytes&, ignition::msgs::Bytes&)> on_submit =
      [shared](const ignition::msgs::Bytes& request, ignition::msgs::Bytes& reply) {
        return shared->on_submit(request, reply);
      };
  std::function<bool(const ignition::msgs::Bytes&, ignition::msgs::Bytes&)> on_result =
      [shared](const ignition::msgs::Bytes& request, ignition::msgs::Bytes& reply) {
        return shared->on_result(request, reply);
      };
  if (!impl_->node.Advertise(impl_->result, on_result) ||
      !impl_->node.Advertise(impl_->submit, on_submit)) {
    shared->close();
    throw std::runtime_error("cannot offer service '" + service_name +
                             "' on the transport (already offered by this process?)");
  }
}

void ServiceServer::send_response(const rmw_request_id_t& request_id, std::string response) {
  impl_->shared->respond(request_id, std::move(response));
}

ServiceServer::~ServiceServer() {
  impl_->shared->close();
  impl_->node.UnadvertiseSrv(impl_->submit);
  impl_->node.UnadvertiseSrv(impl_->result);
}

}  // namespace detail
}  // namespace rclcpp

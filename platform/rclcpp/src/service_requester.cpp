#include <ignition/msgs/bytes.pb.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <ignition/transport/Node.hh>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "callback_queue.hpp"
#include "process_state.hpp"
#include "rclcpp/detail/service_transport.hpp"
#include "rclcpp/exceptions.hpp"
#include "service_protocol.hpp"
#include "wire.hpp"

namespace rclcpp {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A new process needs up to about a second to discover a service; a request to a service not
// known by then fails instead of waiting for one that may never come.
constexpr auto kDiscoveryGrace = milliseconds(2000);
constexpr unsigned int kTransportTimeoutMs = 3000;
constexpr auto kDiscoveryPoll = milliseconds(10);
// Pauses between result polls of one request: short at first, for fast handlers.
constexpr std::array<std::chrono::microseconds, 4> kPollBackoff = {
    std::chrono::microseconds(50), std::chrono::microseconds(200), std::chrono::microseconds(500),
    std::chrono::microseconds(1000)};

struct Call {
  int64_t id = 0;
  std::string request;
  ServiceRequester::Completion completion;
  Clock::time_point queued;
  uint64_t ticket = 0;
  size_t polls = 0;
  Clock::time_point next_poll;
};

std::array<uint8_t, 16> random_guid() {
  std::random_device device;
  std::array<uint8_t, 16> guid{};
  for (auto& byte : guid) byte = static_cast<uint8_t>(device());
  return guid;
}

}  // namespace

struct ServiceRequester::Impl {
  std::string service_name;
  std::string type_name;
  std::string submit_name;
  std::string result_name;
  std::weak_ptr<CallbackQueue> queue;
  std::array<uint8_t, 16> guid = random_guid();
  ignition::transport::Node node;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  int64_t next_id = 1;
  std::deque<Call> outbox;
  std::map<int64_t, Call> in_flight;
  std::thread worker;

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
  }

  bool available() const {
    std::vector<ignition::transport::ServicePublisher> publishers;
    return node.ServiceInfo(submit_name, publishers) && !publishers.empty();
  }

  void deliver(Call& call, std::string response, std::exception_ptr error) {
    auto target = queue.lock();
    if (!target) return;
    target->post([completion = std::move(call.completion), response = std::move(response), error] {
      completion(response, error);
    });
  }

  void fail(Call& call, const std::string& why) {
    deliver(call, "",
            std::make_exception_ptr(exceptions::RCLError("service '" + service_name + "' (" +
                                                         type_name + "): " + why)));
  }

  bool stop_requested() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
  }

  void submit_call(Call call) {
    while (!available()) {
      if (Clock::now() - call.queued > kDiscoveryGrace) {
        fail(call, "no such service is offered");
        return;
      }
      if (stop_requested()) return;
      std::this_thread::sleep_for(kDiscoveryPoll);
    }
    WireWriter out;
    out.put_string(type_name);
    out.put_raw(guid.data(), guid.size());
    out.put(call.id);
    out.put_string(call.request);
    ignition::msgs::Bytes request, reply;
    request.set_data(out.take());
    bool result = false;
    if (!node.Request(submit_name, request, kTransportTimeoutMs, reply, result) || !result) {
      fail(call, "the service did not take the request");
      return;
    }
    try {
      WireReader in(reply.data());
      switch (in.get<SubmitStatus>()) {
        case SubmitStatus::kAccepted: {
          call.ticket = in.get<uint64_t>();
          call.next_poll = Clock::now();
          std::lock_guard<std::mutex> lock(mutex);
          in_flight.emplace(call.id, std::move(call));
          return;
        }
        case SubmitStatus::kWrongType:
          fail(call, "the service has type '" + in.get_string() + "'");
          return;
        case SubmitStatus::kUnavailable:
          fail(call, "the service is shutting down");
          return;
        case SubmitStatus::kMalformed:
          break;
      }
    } catch (const MalformedMessage&) {
    }
    fail(call, "the service refused the request as malformed");
  }

  // True when this call is finished, one way or another.
  bool poll(Call& call) {
    WireWriter out;
    out.put(call.ticket);
    ignition::msgs::Bytes request, reply;
    request.set_data(out.take());
    bool result = false;
    if (!node.Request(result_name, request, kTransportTimeoutMs, reply, result) || !result) {
      fail(call, "the service went away before answering");
      return true;
    }
    try {
      WireReader in(reply.data());
      switch (in.get<ResultStatus>()) {
        case ResultStatus::kPending:
          call.next_poll =
              Clock::now() + kPollBackoff[std::min(call.polls, kPollBackoff.size() - 1)];
          ++call.polls;
          return false;
        case ResultStatus::kDone:
          deliver(call, in.get_string(), nullptr);
          return true;
        case ResultStatus::kFailed:
          fail(call, in.get_string());
          return true;
        case ResultStatus::kUnknown:
          break;
      }
    } catch (const MalformedMessage&) {
    }
    fail(call, "the service lost the request (restarted?)");
    return true;
  }

  void poll_due() {
    std::vector<int64_t> due;
    {
      std::lock_guard<std::mutex> lock(mutex);
      const auto now = Clock::now();
      for (const auto& [id, call] : in_flight) {
        if (call.next_poll <= now) due.push_back(id);
      }
    }
    for (int64_t id : due) {
      Call call;
      {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = in_flight.find(id);
        if (it == in_flight.end()) continue;  // removed meanwhile
        call = std::move(it->second);
        in_flight.erase(it);
      }
      if (!poll(call)) {
        std::lock_guard<std::mutex> lock(mutex);
        in_flight.emplace(id, std::move(call));
      }
    }
  }

  void run() {
    while (true) {
      Call next;
      bool have_next = false;
      {
        std::unique_lock<std::mutex> lock(mutex);
        auto ready = [&] { return stopping || !outbox.empty(); };
        if (in_flight.empty()) {
          wake.wait(lock, ready);
        } else {
          Clock::time_point earliest = Clock::time_point::max();
          for (const auto& entry : in_flight) earliest = std::min(earliest, entry.second.next_poll);
          wake.wait_until(lock, earliest, ready);
        }
        if (stopping) return;
        if (!outbox.empty()) {
          next = std::move(outbox.front());
          outbox.pop_front();
          have_next = true;
        }
      }
      if (have_next) submit_call(std::move(next));
      poll_due();
    }
  }
};

ServiceRequester::ServiceRequester(std::shared_ptr<CallbackQueue> queue,
                                   const std::string& service_name, const std::string& type_name)
    : impl_(std::make_shared<Impl>()) {
  impl_->service_name = service_name;
  impl_->type_name = type_name;
  impl_->submit_name = submit_topic(service_name);
  impl_->result_name = result_topic(service_name);
  impl_->queue = queue;
}

ServiceRequester::~ServiceRequester() = default;

bool ServiceRequester::service_is_ready() const {
  return impl_->available();
}

bool ServiceRequester::wait_for_service(std::chrono::nanoseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    if (impl_->available()) return true;
    if (!process_state().ok()) return false;
    if (timeout >= std::chrono::nanoseconds(0) && Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kDiscoveryPoll);
  }
}

int64_t ServiceRequester::send(std::string request, Completion completion) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Call call;
  call.id = impl_->next_id++;
  call.request = std::move(request);
  call.completion = std::move(completion);
  call.queued = Clock::now();
  const int64_t id = call.id;
  impl_->outbox.push_back(std::move(call));
  if (!impl_->worker.joinable()) {
    impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
  }
  impl_->wake.notify_all();
  return id;
}

bool ServiceRequester::remove_pending(int64_t request_id) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->in_flight.erase(request_id) > 0) return true;
  for (auto it = impl_->outbox.begin(); it != impl_->outbox.end(); ++it) {
    if (it->id == request_id) {
      impl_->outbox.erase(it);
      return true;
    }
  }
  return false;
}

size_t ServiceRequester::prune_pending() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const size_t count = impl_->in_flight.size() + impl_->outbox.size();
  impl_->in_flight.clear();
  impl_->outbox.clear();
  return count;
}

}  // namespace detail
}  // namespace rclcpp

#include <ignition/msgs/bytes.pb.h>
#include <rcutils/logging_macros.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <ignition/transport/Node.hh>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "callback_queue.hpp"
#include "keep_last_history.hpp"
#include "process_state.hpp"
#include "rclcpp/detail/service_transport.hpp"
#include "rclcpp/exceptions.hpp"
#include "ros_domain.hpp"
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
constexpr auto kDiscoveryPoll = milliseconds(10);
// How long a server gets to take a request, and to answer a check.
constexpr auto kTransportTimeout = milliseconds(3000);
constexpr unsigned int kCheckTimeoutMs = kTransportTimeout.count();
// Answers are pushed; asking for one this often after the submission only notices a server
// that went away or restarted, or a push that has not arrived.
constexpr auto kCheckInterval = milliseconds(100);
constexpr const char* kServerGone = "the service went away before answering";

struct Call {
  int64_t id = 0;
  // The request until it is sent; then, until the server takes it, the submission as sent.
  std::string request;
  ServiceRequester::Completion completion;
  Clock::time_point queued;
  // Set once the server took the call; checked on from then on.
  bool accepted = false;
  uint64_t ticket = 0;
  // Until accepted: when the server's reply to the submission is overdue.
  Clock::time_point next_check;
  // The processes that offered the service when the call was submitted.
  std::set<std::string> servers;
  // Until accepted: none of them offered it at the last overdue check.
  bool servers_missed = false;
};

// The calls of one requester; shared with the transport callback that takes pushed answers,
// which may outlive the requester by a moment.
struct Calls : std::enable_shared_from_this<Calls> {
  explicit Calls(size_t depth) : answers(std::make_shared<KeepLastHistory>(depth)) {}

  std::string service_name;
  std::string type_name;
  std::weak_ptr<CallbackQueue> queue;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  // The worker waits without a bound: only a new call needs to wake it.
  bool resting = false;
  int64_t next_id = 1;
  // Calls to a service not discovered yet.
  std::deque<Call> outbox;
  // From submission to answer; whoever takes a call out answers it, exactly once.
  std::map<int64_t, Call> in_flight;
  // The ids of the calls whose answer the executor has not taken yet.
  std::shared_ptr<KeepLastHistory> answers;

  std::optional<Call> take(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = in_flight.find(id);
    if (it == in_flight.end()) return std::nullopt;
    Call call = std::move(it->second);
    in_flight.erase(it);
    return call;
  }

  void deliver(Call& call, std::string response, std::exception_ptr error) {
    auto target = queue.lock();
    if (!target) return;
    target->post([completion = std::move(call.completion), response = std::move(response), error] {
      completion(response, error);
    });
  }

  // An answer of the server waits in the answers' history; one pushed out of it is lost, and
  // its call stays pending for good, as with DDS (until removed or pruned).
  void deliver_answer(Call& call, std::string response, std::exception_ptr error) {
    auto target = queue.lock();
    if (!target) return;
    const int64_t id = call.id;
    if (answers->admit(static_cast<uint64_t>(id))) {
      RCUTILS_LOG_DEBUG_NAMED("rclcpp",
                              "client of '%s': an answer was lost, more came than the client's "
                              "depth holds before its executor took them",
                              service_name.c_str());
    }
    target->post([self = weak_from_this(), answers = answers, id,
                  completion = std::move(call.completion), response = std::move(response),
                  error]() mutable {
      if (answers->take(static_cast<uint64_t>(id))) {
        completion(response, error);
      } else if (auto calls = self.lock()) {
        calls->keep_unanswered(id, std::move(completion));
      }
    });
  }

  // A call whose answer was lost: pending, never checked on again.
  void keep_unanswered(int64_t id, ServiceRequester::Completion completion) {
    Call call;
    call.id = id;
    call.completion = std::move(completion);
    call.accepted = true;
    call.next_check = Clock::time_point::max();
    std::lock_guard<std::mutex> lock(mutex);
    in_flight.emplace(id, std::move(call));
  }

  void fail(int64_t id, const std::string& why) {
    if (auto call = take(id)) fail(*call, why);
  }

  void fail(Call& call, const std::string& why) { deliver(call, "", failure(why)); }

  std::exception_ptr failure(const std::string& why) const {
    return std::make_exception_ptr(
        exceptions::RCLError("service '" + service_name + "' (" + type_name + "): " + why));
  }

  // An answer the server gave, pushed or fetched; false when the call was answered or
  // removed already.
  bool settle(int64_t id, ResultStatus status, std::string text) {
    auto call = take(id);
    if (!call) return false;
    if (status == ResultStatus::kDone) {
      deliver_answer(*call, std::move(text), nullptr);
    } else {
      deliver_answer(*call, "", failure(text));
    }
    return true;
  }

  // The server's reply to a submission.
  void on_submitted(int64_t id, const ignition::msgs::Bytes& reply, bool result) {
    if (!result) {
      fail(id, "the service did not take the request");
      return;
    }
    try {
      WireReader in(reply.data());
      switch (in.get<SubmitStatus>()) {
        case SubmitStatus::kAccepted: {
          const auto ticket = in.get<uint64_t>();
          std::lock_guard<std::mutex> lock(mutex);
          auto it = in_flight.find(id);
          if (it != in_flight.end()) {
            it->second.accepted = true;
            it->second.request.clear();
            it->second.ticket = ticket;
            it->second.next_check = Clock::now() + kCheckInterval;
          }
          return;
        }
        case SubmitStatus::kWrongType:
          fail(id, "the service has type '" + in.get_string() + "'");
          return;
        case SubmitStatus::kUnavailable:
          fail(id, "the service is shutting down");
          return;
        case SubmitStatus::kMalformed:
          break;
      }
    } catch (const MalformedMessage&) {
    }
    fail(id, "the service refused the request as malformed");
  }

  // On the transport's reception thread (or the server's executor, in one process).
  bool on_pushed(const ignition::msgs::Bytes& message) {
    try {
      WireReader in(message.data());
      const auto id = in.get<int64_t>();
      const auto status = in.get<ResultStatus>();
      std::string text = in.get_string();
      if (status != ResultStatus::kDone && status != ResultStatus::kFailed) return false;
      return settle(id, status, std::move(text));
    } catch (const MalformedMessage&) {
      return false;
    }
  }
};

void fill_random(uint8_t (&guid)[kGuidSize]) {
  std::random_device device;
  for (auto& byte : guid) byte = static_cast<uint8_t>(device());
}

}  // namespace

struct ServiceRequester::Impl {
  explicit Impl(size_t depth) : calls(std::make_shared<Calls>(depth)) {}

  std::shared_ptr<Calls> calls;
  std::string submit_name;
  std::string result_name;
  uint8_t guid[kGuidSize];
  ignition::transport::Node node{ros_transport_options()};
  std::thread worker;

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(calls->mutex);
      calls->stopping = true;
    }
    calls->wake.notify_all();
    if (worker.joinable()) worker.join();
  }

  bool available() const { return !servers().empty(); }

  // The processes that offer the service now.
  std::set<std::string> servers() const {
    std::vector<ignition::transport::ServicePublisher> publishers;
    node.ServiceInfo(submit_name, publishers);
    std::set<std::string> processes;
    for (const auto& publisher : publishers) processes.insert(publisher.PUuid());
    return processes;
  }

  // Sends the call without waiting: the reply to the submission and the answer come on the
  // transport's reception thread.
  void submit(Call call) {
    const int64_t id = call.id;
    WireWriter out;
    out.put_string(calls->type_name);
    out.put_raw(guid, sizeof(guid));
    out.put(id);
    out.put_string(call.request);
    ignition::msgs::Bytes request;
    request.set_data(out.take());
    std::set<std::string> sent_to = servers();
    {
      // In flight before it is sent: a server in this process answers within the Request.
      std::lock_guard<std::mutex> lock(calls->mutex);
      call.request = request.data();
      call.next_check = Clock::now() + kTransportTimeout;
      call.servers = std::move(sent_to);
      calls->in_flight.emplace(id, std::move(call));
      start_worker();
      if (calls->resting) calls->wake.notify_all();
    }
    send_submission(id, request);
  }

  // The transport sends a request to one of the processes it knows to offer the service, and
  // may still know one that is gone: one stopped while its goodbye was lost, or killed. DDS
  // would have given the request to every server, and the one that lives answers it. So a
  // call that one of its servers left untaken goes again to those that still offer the
  // service; a server that got both takes it once.
  void resubmit(int64_t id, std::set<std::string> offering) {
    ignition::msgs::Bytes request;
    {
      std::lock_guard<std::mutex> lock(calls->mutex);
      auto it = calls->in_flight.find(id);
      if (it == calls->in_flight.end() || it->second.accepted) return;
      request.set_data(it->second.request);
      it->second.next_check = Clock::now() + kTransportTimeout;
      it->second.servers = std::move(offering);
      it->second.servers_missed = false;
    }
    send_submission(id, request);
  }

  void send_submission(int64_t id, const ignition::msgs::Bytes& request) {
    std::function<void(const ignition::msgs::Bytes&, const bool)> on_reply =
        [calls = calls, id](const ignition::msgs::Bytes& reply, const bool result) {
          calls->on_submitted(id, reply, result);
        };
    if (!node.Request(submit_name, request, on_reply)) {
      calls->fail(id, "the service did not take the request");
    }
  }

  // With the calls' mutex held.
  void start_worker() {
    if (!worker.joinable()) worker = std::thread([this] { run(); });
  }

  // Asks the server for the answer of a call it took; false when the server did not reply.
  bool check(int64_t id, uint64_t ticket) {
    WireWriter out;
    out.put(ticket);
    ignition::msgs::Bytes request, reply;
    request.set_data(out.take());
    bool result = false;
    if (!node.Request(result_name, request, kCheckTimeoutMs, reply, result) || !result) {
      calls->fail(id, kServerGone);
      return false;
    }
    try {
      WireReader in(reply.data());
      const auto status = in.get<ResultStatus>();
      switch (status) {
        case ResultStatus::kPending: {
          std::lock_guard<std::mutex> lock(calls->mutex);
          auto it = calls->in_flight.find(id);
          if (it != calls->in_flight.end()) it->second.next_check = Clock::now() + kCheckInterval;
          return true;
        }
        case ResultStatus::kDone:
        case ResultStatus::kFailed:
          calls->settle(id, status, in.get_string());
          return true;
        case ResultStatus::kUnknown:
          break;
      }
    } catch (const MalformedMessage&) {
    }
    // Also what a pushed answer leaves behind; then the call is no longer in flight.
    calls->fail(id, "the service lost the request (restarted?)");
    return true;
  }

  // Fails the calls the server did not take in time, and checks on the ones it took.
  void check_due() {
    std::vector<std::pair<int64_t, uint64_t>> due;
    std::vector<std::tuple<int64_t, std::set<std::string>, bool>> overdue;
    {
      std::lock_guard<std::mutex> lock(calls->mutex);
      const auto now = Clock::now();
      for (auto& [id, call] : calls->in_flight) {
        if (call.next_check > now) continue;
        if (call.accepted) {
          due.emplace_back(id, call.ticket);
          call.next_check = Clock::time_point::max();
        } else {
          overdue.emplace_back(id, call.servers, call.servers_missed);
        }
      }
    }
    // A server's transport takes requests on the thread that also connects its subscriptions,
    // which a process with many new publishers to meet can hold for seconds: a call is given up
    // only once the process it went to no longer offers the service, as DDS would keep it. A
    // process starved of time can miss its discovery heartbeats for as long as the transport's
    // silence limit, and is forgotten until the next one: missing at two checks in a row.
    if (!overdue.empty()) {
      const std::set<std::string> offering = servers();
      for (const auto& [id, sent_to, missed_before] : overdue) {
        const auto offers = [&](const std::string& p) { return offering.count(p) > 0; };
        const bool still_offered = std::any_of(sent_to.begin(), sent_to.end(), offers);
        if (!still_offered && missed_before) {
          calls->fail(id, "the service did not take the request");
          continue;
        }
        if (still_offered && !std::all_of(sent_to.begin(), sent_to.end(), offers)) {
          resubmit(id, offering);
          continue;
        }
        std::lock_guard<std::mutex> lock(calls->mutex);
        auto it = calls->in_flight.find(id);
        if (it != calls->in_flight.end() && !it->second.accepted) {
          it->second.next_check = Clock::now() + kTransportTimeout;
          it->second.servers_missed = !still_offered;
        }
      }
    }
    // The list is a snapshot: calls answered since need no check, and once the server does not
    // reply it does not for the others either (each would otherwise wait out the timeout).
    bool server_replies = true;
    for (const auto& [id, ticket] : due) {
      {
        std::lock_guard<std::mutex> lock(calls->mutex);
        if (calls->stopping) return;
        if (calls->in_flight.count(id) == 0) continue;
      }
      if (!server_replies) {
        calls->fail(id, kServerGone);
      } else {
        server_replies = check(id, ticket);
      }
    }
  }

  // Submits the calls whose service has appeared; fails the ones that waited too long.
  void submit_discovered() {
    const bool found = available();
    std::vector<Call> ready;
    {
      std::lock_guard<std::mutex> lock(calls->mutex);
      const auto now = Clock::now();
      for (auto it = calls->outbox.begin(); it != calls->outbox.end();) {
        if (found || now - it->queued > kDiscoveryGrace) {
          ready.push_back(std::move(*it));
          it = calls->outbox.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (Call& call : ready) {
      if (found) {
        submit(std::move(call));
      } else {
        calls->fail(call, "no such service is offered");
      }
    }
  }

  void run() {
    // Calls in the last round: the worker rests only after a round without any, so that
    // back-to-back calls need not wake it.
    bool had_calls = true;
    while (true) {
      {
        std::unique_lock<std::mutex> lock(calls->mutex);
        if (!calls->outbox.empty()) {
          calls->wake.wait_for(lock, kDiscoveryPoll, [&] { return calls->stopping; });
        } else if (had_calls || !calls->in_flight.empty()) {
          calls->wake.wait_for(lock, kCheckInterval,
                               [&] { return calls->stopping || !calls->outbox.empty(); });
        } else {
          calls->resting = true;
          calls->wake.wait(lock, [&] {
            return calls->stopping || !calls->outbox.empty() || !calls->in_flight.empty();
          });
          calls->resting = false;
        }
        if (calls->stopping) return;
        had_calls = !calls->outbox.empty() || !calls->in_flight.empty();
      }
      submit_discovered();
      check_due();
    }
  }
};

ServiceRequester::ServiceRequester(std::shared_ptr<CallbackQueue> queue,
                                   const std::string& service_name, const std::string& type_name,
                                   size_t depth)
    : impl_(std::make_shared<Impl>(depth)) {
  impl_->calls->service_name = service_name;
  impl_->calls->type_name = type_name;
  impl_->calls->queue = queue;
  impl_->submit_name = submit_topic(service_name);
  impl_->result_name = result_topic(service_name);
  fill_random(impl_->guid);
  std::function<bool(const ignition::msgs::Bytes&, ignition::msgs::Bytes&)> on_pushed =
      [calls = impl_->calls](const ignition::msgs::Bytes& message, ignition::msgs::Bytes&) {
        return calls->on_pushed(message);
      };
  if (!impl_->node.Advertise(reply_topic(service_name, impl_->guid), on_pushed)) {
    throw std::runtime_error("cannot take answers of service '" + service_name +
                             "' on the transport");
  }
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
  Call call;
  call.request = std::move(request);
  call.completion = std::move(completion);
  call.queued = Clock::now();
  Calls& calls = *impl_->calls;
  {
    std::lock_guard<std::mutex> lock(calls.mutex);
    call.id = calls.next_id++;
  }
  const int64_t id = call.id;
  if (impl_->available()) {
    impl_->submit(std::move(call));
  } else {
    std::lock_guard<std::mutex> lock(calls.mutex);
    calls.outbox.push_back(std::move(call));
    impl_->start_worker();
    calls.wake.notify_all();
  }
  return id;
}

bool ServiceRequester::remove_pending(int64_t request_id) {
  Calls& calls = *impl_->calls;
  std::lock_guard<std::mutex> lock(calls.mutex);
  if (calls.in_flight.erase(request_id) > 0) return true;
  for (auto it = calls.outbox.begin(); it != calls.outbox.end(); ++it) {
    if (it->id == request_id) {
      calls.outbox.erase(it);
      return true;
    }
  }
  return false;
}

size_t ServiceRequester::prune_pending() {
  Calls& calls = *impl_->calls;
  std::lock_guard<std::mutex> lock(calls.mutex);
  const size_t count = calls.in_flight.size() + calls.outbox.size();
  calls.in_flight.clear();
  calls.outbox.clear();
  return count;
}

}  // namespace detail
}  // namespace rclcpp

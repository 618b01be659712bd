#ifndef RCLCPP__DETAIL__SERVICE_TRANSPORT_HPP_
#define RCLCPP__DETAIL__SERVICE_TRANSPORT_HPP_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "rclcpp/detail/rmw_request_id.hpp"

namespace rclcpp {
namespace detail {

class CallbackQueue;

// Request bytes to response bytes, or nothing when the answer comes later through
// ServiceServer::send_response; runs on the executor spinning the serving node. Throws
// MalformedMessage for a request it cannot decode.
using RawServiceHandler = std::function<std::optional<std::string>(
    const std::string& request, const rmw_request_id_t& request_id)>;

// Offers a service to other processes. The transport thread only queues a request and answers
// with a ticket; the handler runs on the executor, which pushes the answer to the caller (who may
// also fetch it by ticket), so that a handler may itself wait for the transport. Of the requests
// the executor has not taken yet it keeps the last `depth`; an older one is lost, and its caller
// waits for an answer that never comes.
class ServiceServer {
public:
  ServiceServer(std::shared_ptr<CallbackQueue> queue, const std::string& service_name,
                const std::string& type_name, RawServiceHandler handler, size_t depth);
  ~ServiceServer();
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // The answer to a request the handler left unanswered; from any thread. Dropped for a
  // request answered already, or whose caller stopped waiting.
  void send_response(const rmw_request_id_t& request_id, std::string response);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Calls a service of any process and takes the answers the server pushes; a worker thread
// waits for services not discovered yet and checks on calls the server took. The completion
// runs on the executor spinning the calling node. Of the answers that executor has not taken
// yet it keeps the last `depth`; the call of an older one is never completed.
class ServiceRequester {
public:
  // Gets the response bytes with a null error, or empty bytes with the error.
  using Completion = std::function<void(const std::string& response, std::exception_ptr error)>;

  ServiceRequester(std::shared_ptr<CallbackQueue> queue, const std::string& service_name,
                   const std::string& type_name, size_t depth);
  ~ServiceRequester();
  ServiceRequester(const ServiceRequester&) = delete;
  ServiceRequester& operator=(const ServiceRequester&) = delete;

  bool service_is_ready() const;
  // A negative timeout waits until the service appears or the context is shut down.
  bool wait_for_service(std::chrono::nanoseconds timeout) const;
  int64_t send(std::string request, Completion completion);
  bool remove_pending(int64_t request_id);
  size_t prune_pending();

private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DETAIL__SERVICE_TRANSPORT_HPP_

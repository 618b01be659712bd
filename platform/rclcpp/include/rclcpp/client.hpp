#ifndef RCLCPP__CLIENT_HPP_
#define RCLCPP__CLIENT_HPP_

#include <rosidl_typesupport_introspection_cpp/service_type_support_decl.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "rclcpp/detail/message_codec.hpp"
#include "rclcpp/detail/service_transport.hpp"

namespace rclcpp {

namespace detail {

// A future with the id of the request it waits for.
template <typename FutureT>
struct FutureAndRequestId {
  FutureT future;
  int64_t request_id;

  FutureAndRequestId(FutureT impl, int64_t req_id) : future(std::move(impl)), request_id(req_id) {}

  operator FutureT&() { return future; }

  auto get() { return future.get(); }
  bool valid() const noexcept { return future.valid(); }
  void wait() const { future.wait(); }
  template <class Rep, class Period>
  std::future_status wait_for(const std::chrono::duration<Rep, Period>& timeout_duration) const {
    return future.wait_for(timeout_duration);
  }
  template <class Clock, class Duration>
  std::future_status wait_until(
      const std::chrono::time_point<Clock, Duration>& timeout_time) const {
    return future.wait_until(timeout_time);
  }
};

}  // namespace detail

class ClientBase {
public:
  virtual ~ClientBase() = default;

  const char* get_service_name() const { return service_name_.c_str(); }
  bool service_is_ready() const { return requester_.service_is_ready(); }

  // False when the service did not appear within the timeout or the context was shut down.
  template <typename RepT = int64_t, typename RatioT = std::milli>
  bool wait_for_service(
      std::chrono::duration<RepT, RatioT> timeout = std::chrono::duration<RepT, RatioT>(-1)) {
    return requester_.wait_for_service(
        std::chrono::duration_cast<std::chrono::nanoseconds>(timeout));
  }

protected:
  ClientBase(std::shared_ptr<detail::CallbackQueue> queue, const std::string& service_name,
             const std::string& type_name, size_t depth)
      : service_name_(service_name), requester_(std::move(queue), service_name, type_name, depth) {}

  std::string service_name_;
  detail::ServiceRequester requester_;
};

// A request that does not reach a service, or a service of another type, fails the future with
// an exception; an answer that comes late completes it late. Of the answers the executor has
// not taken yet, the last `depth` are kept: the future of an older one never completes.
template <typename ServiceT>
class Client : public ClientBase {
public:
  using Request = typename ServiceT::Request;
  using Response = typename ServiceT::Response;
  using SharedRequest = std::shared_ptr<Request>;
  using SharedResponse = std::shared_ptr<Response>;
  using Promise = std::promise<SharedResponse>;
  using SharedPromise = std::shared_ptr<Promise>;
  using Future = std::future<SharedResponse>;
  using SharedFuture = std::shared_future<SharedResponse>;
  using CallbackType = std::function<void(SharedFuture)>;
  using SharedPtr = std::shared_ptr<Client<ServiceT>>;

  struct SharedFutureAndRequestId : detail::FutureAndRequestId<SharedFuture> {
    using detail::FutureAndRequestId<SharedFuture>::FutureAndRequestId;
  };

  struct FutureAndRequestId : detail::FutureAndRequestId<Future> {
    using detail::FutureAndRequestId<Future>::FutureAndRequestId;
    SharedFutureAndRequestId share() noexcept {
      return SharedFutureAndRequestId(this->future.share(), this->request_id);
    }
  };

  Client(std::shared_ptr<detail::CallbackQueue> queue, const std::string& service_name,
         size_t depth)
      : ClientBase(std::move(queue), service_name, detail::service_type_name(members()), depth) {}

  FutureAndRequestId async_send_request(SharedRequest request) {
    auto promise = std::make_shared<Promise>();
    Future future = promise->get_future();
    int64_t id =
        send(std::move(request), [promise](SharedResponse response, std::exception_ptr error) {
          if (error) {
            promise->set_exception(error);
          } else {
            promise->set_value(std::move(response));
          }
        });
    return FutureAndRequestId(std::move(future), id);
  }

  // The callback runs on the executor once the future is ready.
  template <typename CallbackT>
  SharedFutureAndRequestId async_send_request(SharedRequest request, CallbackT&& callback) {
    auto promise = std::make_shared<Promise>();
    SharedFuture future = promise->get_future().share();
    int64_t id = send(std::move(request),
                      [promise, future, cb = CallbackType(std::forward<CallbackT>(callback))](
                          SharedResponse response, std::exception_ptr error) {
                        if (error) {
                          promise->set_exception(error);
                        } else {
                          promise->set_value(std::move(response));
                        }
                        cb(future);
                      });
    return SharedFutureAndRequestId(std::move(future), id);
  }

  bool remove_pending_request(int64_t request_id) { return requester_.remove_pending(request_id); }
  size_t prune_pending_requests() { return requester_.prune_pending(); }

private:
  static const detail::ServiceMembers& members() {
    return detail::service_members(
        rosidl_typesupport_introspection_cpp::get_service_type_support_handle<ServiceT>());
  }

  template <typename DoneT>
  int64_t send(SharedRequest request, DoneT done) {
    std::string bytes = detail::serialize_message(*members().request_members_, request.get());
    return requester_.send(
        std::move(bytes),
        [done = std::move(done)](const std::string& reply, std::exception_ptr error) mutable {
          if (error) {
            done(nullptr, error);
            return;
          }
          auto response = std::make_shared<Response>();
          try {
            detail::deserialize_message(reply, *members().response_members_, response.get());
          } catch (...) {
            done(nullptr, std::current_exception());
            return;
          }
          done(std::move(response), nullptr);
        });
  }
};

}  // namespace rclcpp

#endif  // RCLCPP__CLIENT_HPP_

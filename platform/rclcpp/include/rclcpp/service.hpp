#ifndef RCLCPP__SERVICE_HPP_
#define RCLCPP__SERVICE_HPP_

#include <rosidl_typesupport_introspection_cpp/service_type_support_decl.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "rclcpp/detail/message_codec.hpp"
#include "rclcpp/detail/rmw_request_id.hpp"
#include "rclcpp/detail/service_transport.hpp"
#include "rclcpp/exceptions.hpp"

namespace rclcpp {

class ServiceBase {
public:
  virtual ~ServiceBase() = default;
  const char* get_service_name() const { return service_name_.c_str(); }

protected:
  explicit ServiceBase(std::string service_name) : service_name_(std::move(service_name)) {}

private:
  std::string service_name_;
};

template <typename ServiceT>
class Service : public ServiceBase, public std::enable_shared_from_this<Service<ServiceT>> {
public:
  using SharedPtr = std::shared_ptr<Service<ServiceT>>;
  using SharedRequest = std::shared_ptr<typename ServiceT::Request>;
  using SharedResponse = std::shared_ptr<typename ServiceT::Response>;

  // The callback's signature picks the form, as in rclcpp:
  //   (request, response) and (request id, request, response) answer on return;
  //   (request id, request) and (service, request id, request) return without answering, and
  //   the answer goes out later, from any thread, through send_response.
  // Of the requests the executor has not taken yet, the last `depth` are kept.
  template <typename CallbackT>
  Service(std::shared_ptr<detail::CallbackQueue> queue, const std::string& service_name,
          CallbackT&& callback, size_t depth)
      : ServiceBase(service_name),
        server_(
            std::move(queue), service_name, detail::service_type_name(members()),
            [dispatch = make_dispatch(std::forward<CallbackT>(callback), self_)](
                const std::string& bytes,
                const rmw_request_id_t& id) -> std::optional<std::string> {
              auto request = std::make_shared<typename ServiceT::Request>();
              detail::deserialize_message(bytes, *members().request_members_, request.get());
              SharedResponse response = dispatch(std::make_shared<rmw_request_id_t>(id), request);
              if (!response) return std::nullopt;
              return detail::serialize_message(*members().response_members_, response.get());
            },
            depth) {}

  // Answers the request `req_id` names. Safe from any thread, also after the node is gone; a
  // request answered already, or whose caller stopped waiting, gets nothing more. Throws
  // RCLError when the response cannot be sent.
  void send_response(rmw_request_id_t& req_id, typename ServiceT::Response& response) {
    std::string bytes;
    try {
      bytes = detail::serialize_message(*members().response_members_, &response);
    } catch (const std::exception& ex) {
      throw exceptions::RCLError(std::string("failed to send response: ") + ex.what());
    }
    server_.send_response(req_id, std::move(bytes));
  }

private:
  friend class Node;
  using Dispatch = std::function<SharedResponse(std::shared_ptr<rmw_request_id_t>, SharedRequest)>;
  using SelfCell = std::shared_ptr<std::weak_ptr<Service>>;

  // Whoever made the service with make_shared, for the callbacks that are handed the service.
  void bind_self(const SharedPtr& self) { *self_ = self; }

  // The callback as one function that returns the response, or null when it answers later.
  template <typename CallbackT>
  static Dispatch make_dispatch(CallbackT&& callback, const SelfCell& self) {
    using C = std::decay_t<CallbackT>;
    using Id = std::shared_ptr<rmw_request_id_t>;
    C cb(std::forward<CallbackT>(callback));
    if constexpr (std::is_invocable_v<C&, SharedRequest, SharedResponse>) {
      return [cb = std::move(cb)](Id, SharedRequest request) mutable {
        auto response = std::make_shared<typename ServiceT::Response>();
        cb(std::move(request), response);
        return response;
      };
    } else if constexpr (std::is_invocable_v<C&, Id, SharedRequest, SharedResponse>) {
      return [cb = std::move(cb)](Id id, SharedRequest request) mutable {
        auto response = std::make_shared<typename ServiceT::Response>();
        cb(std::move(id), std::move(request), response);
        return response;
      };
    } else if constexpr (std::is_invocable_v<C&, Id, SharedRequest>) {
      return [cb = std::move(cb)](Id id, SharedRequest request) mutable {
        cb(std::move(id), std::move(request));
        return SharedResponse();
      };
    } else {
      static_assert(std::is_invocable_v<C&, SharedPtr, Id, SharedRequest>,
                    "service callbacks take (request, response), (request id, request, response), "
                    "(request id, request) or (service, request id, request)");
      return [cb = std::move(cb), self](Id id, SharedRequest request) mutable {
        if (auto service = self->lock()) cb(std::move(service), std::move(id), std::move(request));
        return SharedResponse();
      };
    }
  }

  static const detail::ServiceMembers& members() {
    return detail::service_members(
        rosidl_typesupport_introspection_cpp::get_service_type_support_handle<ServiceT>());
  }

  // Before server_: its handler holds it.
  SelfCell self_ = std::make_shared<std::weak_ptr<Service>>();
  detail::ServiceServer server_;
};

}  // namespace rclcpp

#endif  // RCLCPP__SERVICE_HPP_

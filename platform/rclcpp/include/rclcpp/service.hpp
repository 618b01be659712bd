#ifndef RCLCPP__SERVICE_HPP_
#define RCLCPP__SERVICE_HPP_

#include <rosidl_typesupport_introspection_cpp/service_type_support_decl.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "rclcpp/detail/message_codec.hpp"
#include "rclcpp/detail/rmw_request_id.hpp"
#include "rclcpp/detail/service_transport.hpp"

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
class Service : public ServiceBase {
public:
  using SharedPtr = std::shared_ptr<Service<ServiceT>>;
  using SharedRequest = std::shared_ptr<typename ServiceT::Request>;
  using SharedResponse = std::shared_ptr<typename ServiceT::Response>;
  using Callback =
      std::function<void(const std::shared_ptr<rmw_request_id_t>&, SharedRequest, SharedResponse)>;

  // Takes a callable of (request, response) or of (request id, request, response).
  template <typename CallbackT>
  static Callback make_callback(CallbackT&& callback) {
    using C = std::decay_t<CallbackT>;
    if constexpr (std::is_invocable_v<C&, SharedRequest, SharedResponse>) {
      return [cb = C(std::forward<CallbackT>(callback))](
                 const std::shared_ptr<rmw_request_id_t>&, SharedRequest request,
                 SharedResponse response) mutable { cb(std::move(request), std::move(response)); };
    } else {
      static_assert(
          std::is_invocable_v<C&, std::shared_ptr<rmw_request_id_t>, SharedRequest, SharedResponse>,
          "service callbacks take (request, response) or (request id, request, response)");
      return
          [cb = C(std::forward<CallbackT>(callback))](
              const std::shared_ptr<rmw_request_id_t>& id, SharedRequest request,
              SharedResponse response) mutable { cb(id, std::move(request), std::move(response)); };
    }
  }

  Service(std::shared_ptr<detail::CallbackQueue> queue, const std::string& service_name,
          Callback callback)
      : ServiceBase(service_name),
        server_(
            std::move(queue), service_name, detail::service_type_name(members()),
            [callback = std::move(callback)](const std::string& bytes, const rmw_request_id_t& id) {
              auto request = std::make_shared<typename ServiceT::Request>();
              detail::deserialize_message(bytes, *members().request_members_, request.get());
              auto response = std::make_shared<typename ServiceT::Response>();
              callback(std::make_shared<rmw_request_id_t>(id), request, response);
              return detail::serialize_message(*members().response_members_, response.get());
            }) {}

private:
  static const detail::ServiceMembers& members() {
    return detail::service_members(
        rosidl_typesupport_introspection_cpp::get_service_type_support_handle<ServiceT>());
  }

  detail::ServiceServer server_;
};

}  // namespace rclcpp

#endif  // RCLCPP__SERVICE_HPP_

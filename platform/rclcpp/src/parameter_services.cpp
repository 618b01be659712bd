#include "parameter_services.hpp"

#include "parameter_wire.hpp"

namespace rclcpp {
namespace detail {
namespace {

// rclcpp's parameter services keep the last 1000 requests.
constexpr size_t kParametersDepth = 1000;

}  // namespace

ParameterServices start_parameter_services(Node& node, const std::string& fully_qualified_name,
                                           std::shared_ptr<CallbackQueue> queue) {
  ParameterServices services;
  services.get = std::make_unique<ServiceServer>(
      queue, fully_qualified_name + "/get_parameters", kGetParametersType,
      [&node](const std::string& request, const rmw_request_id_t&) {
        WireReader in(request);
        const std::string name = in.get_string();
        WireWriter out;
        write_parameter_value(out, node.has_parameter(name)
                                       ? node.get_parameter(name).get_parameter_value()
                                       : ParameterValue());
        return out.take();
      },
      kParametersDepth);
  services.set = std::make_unique<ServiceServer>(
      queue, fully_qualified_name + "/set_parameters", kSetParametersType,
      [&node](const std::string& request, const rmw_request_id_t&) {
        WireReader in(request);
        const std::string name = in.get_string();
        const ParameterValue value = read_parameter_value(in);
        rcl_interfaces::msg::SetParametersResult result;
        try {
          result = node.set_parameter(Parameter(name, value));
        } catch (const exceptions::ParameterNotDeclaredException& ex) {
          result.reason = ex.what();
        }
        WireWriter out;
        out.put<uint8_t>(result.successful ? 1 : 0);
        out.put_string(result.reason);
        return out.take();
      },
      kParametersDepth);
  return services;
}

}  // namespace detail
}  // namespace rclcpp

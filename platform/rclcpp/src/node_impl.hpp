#ifndef RCLCPP_STANDIN__NODE_IMPL_HPP_
#define RCLCPP_STANDIN__NODE_IMPL_HPP_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "callback_queue.hpp"
#include "parameter_services.hpp"
#include "rclcpp/node.hpp"

namespace rclcpp {

struct Node::Impl {
  struct Declared {
    ParameterValue value;
    rcl_interfaces::msg::ParameterDescriptor descriptor;
  };

  std::string name;
  std::string namespace_;
  std::string fully_qualified_name;
  std::string logger_name;
  std::vector<std::pair<std::string, std::string>> name_remaps;
  std::vector<detail::ParameterRule> parameter_rules;
  std::shared_ptr<detail::CallbackQueue> queue;
  std::atomic<bool> in_executor{false};

  mutable std::mutex parameters_mutex;
  std::map<std::string, Declared> parameters;
  // Newest first; a handle that is gone unregisters its callback.
  std::vector<OnSetParametersCallbackHandle::WeakPtr> on_set_callbacks;

  // Last: they reach into the members above and go first.
  detail::ParameterServices parameter_services;
};

}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__NODE_IMPL_HPP_

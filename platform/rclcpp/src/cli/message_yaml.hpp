#ifndef RCLCPP_STANDIN__CLI__MESSAGE_YAML_HPP_
#define RCLCPP_STANDIN__CLI__MESSAGE_YAML_HPP_

#include <yaml-cpp/yaml.h>

#include <memory>
#include <string>

#include "rclcpp/detail/message_codec.hpp"

namespace ros2_standin {

using rclcpp::detail::MessageMembers;

// A message of a type known only at run time, initialised to its defaults.
class DynamicMessage {
public:
  explicit DynamicMessage(const MessageMembers& members);
  ~DynamicMessage();
  DynamicMessage(const DynamicMessage&) = delete;
  DynamicMessage& operator=(const DynamicMessage&) = delete;

  void* data() { return storage_.get(); }
  const void* data() const { return storage_.get(); }
  const MessageMembers& members() const { return members_; }

private:
  struct Free {
    void operator()(void* p) const;
  };
  const MessageMembers& members_;
  std::unique_ptr<void, Free> storage_;
};

// Sets the fields named in a YAML map (the ros2 command line form); others keep their
// defaults. std::invalid_argument for unknown fields and values that do not fit.
void fill_from_yaml(const YAML::Node& yaml, DynamicMessage& message);

// The generated traits' to_yaml forms: block style, and flow style on one line.
std::string to_block_yaml(const DynamicMessage& message);
std::string to_flow_yaml(const DynamicMessage& message);

}  // namespace ros2_standin

#endif  // RCLCPP_STANDIN__CLI__MESSAGE_YAML_HPP_

#ifndef RCLCPP__QOS_HPP_
#define RCLCPP__QOS_HPP_

#include <cstddef>

namespace rclcpp {

// Services here are always reliable; the profile is accepted and kept for the caller only.
class QoS {
public:
  explicit QoS(size_t history_depth) : depth_(history_depth) {}
  size_t depth() const { return depth_; }

private:
  size_t depth_;
};

class KeepLast : public QoS {
public:
  explicit KeepLast(size_t depth) : QoS(depth) {}
};

class ServicesQoS : public QoS {
public:
  ServicesQoS() : QoS(10) {}
};

}  // namespace rclcpp

#endif  // RCLCPP__QOS_HPP_

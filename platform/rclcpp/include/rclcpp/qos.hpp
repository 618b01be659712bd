#ifndef RCLCPP__QOS_HPP_
#define RCLCPP__QOS_HPP_

#include <cstddef>

namespace rclcpp {

// How many samples a history keeps; only KEEP_LAST histories exist here.
struct QoSInitialization {
  size_t depth;

  explicit QoSInitialization(size_t depth_arg) : depth(depth_arg) {}
};

struct KeepLast : public QoSInitialization {
  explicit KeepLast(size_t depth) : QoSInitialization(depth) {}
};

// Services here are always reliable and volatile; what a profile changes is the depth: a
// service keeps that many requests its executor has not taken yet, a client that many answers,
// and a burst beyond it pushes out the oldest, as a DDS reader's KEEP_LAST history does.
class QoS {
public:
  explicit QoS(const QoSInitialization& qos_initialization) : depth_(qos_initialization.depth) {}
  QoS(size_t history_depth) : depth_(history_depth) {}  // NOLINT: a conversion, as in rclcpp

  QoS& keep_last(size_t depth) {
    depth_ = depth;
    return *this;
  }
  QoS& reliable() { return *this; }

  size_t depth() const { return depth_; }

private:
  size_t depth_;
};

// Reliable, volatile, the last 10.
class ServicesQoS : public QoS {
public:
  explicit ServicesQoS(const QoSInitialization& qos_initialization = KeepLast(10))
      : QoS(qos_initialization) {}
};

}  // namespace rclcpp

#endif  // RCLCPP__QOS_HPP_

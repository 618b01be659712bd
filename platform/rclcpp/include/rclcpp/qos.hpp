#ifndef RCLCPP__QOS_HPP_
#define RCLCPP__QOS_HPP_

#include <cstddef>
#include <limits>

namespace rclcpp {

enum class HistoryPolicy { KeepLast, KeepAll };
enum class DurabilityPolicy { TransientLocal, Volatile };

// Which history a profile keeps, and for KEEP_LAST how many samples.
struct QoSInitialization {
  HistoryPolicy history_policy;
  size_t depth;

  QoSInitialization(HistoryPolicy history_policy_arg, size_t depth_arg)
      : history_policy(history_policy_arg), depth(depth_arg) {}
};

struct KeepLast : public QoSInitialization {
  explicit KeepLast(size_t depth) : QoSInitialization(HistoryPolicy::KeepLast, depth) {}
};

struct KeepAll : public QoSInitialization {
  KeepAll() : QoSInitialization(HistoryPolicy::KeepAll, 0) {}
};

// Everything here is reliable; volatile unless changed. Services are always volatile; what a
// profile changes for them is the history: a service keeps the last `depth` requests its
// executor has not taken yet, a client that many answers, and a burst beyond it pushes out the
// oldest, as a DDS reader's KEEP_LAST history does. KEEP_ALL keeps every one until it is taken.
// Topics honour the durability too: a transient-local publisher keeps its last `depth`
// messages for the transient-local subscriptions that come later.
class QoS {
public:
  explicit QoS(const QoSInitialization& qos_initialization)
      : history_(qos_initialization.history_policy), depth_(qos_initialization.depth) {}
  QoS(size_t history_depth)  // NOLINT: a conversion, as in rclcpp
      : history_(HistoryPolicy::KeepLast), depth_(history_depth) {}

  QoS& keep_last(size_t depth) {
    history_ = HistoryPolicy::KeepLast;
    depth_ = depth;
    return *this;
  }
  QoS& keep_all() {
    history_ = HistoryPolicy::KeepAll;
    depth_ = 0;
    return *this;
  }
  QoS& reliable() { return *this; }
  QoS& durability(DurabilityPolicy durability) {
    durability_ = durability;
    return *this;
  }
  QoS& transient_local() { return durability(DurabilityPolicy::TransientLocal); }
  QoS& durability_volatile() { return durability(DurabilityPolicy::Volatile); }

  HistoryPolicy history() const { return history_; }
  size_t depth() const { return depth_; }
  DurabilityPolicy durability() const { return durability_; }

private:
  HistoryPolicy history_;
  size_t depth_;
  DurabilityPolicy durability_ = DurabilityPolicy::Volatile;
};

// Reliable, volatile, the last 10.
class ServicesQoS : public QoS {
public:
  explicit ServicesQoS(const QoSInitialization& qos_initialization = KeepLast(10))
      : QoS(qos_initialization) {}
};

namespace detail {

// How many untaken samples a history of `qos` holds; KEEP_ALL holds any number.
inline size_t held_samples(const QoS& qos) {
  return qos.history() == HistoryPolicy::KeepAll ? std::numeric_limits<size_t>::max() : qos.depth();
}

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__QOS_HPP_

#ifndef RCLCPP_STANDIN__KEEP_LAST_HISTORY_HPP_
#define RCLCPP_STANDIN__KEEP_LAST_HISTORY_HPP_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace rclcpp {
namespace detail {

// The samples a reader has received and its executor not taken yet, kept as a DDS reader's
// KEEP_LAST history keeps them: at most `depth`, a new one beyond that pushing out the oldest,
// which is then lost for good. Samples are named by numbers unique to one history.
class KeepLastHistory {
public:
  // A depth of 0 means the middleware's default, which keeps one; a KEEP_ALL history is one
  // of the largest depth.
  explicit KeepLastHistory(size_t depth);

  // Takes `sample` in; returns the one it pushed out, if the history was full.
  std::optional<uint64_t> admit(uint64_t sample);
  // Takes `sample` out for its executor; false when it was pushed out meanwhile.
  bool take(uint64_t sample);

private:
  const size_t depth_;
  std::mutex mutex_;
  std::deque<uint64_t> held_;  // oldest first
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__KEEP_LAST_HISTORY_HPP_

#include "keep_last_history.hpp"

#include <algorithm>

namespace rclcpp {
namespace detail {

KeepLastHistory::KeepLastHistory(size_t depth) : depth_(std::max<size_t>(depth, 1)) {}

std::optional<uint64_t> KeepLastHistory::admit(uint64_t sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<uint64_t> lost;
  if (held_.size() == depth_) {
    lost = held_.front();
    held_.pop_front();
  }
  held_.push_back(sample);
  return lost;
}

bool KeepLastHistory::take(uint64_t sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Taken in the order they came, so the sample is nearly always the oldest.
  const auto it = std::find(held_.begin(), held_.end(), sample);
  if (it == held_.end()) return false;
  held_.erase(it);
  return true;
}

}  // namespace detail
}  // namespace rclcpp

#include "joint_reports.hpp"

namespace sim_scene {

void JointReports::report(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.text = text;
    ++state_.reports;
    if (text == "attached") {
      state_.attached_at = state_.reports;
      state_.attached_when = std::chrono::steady_clock::now();
    } else if (text == "detached") {
      state_.detached_at = state_.reports;
    }
  }
  changed_.notify_all();
}

void JointReports::seed(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.text = text;
}

std::uint64_t JointReports::reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.reports;
}

void JointReports::markAttachAnswered() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.attach_answered = state_.attached_at;
}

bool JointReports::waitFor(std::chrono::nanoseconds bound,
                           const std::function<bool(const State&)>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, bound, [&]() { return done(state_); });
}

}  // namespace sim_scene

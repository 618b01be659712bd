// What the joints of one pair (hold name, child) have reported on their
// shared state topic.
#ifndef SIM_SCENE__JOINT_REPORTS_HPP_
#define SIM_SCENE__JOINT_REPORTS_HPP_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace sim_scene {

/// Written by the transport's thread, read by the worker that carries out
/// the pair's request; it outlives the subscription that feeds it.
class JointReports {
public:
  /// The last report, and when the joint last said what.
  struct State {
    std::string text;
    std::uint64_t reports = 0;      ///< Reports received; seeding is none.
    std::uint64_t attached_at = 0;  ///< `reports` as of the latest "attached".
    std::uint64_t detached_at = 0;  ///< `reports` as of the latest "detached".
    std::chrono::steady_clock::time_point attached_when;  ///< When the latest "attached" came.
    std::uint64_t attach_answered = 0;  ///< `attached_at` of the latest answer to an attach.
  };

  void report(const std::string& text);
  /// Sets the text the next check sees, without counting a report.
  void seed(const std::string& text);
  std::uint64_t reports() const;
  /// The latest "attached" answered an attach of the node's: a later one is
  /// the joint's own doing (a weld made anew).
  void markAttachAnswered();
  /// Waits at most `bound` until `done` holds for the state.
  bool waitFor(std::chrono::nanoseconds bound, const std::function<bool(const State&)>& done);

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__JOINT_REPORTS_HPP_

// The bounds of every wait of the node: fixed, so that each answer comes
// within a known time.
#ifndef SIM_SCENE__TIMING_HPP_
#define SIM_SCENE__TIMING_HPP_

#include <chrono>
#include <thread>

namespace sim_scene {

/// The world gets this long to answer each request.
constexpr unsigned int kRequestTimeoutMs = 5000;
constexpr int kConnectionChecks = 50;
constexpr int kDetachAttempts = 3;
constexpr int kStateChecksPerAttempt = 25;
constexpr std::chrono::nanoseconds kPollInterval{20000000};
/// Connections are looked for more often than the checks' interval: one is
/// usually made within a millisecond, and the bound stays that of the checks.
constexpr std::chrono::nanoseconds kConnectionStep{1000000};
constexpr std::chrono::nanoseconds kConnectionBound = kConnectionChecks * kPollInterval;
/// A joint's report is waited for as long as the checks of one attempt,
/// 20 ms apart, would take; the report ends the wait at once.
constexpr std::chrono::nanoseconds kReportBound = kStateChecksPerAttempt * kPollInterval;
/// A new subscriber reaches a publisher in a datagram or a control message of
/// its own; a command whose report it must hear goes out after this.
constexpr std::chrono::nanoseconds kSubscriberAnnounced = 5 * kPollInterval;

/// sleep_for resumes after a signal for the time that is left.
inline void pollPause() {
  std::this_thread::sleep_for(kPollInterval);
}

}  // namespace sim_scene

#endif  // SIM_SCENE__TIMING_HPP_

#include "joint.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "timing.hpp"
#include "world_record.hpp"

namespace sim_scene {

JointTopics jointTopics(const std::string& hold_name, const std::string& child, int generation) {
  const std::string base = "/sim/" + hold_name + "/" + child + "/" + std::to_string(generation);
  return {base + "/attach", base + "/detach", jointStateTopic(hold_name, child)};
}

std::string jointStateTopic(const std::string& hold_name, const std::string& child) {
  return "/sim/" + hold_name + "/" + child + "/state";
}

Joint::Joint(WorldLink& world, const LogSink& log, std::string hold_name, int generation, Weld weld,
             JointTopics topics, std::shared_ptr<JointReports> reports)
    : world_(&world),
      log_(&log),
      hold_name_(std::move(hold_name)),
      generation_(generation),
      weld_(std::move(weld)),
      topics_(std::move(topics)),
      reports_(std::move(reports)),
      attach_(std::make_shared<CommandPublisher>(world.sharedOptions(), topics_.attach)),
      detach_(std::make_shared<CommandPublisher>(world.sharedOptions(), topics_.detach)) {}

bool Joint::welds(const std::string& holder, std::uint32_t holder_id,
                  const std::string& parent_link, const std::string& child_link) const {
  return weld_.holder == holder && weld_.holder_id == holder_id &&
         weld_.parent_link == parent_link && weld_.child_link == child_link;
}

void Joint::noteWorld(std::set<std::string> processes) {
  world_processes_ = std::move(processes);
  earlier_reporters_ = world_->publishersOf(topics_.state);
}

bool Joint::reattach() {
  const std::uint64_t before = reports_->reports();
  for (int attempt = 1; attempt <= kDetachAttempts; ++attempt) {
    if (!awaitListener(*attach_)) {
      return false;
    }
    awaitReporter();
    // From here on the joint may hold the child, whatever the transport says.
    markMayHold();
    if (!attach_->publish()) {
      return false;
    }
    if (reports_->waitFor(kReportBound, [before](const JointReports::State& state) {
          return state.attached_at > before;
        })) {
      reports_->markAttachAnswered();
      return true;
    }
  }
  return false;
}

Joint Joint::withdrawn() const {
  Joint copy(*world_, *log_, hold_name_, generation_, weld_, topics_, reports_);
  copy.world_processes_ = world_processes_;
  copy.earlier_reporters_ = earlier_reporters_;
  copy.reporter_awaited_ = reporter_awaited_;
  copy.life_ = life_;
  copy.leftover_ = leftover_;
  return copy;
}

bool Joint::detachAndConfirm(bool needs_fresh_report, ExtraAttempts extra) {
  const bool had_let_go = released();
  const std::uint64_t before = reports_->reports();
  const auto confirmed = [before, needs_fresh_report](const JointReports::State& state) {
    return needs_fresh_report ? state.detached_at > before : state.text == "detached";
  };
  std::optional<std::size_t> weld_read;
  for (int attempt = 1; attempt <= kDetachAttempts; ++attempt) {
    // First, so that a joint made anew shows it even when it does not listen.
    awaitReporter();
    if (!awaitListener(*detach_)) {
      return false;
    }
    if (!detach_->publish()) {
      return false;
    }
    if (reports_->waitFor(kReportBound, confirmed)) {
      if (attempt > 1) {
        const std::string line = "'" + weld_.child + "' needed " + std::to_string(attempt) +
                                 " detach attempts as '" + hold_name_ + "'";
        if (extra == ExtraAttempts::kWarned) {
          log_->warn(line);
        } else {
          log_->info(line);
        }
      }
      // A joint that had let go ignores a release: this one was made anew.
      made_anew_ = made_anew_ || had_let_go;
      markReleased();
      return true;
    }
    // No "detached": the world's record, where it keeps one, says whether the
    // weld went (its report lost, or put in other words), or it stands and
    // the command was lost. Not for a joint that may weld at a step to come
    // (one made anew by a reset): no weld yet is no release then.
    if (!needs_fresh_report) {
      weld_read = standingInItsWorld();
      if (weld_read && *weld_read == 0) {
        log_->warn("'" + weld_.child + "' let go as '" + hold_name_ + "' unreported");
        markReleased();
        return true;
      }
    }
  }
  // A joint that had let go, and that shows no sign of being made anew,
  // ignores a release and still holds nothing; an attach to find out would
  // weld a child that nothing holds, or one the world lacks once it is back.
  if (had_let_go && !made_anew_) {
    return true;
  }
  // Not a word from the joint: it still holds, or it let go and its report
  // was lost.
  if (reports_->reports() == before && !weld_read && releaseUnreported()) {
    return true;
  }
  log_->error("'" + weld_.child + "' did not report itself detached as '" + hold_name_ +
              "' after " + std::to_string(kDetachAttempts) + " attempts");
  return false;
}

// The weld's report can come a little before the reset's clock, which is
// how the node learns of the reset; one that answered an attach of the
// node's just before the reset is not it. The pair's joints made anew weld
// at one step, so their reports all count, whichever is released first.
void Joint::awaitWeldAfterReset(std::chrono::steady_clock::time_point reset_seen) {
  if (!showsItselfMadeAnew()) {
    return;
  }
  const auto since = reset_seen - kPollInterval;
  reports_->waitFor(kReportBound, [since](const JointReports::State& state) {
    return state.attached_at > state.attach_answered && state.attached_when >= since;
  });
}

// Another world process serving the world (one restarted, with the same
// entities) would show none of this joint's welds.
std::optional<std::size_t> Joint::standingInItsWorld() {
  const std::set<std::string> serving = world_->worldProcesses();
  if (serving.empty() || !std::includes(world_processes_.begin(), world_processes_.end(),
                                        serving.begin(), serving.end())) {
    return std::nullopt;
  }
  return weldsStanding(*world_, weld_);
}

bool Joint::worldServes() {
  return world_->servedBy(world_processes_);
}

bool Joint::loadedBy(const std::set<std::string>& processes) const {
  for (const std::string& process : world_processes_) {
    if (processes.count(process) > 0) {
      return true;
    }
  }
  return false;
}

// The transport keeps a connection to a subscriber that was killed, so only
// the process tells: it must be missing from the world's servers for as long
// as the connection checks take, longer than the once-a-second announcements
// that would bring a live one back.
bool Joint::gone() {
  for (int check = 0; check < kConnectionChecks; ++check) {
    if (worldServes()) {
      return false;
    }
    pollPause();
  }
  return !worldServes();
}

// Both topics: a connection made before the joint went can outlive it, and
// one of the two publishers may not have been announced before.
bool Joint::listens() {
  return !gone() && detach_->ensureAnnounced() &&
         detach_->waitForSubscriber(kConnectionBound, kConnectionStep) &&
         attach_->ensureAnnounced() &&
         attach_->waitForSubscriber(kConnectionBound, kConnectionStep);
}

void Joint::expectNewReporter() {
  reporter_awaited_ = false;
  made_anew_ = false;
}

bool Joint::awaitListener(CommandPublisher& publisher) {
  if (!publisher.ensureAnnounced()) {
    return false;
  }
  // Nothing is latched: a command sent before the joint is connected is lost.
  if (!publisher.waitForSubscriber(kConnectionBound, kConnectionStep)) {
    log_->warn("Nothing is listening on " + publisher.topic());
    return false;
  }
  return true;
}

// The joint reports only when its state changes, and a command repeated to
// a joint already in that state brings no report: a report sent before the
// node's subscription has met the joint's own publisher is lost for good. So
// the first command that waits for a report goes out once discovery has shown
// that publisher, or after the connection checks all the same. The
// publishers seen then count as earlier ones, should the world make the joint
// again.
void Joint::awaitReporter() {
  if (reporter_awaited_) {
    return;
  }
  reporter_awaited_ = true;
  const auto deadline = std::chrono::steady_clock::now() + kConnectionBound;
  while (true) {
    const std::set<std::string> reporters = world_->publishersOf(topics_.state);
    bool found = false;
    for (const std::string& reporter : reporters) {
      found = found || earlier_reporters_.count(reporter) == 0;
    }
    if (found || std::chrono::steady_clock::now() >= deadline) {
      made_anew_ = made_anew_ || found;
      earlier_reporters_.insert(reporters.begin(), reporters.end());
      return;
    }
    std::this_thread::sleep_for(kConnectionStep);
  }
}

// A joint's report can go out before the transport has connected this node's
// subscription to it (at its first command, on a busy machine) and is then
// lost; a joint that let go ignores every later detach, so the child would
// stay held here for good. An attach tells the two apart: a joint that still
// holds ignores it, one that let go welds again and says so, and is then
// released once more, now connected. Only where the world keeps no record
// that tells.
//
// Not a word at all may also mean that the joint's publisher never learned of
// this node's subscription; a second subscriber tells it again, before the
// attach.
bool Joint::releaseUnreported() {
  world_->renewSubscription(topics_.state);
  std::this_thread::sleep_for(kSubscriberAnnounced);
  const std::uint64_t before = reports_->reports();
  if (!awaitListener(*attach_) || !attach_->publish() ||
      !reports_->waitFor(kReportBound, [before](const JointReports::State& state) {
        return state.attached_at > before;
      })) {
    return false;
  }
  const std::uint64_t welded = reports_->reports();
  if (!detach_->publish() ||
      !reports_->waitFor(kReportBound, [welded](const JointReports::State& state) {
        return state.detached_at > welded;
      })) {
    return false;
  }
  log_->warn("'" + weld_.child + "' let go as '" + hold_name_ +
             "' unreported; welded again and released");
  markReleased();
  reports_->markAttachAnswered();
  return true;
}

// Only for a joint met as the node met the world: a report lost on the way
// only makes one that held look like one that did not, released either way.
// Where the world's record showed the weld, it settles what the joints'
// silence leaves open: the weld gone, or the welds that stood all released
// by the others that could have made them.
Joint::LeftoverRelease Joint::releaseLeftover(SharedWeld* shared) {
  const std::uint64_t before = reports_->reports();
  const auto reported = [before](const JointReports::State& state) {
    return state.detached_at > before;
  };
  for (int attempt = 1; attempt <= kDetachAttempts; ++attempt) {
    if (!awaitListener(*detach_) || !detach_->publish()) {
      return LeftoverRelease::kUnconfirmed;
    }
    const auto until = std::chrono::steady_clock::now() + kReportBound;
    while (std::chrono::steady_clock::now() < until) {
      if (reports_->waitFor(kPollInterval, reported)) {
        if (shared != nullptr) {
          ++shared->released;
        }
        markReleased();
        return LeftoverRelease::kLetGo;
      }
      if (shared != nullptr && shared->released >= shared->standing) {
        const std::optional<std::size_t> standing = standingInItsWorld();
        if (standing && *standing == 0) {
          markReleased();
          return LeftoverRelease::kHeldNothing;
        }
      }
    }
    if (shared == nullptr) {
      continue;
    }
    // A report can be lost on a subscription this new.
    const std::optional<std::size_t> standing = standingInItsWorld();
    if (standing && *standing == 0) {
      markReleased();
      return shared->joints <= shared->standing ? LeftoverRelease::kLetGo
                                                : LeftoverRelease::kHeldNothing;
    }
  }
  if (shared != nullptr) {
    return LeftoverRelease::kUnconfirmed;
  }
  markReleased();
  return LeftoverRelease::kHeldNothing;
}

}  // namespace sim_scene

// One joint the node had the world load for a pair of hold name and child:
// its topics, its command publishers, its reports and the waits for them.
#ifndef SIM_SCENE__JOINT_HPP_
#define SIM_SCENE__JOINT_HPP_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "command_publisher.hpp"
#include "joint_reports.hpp"
#include "log_sink.hpp"
#include "world_link.hpp"

namespace sim_scene {

/// The topics of one joint generation of a pair.
struct JointTopics {
  std::string attach;
  std::string detach;
  std::string state;  ///< Shared by every generation of the pair.
};

/// The topics of generation `generation` of the pair.
JointTopics jointTopics(const std::string& hold_name, const std::string& child, int generation);
std::string jointStateTopic(const std::string& hold_name, const std::string& child);

/// What the joint welds: the holder's link and the child's.
struct Weld {
  std::string holder;
  std::uint32_t holder_id = 0;
  std::string parent_link;
  std::uint32_t parent_link_id = 0;  ///< 0 where the scene did not show it.
  std::string child;
  std::uint32_t child_id = 0;
  std::string child_link;
  std::uint32_t child_link_id = 0;
};

/// Joints an earlier run left that may each make one weld (the same two
/// links): the world's record tells how many such welds stand, not which
/// joint made them.
struct SharedWeld {
  std::size_t standing = 0;
  std::size_t joints = 0;
  std::atomic<std::size_t> released{0};  ///< By a report of one of the joints.
};

class Joint {
public:
  /// What a joint can still hold. A joint starts able to hold its child;
  /// only a release the node is sure of, or the joint's end, says otherwise.
  enum class Life {
    kMayHold,   ///< Welded, or not known to have let go.
    kReleased,  ///< Holds nothing until it is told to attach.
    kRemoved,   ///< Went with the model it was loaded into: holds nothing, ever.
  };
  /// What telling a joint an earlier run left to let go showed.
  enum class LeftoverRelease {
    kLetGo,        ///< It reported the release: it held the child.
    kHeldNothing,  ///< It heard every attempt and said nothing: it had let go.
    kUnconfirmed,  ///< Nothing listened: it may still hold the child.
  };

  Joint(WorldLink& world, const LogSink& log, std::string hold_name, int generation, Weld weld,
        JointTopics topics, std::shared_ptr<JointReports> reports);

  const std::string& holdName() const { return hold_name_; }
  int generation() const { return generation_; }
  const Weld& weld() const { return weld_; }
  const JointTopics& topics() const { return topics_; }
  /// The publishers, for the announcer to make before they are needed.
  std::weak_ptr<CommandPublisher> attachPublisher() const { return attach_; }
  std::weak_ptr<CommandPublisher> detachPublisher() const { return detach_; }

  /// Whether it makes the same weld (same holder entity and links).
  bool welds(const std::string& holder, std::uint32_t holder_id, const std::string& parent_link,
             const std::string& child_link) const;

  /// Before the load request: the processes that serve the world now (the
  /// joint lives as long as one of them does) and the state publishers
  /// already there (one that is not among them is this joint's own).
  void noteWorld(std::set<std::string> processes);

  /// Welds again with its attach topic; true once it reported "attached".
  bool reattach();
  /// How a release that needed more than one attempt is logged.
  enum class ExtraAttempts {
    kWarned,  ///< A joint that should have heard the first.
    kNoted,   ///< One the world may have just made anew.
  };
  /// Releases the child and waits for "detached", up to three attempts; a
  /// fresh report is needed where the last one may be from before this call.
  /// A joint that had let go is told to attach meanwhile only once it showed
  /// itself made anew; until then its silence leaves it released.
  bool detachAndConfirm(bool needs_fresh_report, ExtraAttempts extra = ExtraAttempts::kWarned);
  /// After a reset seen at `reset_seen`: a joint the world made anew welds
  /// at its first step once the world has loaded its systems again, and
  /// ignores a release until then, so the release waits for that weld's
  /// "attached", at most one attempt's wait. Nothing to wait for in a world
  /// that kept its joints.
  void awaitWeldAfterReset(std::chrono::steady_clock::time_point reset_seen);
  /// Whether the world process that loaded it serves now.
  bool worldServes();
  /// Whether one of `processes` loaded it.
  bool loadedBy(const std::set<std::string>& processes) const;
  /// Whether it went with its world: that process missing for as long as the
  /// connection checks take.
  bool gone();
  /// Whether something listens on its detach and attach topics, within the
  /// connection checks: what a joint that did load, and is still there, shows.
  bool listens();
  /// From now on the joint may be a new one on the same topics (the world
  /// made it again): the next command waits for its own state publisher.
  void expectNewReporter();
  /// Whether, since `expectNewReporter`, the joint showed itself made anew:
  /// a state publisher not seen before, or a release reported by a joint
  /// that had let go already.
  bool madeAnew() const { return made_anew_; }
  /// Waits, as the first command would, for a state publisher not seen
  /// before; whether the joint then showed itself made anew.
  bool showsItselfMadeAnew() {
    awaitReporter();
    return made_anew_;
  }
  /// The same joint with publishers not yet announced, to keep while it is
  /// not used (its announcements cost discovery traffic).
  Joint withdrawn() const;

  /// Known to hold nothing: its release was confirmed, or it went with its
  /// world or its holder, and no attach was sent since.
  bool released() const { return life_ != Life::kMayHold; }
  bool removed() const { return life_ == Life::kRemoved; }
  void markReleased() { moveTo(Life::kReleased); }
  /// It may hold the child although the node holds nothing: the world made
  /// it again, or a release was not confirmed.
  void markMayHold() { moveTo(Life::kMayHold); }
  void markRemoved() { moveTo(Life::kRemoved); }

  /// Found in the world rather than loaded by this node: what it welds is
  /// not known, and its holder's removal is seen only as silence.
  bool leftover() const { return leftover_; }
  /// Its state publisher was there before this node subscribed: there is
  /// no new one to wait for until the world may make it anew.
  void markLeftover() {
    leftover_ = true;
    reporter_awaited_ = true;
  }
  /// Tells a leftover joint to let go, without welding anything: one that
  /// had let go already ignores a release and says nothing. `shared`: the
  /// world's record showed its weld, and those of the joints that may have
  /// made it; none where the world keeps no record.
  LeftoverRelease releaseLeftover(SharedWeld* shared);

private:
  /// Every change of `life_` goes through here: nothing comes back from removed.
  void moveTo(Life life) {
    if (life_ != Life::kRemoved) {
      life_ = life;
    }
  }
  bool awaitListener(CommandPublisher& publisher);
  /// The welds of its two links the world's record shows, where the world
  /// process that loaded it alone serves the world and keeps a record.
  std::optional<std::size_t> standingInItsWorld();
  void awaitReporter();
  bool releaseUnreported();

  WorldLink* world_;
  const LogSink* log_;
  std::string hold_name_;
  int generation_;
  Weld weld_;
  JointTopics topics_;
  std::shared_ptr<JointReports> reports_;
  /// Shared with the announcer while it has them queued.
  std::shared_ptr<CommandPublisher> attach_;
  std::shared_ptr<CommandPublisher> detach_;
  std::set<std::string> world_processes_;
  std::set<std::string> earlier_reporters_;
  bool reporter_awaited_ = false;
  bool made_anew_ = false;
  Life life_ = Life::kMayHold;
  bool leftover_ = false;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__JOINT_HPP_

// The node's core: the holds of every child and the joints behind them,
// carried out for each child one request at a time, beside other children's.
#ifndef SIM_SCENE__SCENE_CORE_HPP_
#define SIM_SCENE__SCENE_CORE_HPP_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "announcer.hpp"
#include "child_queues.hpp"
#include "joint.hpp"
#include "joint_reports.hpp"
#include "leftover_scan.hpp"
#include "log_sink.hpp"
#include "reach_guard.hpp"
#include "scene_cache.hpp"
#include "world_link.hpp"
#include "world_record.hpp"

namespace sim_scene {

struct AttachRequest {
  std::string child;
  std::string parent_model;  ///< Empty: the default holder.
  std::string parent_link;   ///< Empty: the holder's first link.
  std::string hold_name;     ///< Empty: "default".
};

struct DetachRequest {
  std::string child;
  std::string hold_name;  ///< Empty: every hold of the child.
};

struct Answer {
  bool success = false;
  std::string message;
  std::vector<std::string> released;  ///< Detach only: the hold names released.
};

/// One current hold, as listed.
struct HoldInfo {
  std::string hold_name;
  std::string child;
  std::string parent_model;
  std::string parent_link;
  int generation = 0;
};

class SceneCore {
public:
  /// Requests waiting or running at once beyond which a request is refused.
  static constexpr std::size_t kRequestLimit = 1024;

  /// `holds_changed` runs, on whichever thread made the change, after every
  /// change of what `holds` lists.
  SceneCore(const std::string& world, std::string default_holder, std::size_t workers,
            const LogSink& log, std::function<void()> holds_changed = {});
  /// Stops as `stop` does.
  ~SceneCore();

  SceneCore(const SceneCore&) = delete;
  SceneCore& operator=(const SceneCore&) = delete;

  /// Each carries the request out after every earlier one for the same
  /// child and hands the answer to `done`: on a worker thread, or at once
  /// when the request needs no turn or cannot have one.
  void attach(AttachRequest request, std::function<void(const Answer&)> done);
  void detach(DetachRequest request, std::function<void(const Answer&)> done);

  /// Every hold whose "welded" answer went out and whose "released" did not.
  std::vector<HoldInfo> holds() const;

  /// The farthest a child may be from the holder's link to be welded, in
  /// metres; 0: no limit. Used from the next attach on.
  void setAttachDistance(double metres) { reach_.setDistance(metres); }

  /// Answers the requests that have not started with a refusal and returns
  /// once those under way are answered.
  void stop();

private:
  /// One pair of hold name and child.
  struct Pair {
    int generation = 0;
    bool spawned = false;  ///< A joint was loaded for it, or may have been.
    bool held = false;
    std::uint32_t child_id = 0;      ///< The child's entity while held.
    std::optional<Joint> joint;      ///< The latest joint the world accepted.
    std::optional<Joint> lost_load;  ///< One whose load got no answer in time.
    /// Joints the latest one replaced, and those an earlier run of the node
    /// left: the world keeps them, and one that makes its joints anew at a
    /// reset welds with them again.
    std::vector<Joint> retired;
    std::shared_ptr<JointReports> reports;
  };
  /// Every pair of one child, by hold name; only the child's own turn
  /// touches it.
  using Child = std::map<std::string, Pair>;

  struct ResetRound;
  /// How the world processes treat joints at a reset, as far as known.
  enum class ResetKind { kUnknown, kKeepsJoints, kMakesJointsAnew };
  struct LeftoverRound;
  /// A pair whose joints an earlier run left, to settle in its child's turn.
  struct PendingLeftover {
    LeftoverPair pair;
    /// The pair's joints as the world's record shows them; none where the
    /// world keeps no record, and the joints are looked for by their topics.
    std::optional<std::vector<RecordedJoint>> recorded;
    /// For each of `recorded` that welds now: its weld, shared with the
    /// other joints that may have made it.
    std::vector<std::shared_ptr<SharedWeld>> welds;
    std::shared_ptr<LeftoverRound> round;
    /// Subscribed when found, so that the connection is made by the time
    /// the release is reported.
    std::shared_ptr<JointReports> reports;
  };

  /// "'child' as 'hold'" for each, in the given order.
  static std::string quotedHolds(const std::vector<std::pair<std::string, std::string>>& holds);

  void submit(const std::string& child, std::function<Answer()> work,
              std::function<void(const Answer&)> done);
  Answer carryOutAttach(const AttachRequest& request);
  Answer carryOutDetach(const DetachRequest& request);
  /// The reset's one warning, once its releases are done (under its lock).
  void warnReset(ResetRound& round);
  void releaseAfterReset(const std::string& child, const std::set<std::string>& processes,
                         ResetKind kind, ResetRound& round);
  void releaseRemoved(const std::string& child, const std::set<std::uint32_t>& ids);
  void onReset(const std::set<std::string>& processes);
  ResetKind resetKind(const std::set<std::string>& processes);
  void learnResetKind(const std::set<std::string>& processes, ResetKind kind);

  // What an earlier run of the node left in the world.
  void sweepAtStart();
  /// Returns once the world serving at the start was swept, or none was found.
  void awaitStartSweep();
  /// Finds the leftovers of the world processes not met before, once each,
  /// and queues their release in their children's turns.
  void sweep(const std::set<std::string>& processes);
  /// In the child's turn: releases what the sweeps found of it.
  void settleLeftovers(const std::string& child);
  void settleLeftover(const PendingLeftover& leftover);
  /// The record of the world processes just met, once they serve it; none
  /// when they serve none this node can read.
  std::optional<WorldRecord> readRecord(std::chrono::steady_clock::time_point met);
  /// What settling the pair's joints showed.
  struct Settled {
    bool let_go = false;    ///< A weld was released.
    bool released = false;  ///< Joints were found, holding nothing or released.
  };
  Settled settleRecorded(Pair& found_pair, const PendingLeftover& leftover);
  Settled settleProbed(Pair& found_pair, const PendingLeftover& leftover,
                       const ListeningGenerations& generations);
  /// Tells the joints found to let go, each with the weld the record showed
  /// it may make (`recorded`: none means it welds nothing), and keeps them.
  Settled releaseFound(Pair& found_pair, const LeftoverPair& leftover, std::vector<Joint>& joints,
                       const std::vector<SharedWeld*>& welds, bool recorded);
  /// A joint another live node commands, which is left alone (warned once).
  bool leftAlone(const JointTopics& topics);
  /// Takes the pair's joint that makes `weld` as its latest, releasing the
  /// one it replaces; false when that one did not confirm its release.
  bool takeJointFor(Pair& held_pair, const Weld& weld);
  void raiseGeneration(Pair& found_pair, const LeftoverPair& leftover,
                       const ListeningGenerations& generations, bool report);
  bool commandedElsewhere(const JointTopics& topics);
  /// Sleeps until `until` or the core stops; false when it stops.
  bool pauseUntil(std::chrono::steady_clock::time_point until);
  void onRemoved(const std::set<std::uint32_t>& ids);

  Child* findChild(const std::string& child);
  Pair* findPair(const std::string& child, const std::string& hold_name);
  /// The pair's record, made when it is new.
  Pair& pair(const std::string& child, const std::string& hold_name);
  JointReports& watchedReports(const std::string& hold_name, const std::string& child);
  std::shared_ptr<JointReports> subscribeReports(const std::string& hold_name,
                                                 const std::string& child);
  int nextGeneration(const Pair& pair) const;
  bool settleJoints(Pair& pair);
  /// Releases every joint of the child's other pairs that may hold it.
  bool settleOtherPairs(const std::string& child, const std::string& hold_name);
  std::vector<std::string> knownChildren();
  bool spawnJoint(const std::string& hold_name, const Weld& weld);
  void recordHold(const std::string& hold_name, const Weld& weld, std::uint32_t child_id);
  void release(const std::string& hold_name, const std::string& child);

  const LogSink& log_;
  const std::string default_holder_;
  const std::function<void()> holds_changed_;
  mutable std::mutex listing_mutex_;
  std::map<std::pair<std::string, std::string>, HoldInfo> listing_;
  std::mutex children_mutex_;
  std::map<std::string, Child> children_;  ///< Entries are never erased.
  WorldLink world_;
  SceneCache scene_;
  ReachGuard reach_;
  Announcer announcer_;
  ChildQueues queues_;

  const std::chrono::steady_clock::time_point started_;
  std::mutex sweep_mutex_;  ///< One sweep at a time; requests wait for it.
  /// World processes whose leftovers were looked for.
  std::set<std::string> swept_;
  std::mutex pending_mutex_;
  std::map<std::string, std::vector<PendingLeftover>> pending_;
  std::atomic<bool> other_node_warned_{false};
  std::mutex reset_kinds_mutex_;
  std::map<std::string, ResetKind> reset_kinds_;  ///< By world process.
  std::mutex stop_mutex_;
  std::condition_variable stop_wake_;
  bool stopping_ = false;
  bool start_swept_ = false;
  /// Last: it uses everything above.
  std::thread start_sweep_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__SCENE_CORE_HPP_

// The core's part in a node that starts beside a world an earlier run used:
// the joints that run left still weld what they welded. The world's record
// says what each welds and which welds stand; a world that keeps none is
// searched by the joints' topics. Welds are released, not adopted as holds:
// "a restarted node holds nothing" stays true only once the world agrees.
// The joints are kept, so that the same weld uses its joint again.
#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "scene_core.hpp"
#include "timing.hpp"

namespace sim_scene {

namespace {

/// A process's topics are announced beside its services, once a second: a
/// world process just met may not have shown them all yet.
constexpr std::chrono::milliseconds kDiscoverySettle{1500};
/// A process that was killed stays in discovery until its silence runs out
/// (three seconds by default), with a margin for a busy machine.
constexpr std::chrono::seconds kProcessSilence{5};

}  // namespace

/// The releases that one sweep calls for, one per pair; the last one to
/// finish says what they released.
struct SceneCore::LeftoverRound {
  std::mutex mutex;
  std::size_t pairs_left = 0;
  std::vector<std::pair<std::string, std::string>> welded;  ///< (hold name, child)
  std::vector<std::pair<std::string, std::string>> idle;
};

bool SceneCore::pauseUntil(std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  return !stop_wake_.wait_until(lock, until, [this] { return stopping_; });
}

// A world that serves already is found by discovery within moments, so
// requests wait until it is, or until a world would have answered a request:
// one answered earlier could miss what an earlier node left.
void SceneCore::sweepAtStart() {
  const auto deadline = started_ + std::chrono::milliseconds(kRequestTimeoutMs);
  std::set<std::string> processes = world_.worldProcesses();
  while (processes.empty()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline || !pauseUntil(now + kPollInterval)) {
      break;
    }
    processes = world_.worldProcesses();
  }
  sweep(processes);
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    start_swept_ = true;
  }
  stop_wake_.notify_all();
}

void SceneCore::awaitStartSweep() {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  stop_wake_.wait(lock, [this] { return start_swept_ || stopping_; });
}

void SceneCore::sweep(const std::set<std::string>& processes) {
  std::lock_guard<std::mutex> lock(sweep_mutex_);
  std::set<std::string> met;
  for (const std::string& process : processes) {
    if (swept_.count(process) == 0) {
      met.insert(process);
    }
  }
  if (met.empty()) {
    return;
  }
  const auto met_at = std::chrono::steady_clock::now();
  swept_.insert(met.begin(), met.end());
  std::vector<LeftoverPair> found;
  std::map<std::pair<std::string, std::string>, std::vector<RecordedJoint>> recorded;
  // Joints that may have made the same weld share it: the record shows how
  // many such welds stand, not which joint made which.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::shared_ptr<SharedWeld>> by_links;
  if (const std::optional<WorldRecord> record = readRecord(met_at)) {
    learnResetKind(
        met, record->keeps_joints_at_reset ? ResetKind::kKeepsJoints : ResetKind::kMakesJointsAnew);
    for (const RecordedJoint& joint : record->joints) {
      recorded[{joint.weld.child, joint.hold_name}].push_back(joint);
      if (joint.welds_now) {
        auto& shared = by_links[{joint.weld.parent_link_id, joint.weld.child_link_id}];
        if (!shared) {
          shared = std::make_shared<SharedWeld>();
          shared->standing = record->standing(joint.weld);
        }
        ++shared->joints;
      }
    }
    for (const auto& [pair_names, joints] : recorded) {
      found.push_back({pair_names.second, pair_names.first, *met.begin(), joints.size(), true});
    }
  } else {
    if (!pauseUntil(met_at + kDiscoverySettle)) {
      return;
    }
    // Only to read a '/' in a topic the right way; without it, the first way.
    std::optional<SceneModelMap> scene;
    const auto askScene = [this, &scene]() -> const SceneModelMap& {
      if (!scene) {
        SceneList listed;
        scene = world_.sceneList(listed) ? sceneModelMap(listed) : SceneModelMap();
      }
      return *scene;
    };
    found = findJointPairs(world_, met, askScene);
  }
  if (found.empty()) {
    return;
  }
  auto round = std::make_shared<LeftoverRound>();
  round->pairs_left = static_cast<std::size_t>(
      std::count_if(found.begin(), found.end(), [](const LeftoverPair& p) { return p.named; }));
  std::set<std::string> children;
  {
    std::lock_guard<std::mutex> pending_lock(pending_mutex_);
    for (const LeftoverPair& leftover : found) {
      PendingLeftover entry{
          leftover, std::nullopt, {}, round, subscribeReports(leftover.hold_name, leftover.child)};
      const auto joints = recorded.find({leftover.child, leftover.hold_name});
      if (joints != recorded.end()) {
        entry.recorded = joints->second;
        for (const RecordedJoint& joint : joints->second) {
          entry.welds.push_back(
              joint.welds_now ? by_links.at({joint.weld.parent_link_id, joint.weld.child_link_id})
                              : nullptr);
        }
      }
      pending_[leftover.child].push_back(std::move(entry));
      children.insert(leftover.child);
    }
  }
  for (const std::string& child : children) {
    queues_.submitInternal(child, [this, child]() { settleLeftovers(child); });
  }
}

// A world process announces its services together, but a datagram can be
// late or lost on a busy machine; one that lists the others and not the
// state service for as long as a request may take serves none.
std::optional<WorldRecord> SceneCore::readRecord(std::chrono::steady_clock::time_point met) {
  while (!world_.servesState()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= met + std::chrono::milliseconds(kRequestTimeoutMs) ||
        !pauseUntil(now + kPollInterval)) {
      return std::nullopt;
    }
  }
  gz::msgs::SerializedStepMap state;
  if (!world_.worldState(state)) {
    return std::nullopt;
  }
  // The scene only names what the node's joints weld: a world without them
  // is not asked for it.
  std::optional<WorldRecord> record = worldRecordOf(state, {});
  SceneList listed;
  if (record && !record->joints.empty()) {
    if (!world_.sceneList(listed)) {
      return std::nullopt;
    }
    record = worldRecordOf(state, listed);
  }
  return record;
}

void SceneCore::settleLeftovers(const std::string& child) {
  std::vector<PendingLeftover> entries;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    const auto found = pending_.find(child);
    if (found == pending_.end()) {
      return;
    }
    entries = std::move(found->second);
    pending_.erase(found);
  }
  // The pairs' records first: only the child's own turn adds to them. Then
  // every pair at once, so that many hold names cost what one does; what two
  // world processes showed of one pair, one after the other.
  std::map<std::string, std::vector<const PendingLeftover*>> by_pair;
  for (const PendingLeftover& entry : entries) {
    pair(child, entry.pair.hold_name);
    by_pair[entry.pair.hold_name].push_back(&entry);
  }
  std::vector<std::thread> settling;
  for (const auto& [hold_name, pair_entries] : by_pair) {
    settling.emplace_back([this, &pair_entries = pair_entries]() {
      for (const PendingLeftover* entry : pair_entries) {
        settleLeftover(*entry);
      }
    });
  }
  for (std::thread& thread : settling) {
    thread.join();
  }
}

void SceneCore::settleLeftover(const PendingLeftover& entry) {
  const LeftoverPair& leftover = entry.pair;
  Pair& found_pair = *findPair(leftover.child, leftover.hold_name);
  if (!found_pair.reports) {
    found_pair.reports = entry.reports;
  }
  Settled settled;
  if (entry.recorded) {
    settled = settleRecorded(found_pair, entry);
  } else {
    const ListeningGenerations generations =
        findListeningGenerations(world_, leftover.hold_name, leftover.child, leftover.joints);
    if (!leftover.named) {
      raiseGeneration(found_pair, leftover, generations, false);
      return;
    }
    settled = settleProbed(found_pair, entry, generations);
    raiseGeneration(found_pair, leftover, generations, true);
  }

  LeftoverRound& round = *entry.round;
  std::lock_guard<std::mutex> lock(round.mutex);
  if (settled.let_go) {
    round.welded.emplace_back(leftover.hold_name, leftover.child);
  } else if (settled.released) {
    round.idle.emplace_back(leftover.hold_name, leftover.child);
  }
  if (--round.pairs_left > 0) {
    return;
  }
  std::sort(round.welded.begin(), round.welded.end());
  std::sort(round.idle.begin(), round.idle.end());
  if (!round.welded.empty()) {
    log_.warn("Released welds an earlier sim_scene left in world '" + world_.world() +
              "': " + quotedHolds(round.welded));
  }
  if (!round.idle.empty()) {
    log_.info("Joints an earlier sim_scene left in world '" + world_.world() +
              "' held nothing: " + quotedHolds(round.idle));
  }
}

// The record says what each joint welds and whether it welds now: one that
// does is released, one that does not costs nothing, and both are kept, so
// that a later attach of the same weld uses the joint again.
SceneCore::Settled SceneCore::settleRecorded(Pair& found_pair, const PendingLeftover& entry) {
  const LeftoverPair& leftover = entry.pair;
  std::vector<Joint> joints;
  std::vector<SharedWeld*> welds;
  int highest = -1;
  for (std::size_t index = 0; index < entry.recorded->size(); ++index) {
    const RecordedJoint& recorded = (*entry.recorded)[index];
    highest = std::max(highest, recorded.generation);
    const JointTopics topics = jointTopics(leftover.hold_name, leftover.child, recorded.generation);
    // An idle joint is looked at only when an attach would use it again.
    if (recorded.welds_now && leftAlone(topics)) {
      continue;
    }
    joints.emplace_back(world_, log_, leftover.hold_name, recorded.generation, recorded.weld,
                        topics, found_pair.reports);
    welds.push_back(entry.welds[index].get());
  }
  if (highest >= 0) {
    found_pair.generation = found_pair.spawned ? std::max(found_pair.generation, highest) : highest;
    found_pair.spawned = true;
  }
  return releaseFound(found_pair, leftover, joints, welds, true);
}

// Without a record, what a joint welds is not known: every joint found by
// its topics is told to let go, and one that had let go says nothing.
SceneCore::Settled SceneCore::settleProbed(Pair& found_pair, const PendingLeftover& entry,
                                           const ListeningGenerations& generations) {
  const LeftoverPair& leftover = entry.pair;
  std::vector<Joint> joints;
  for (const int generation : generations.found) {
    const JointTopics topics = jointTopics(leftover.hold_name, leftover.child, generation);
    if (leftAlone(topics)) {
      continue;
    }
    Weld weld;
    weld.child = leftover.child;
    joints.emplace_back(world_, log_, leftover.hold_name, generation, weld, topics,
                        found_pair.reports);
  }
  return releaseFound(found_pair, leftover, joints,
                      std::vector<SharedWeld*>(joints.size(), nullptr), false);
}

// All at once, so that many joints cost what one does. A joint the record
// showed idle is told nothing.
SceneCore::Settled SceneCore::releaseFound(Pair& found_pair, const LeftoverPair& leftover,
                                           std::vector<Joint>& joints,
                                           const std::vector<SharedWeld*>& welds, bool recorded) {
  std::vector<Joint::LeftoverRelease> outcomes(joints.size(), Joint::LeftoverRelease::kHeldNothing);
  std::vector<std::thread> releasing;
  for (std::size_t joint = 0; joint < joints.size(); ++joint) {
    joints[joint].markLeftover();
    joints[joint].noteWorld({leftover.process});
    if (recorded && welds[joint] == nullptr) {
      joints[joint].markReleased();
      continue;
    }
    releasing.emplace_back([&joints, &outcomes, &welds, joint]() {
      outcomes[joint] = joints[joint].releaseLeftover(welds[joint]);
    });
  }
  for (std::thread& thread : releasing) {
    thread.join();
  }
  Settled settled;
  for (std::size_t joint = 0; joint < joints.size(); ++joint) {
    switch (outcomes[joint]) {
      case Joint::LeftoverRelease::kLetGo:
        settled.let_go = true;
        settled.released = true;
        break;
      case Joint::LeftoverRelease::kHeldNothing:
        settled.released = true;
        break;
      case Joint::LeftoverRelease::kUnconfirmed:
        // The pair's next attach makes sure of it, or is refused.
        log_.error("A joint an earlier sim_scene left for '" + leftover.child + "' as '" +
                   leftover.hold_name + "' did not hear its release");
        break;
    }
    found_pair.retired.push_back(joints[joint].withdrawn());
  }
  return settled;
}

bool SceneCore::leftAlone(const JointTopics& topics) {
  if (!commandedElsewhere(topics)) {
    return false;
  }
  if (!other_node_warned_.exchange(true)) {
    log_.warn("Another node commands joints in world '" + world_.world() +
              "'; they are left alone (one node per world)");
  }
  return true;
}

// The pair's own joints go above every generation found, so that a joint's
// topics are only ever its own; above the whole search when some joints were
// not found.
void SceneCore::raiseGeneration(Pair& found_pair, const LeftoverPair& leftover,
                                const ListeningGenerations& generations, bool report) {
  int highest = generations.found.empty() ? -1 : generations.found.back();
  if (generations.found.size() < leftover.joints) {
    if (report) {
      log_.error("Found " + std::to_string(generations.found.size()) + " of the " +
                 std::to_string(leftover.joints) + " joints an earlier sim_scene left for '" +
                 leftover.child + "' as '" + leftover.hold_name + "'");
    }
    highest = std::max(highest, generations.searched - 1);
  }
  if (highest >= 0) {
    found_pair.generation = found_pair.spawned ? std::max(found_pair.generation, highest) : highest;
    found_pair.spawned = true;
  }
}

// A live node's joint has a publisher on its attach topic (this node's own
// search only ever announces detach topics), which discovery shows by the
// time it lists the world's services: every process announces all its
// publishers once a second, and discovery lists nothing before it has
// listened for two of those seconds. One of a node that was killed lingers
// in discovery for a while.
bool SceneCore::commandedElsewhere(const JointTopics& topics) {
  if (world_.topicPublishers(topics.attach).empty()) {
    return false;
  }
  if (!pauseUntil(started_ + kProcessSilence)) {
    return true;
  }
  return !world_.topicPublishers(topics.attach).empty();
}

}  // namespace sim_scene

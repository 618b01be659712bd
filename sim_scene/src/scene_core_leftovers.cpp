// The core's part in a node that starts beside a world an earlier run used:
// the joints that run left still weld what they welded, and nothing of them
// is known here but their topics. They are released, not adopted: what a
// leftover welds to (holder, links) cannot be read back from the world, and
// "a restarted node holds nothing" stays true only once the world agrees.
#include <algorithm>
#include <optional>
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
  if (met.empty() || !pauseUntil(std::chrono::steady_clock::now() + kDiscoverySettle)) {
    return;
  }
  swept_.insert(met.begin(), met.end());
  // Only to read a '/' in a topic the right way; without it, the first way.
  std::optional<SceneModelMap> scene;
  const auto askScene = [this, &scene]() -> const SceneModelMap& {
    if (!scene) {
      SceneList listed;
      scene = world_.sceneList(listed) ? sceneModelMap(listed) : SceneModelMap();
    }
    return *scene;
  };
  const std::vector<LeftoverPair> found = findJointPairs(world_, met, askScene);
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
      pending_[leftover.child].push_back(
          {leftover, round, subscribeReports(leftover.hold_name, leftover.child)});
      children.insert(leftover.child);
    }
  }
  for (const std::string& child : children) {
    queues_.submitInternal(child, [this, child]() { settleLeftovers(child); });
  }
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
  for (const PendingLeftover& entry : entries) {
    settleLeftover(entry);
  }
}

void SceneCore::settleLeftover(const PendingLeftover& entry) {
  const LeftoverPair& leftover = entry.pair;
  const std::string& hold_name = leftover.hold_name;
  const std::string& child = leftover.child;
  Pair& found_pair = pair(child, hold_name);
  if (!found_pair.reports) {
    found_pair.reports = entry.reports;
  }
  const ListeningGenerations generations =
      findListeningGenerations(world_, hold_name, child, leftover.joints);
  if (!leftover.named) {
    raiseGeneration(found_pair, leftover, generations, false);
    return;
  }
  bool let_go = false;
  bool released = false;
  for (const int generation : generations.found) {
    const JointTopics topics = jointTopics(hold_name, child, generation);
    if (commandedElsewhere(topics)) {
      if (!other_node_warned_.exchange(true)) {
        log_.warn("Another node commands joints in world '" + world_.world() +
                  "'; they are left alone (one node per world)");
      }
      continue;
    }
    Weld weld;
    weld.child = child;
    Joint joint(world_, log_, hold_name, generation, weld, topics, found_pair.reports);
    joint.markLeftover();
    joint.noteWorld({leftover.process});
    switch (joint.releaseLeftover()) {
      case Joint::LeftoverRelease::kLetGo:
        let_go = true;
        released = true;
        break;
      case Joint::LeftoverRelease::kHeldNothing:
        released = true;
        break;
      case Joint::LeftoverRelease::kUnconfirmed:
        // The pair's next attach makes sure of it, or is refused.
        log_.error("A joint an earlier sim_scene left for '" + child + "' as '" + hold_name +
                   "' did not hear its release");
        break;
    }
    found_pair.retired.push_back(joint.withdrawn());
  }
  raiseGeneration(found_pair, leftover, generations, true);

  LeftoverRound& round = *entry.round;
  std::lock_guard<std::mutex> lock(round.mutex);
  if (let_go) {
    round.welded.emplace_back(hold_name, child);
  } else if (released) {
    round.idle.emplace_back(hold_name, child);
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
// search only ever announces detach topics); one of a node that was killed
// lingers in discovery for a while.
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

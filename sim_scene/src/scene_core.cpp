#include "scene_core.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <gz/msgs/entity.pb.h>
#include <gz/msgs/entity_plugin_v.pb.h>
#include <gz/msgs/plugin.pb.h>

#include "joint_snippet.hpp"
#include "topic_check.hpp"
#include "xml_text.hpp"

namespace sim_scene {

namespace {

constexpr char kDefaultHoldName[] = "default";

Answer failure(const std::string& message) {
  return Answer{false, message, {}};
}

std::string notCarriedOut(const std::string& why, const std::string& child) {
  return why + "; the request for '" + child + "' was not carried out";
}

}  // namespace

/// The releases that one reset of the world calls for, one per child; the
/// last one to finish says what they released.
struct SceneCore::ResetRound {
  std::mutex mutex;
  std::chrono::steady_clock::time_point seen;  ///< When the node learned of it.
  std::set<std::string> processes;             ///< The world processes that reset.
  /// What the joints showed, where the world's way was not known before.
  bool looked = false;
  bool made_anew = false;
  std::size_t children_left = 0;
  std::vector<std::pair<std::string, std::string>> released;  ///< (hold name, child)
};

std::string SceneCore::quotedHolds(const std::vector<std::pair<std::string, std::string>>& holds) {
  std::string text;
  for (const auto& [hold_name, child] : holds) {
    text += (text.empty() ? "'" : ", '") + child + "' as '" + hold_name + "'";
  }
  return text;
}

SceneCore::SceneCore(const std::string& world, std::string default_holder, std::size_t workers,
                     const LogSink& log, std::function<void()> holds_changed)
    : log_(log),
      default_holder_(std::move(default_holder)),
      holds_changed_(std::move(holds_changed)),
      world_(world),
      scene_(world_),
      reach_(world, world_.sharedOptions()),
      queues_(workers, kRequestLimit),
      started_(std::chrono::steady_clock::now()) {
  // From the start: a removal or reset announced before the subscription is
  // connected is lost, as nothing is latched.
  world_.watch({[this](const std::set<std::string>& processes) { onReset(processes); },
                [this](const std::set<std::uint32_t>& ids) { onRemoved(ids); },
                [this](const SceneList& models) { scene_.added(models); }});
  // The transport lists no server until its discovery has listened for two
  // of its heartbeats (a second or two): a request taken before then would
  // only wait for it, so the node is ready once it is.
  world_.awaitDiscovery();
  start_sweep_ = std::thread([this] { sweepAtStart(); });
}

SceneCore::~SceneCore() {
  stop();
}

void SceneCore::stop() {
  world_.unwatch();
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
  if (start_sweep_.joinable()) {
    start_sweep_.join();
  }
  queues_.stop();
}

void SceneCore::attach(AttachRequest request, std::function<void(const Answer&)> done) {
  if (request.child.empty()) {
    return done(failure("child_model must not be empty"));
  }
  const std::string child = request.child;
  submit(
      child, [this, request = std::move(request)]() { return carryOutAttach(request); },
      std::move(done));
}

void SceneCore::detach(DetachRequest request, std::function<void(const Answer&)> done) {
  if (request.child.empty()) {
    return done(failure("child_model must not be empty"));
  }
  const std::string child = request.child;
  submit(
      child, [this, request = std::move(request)]() { return carryOutDetach(request); },
      std::move(done));
}

void SceneCore::submit(const std::string& child, std::function<Answer()> work,
                       std::function<void(const Answer&)> done) {
  const std::string stopping = notCarriedOut("sim_scene is shutting down", child);
  auto shared_done = std::make_shared<std::function<void(const Answer&)>>(std::move(done));
  const ChildQueues::Submitted submitted = queues_.submit(
      child, [work = std::move(work), shared_done]() { (*shared_done)(work()); },
      [shared_done, stopping]() { (*shared_done)(failure(stopping)); });
  switch (submitted) {
    case ChildQueues::Submitted::kQueued:
      return;
    case ChildQueues::Submitted::kFull:
      return (*shared_done)(failure(notCarriedOut(
          "Too many requests are waiting (" + std::to_string(queues_.limit()) + ")", child)));
    case ChildQueues::Submitted::kStopping:
      return (*shared_done)(failure(stopping));
  }
}

std::vector<HoldInfo> SceneCore::holds() const {
  std::lock_guard<std::mutex> lock(listing_mutex_);
  std::vector<HoldInfo> holds;
  holds.reserve(listing_.size());
  for (const auto& entry : listing_) {
    holds.push_back(entry.second);
  }
  return holds;
}

Answer SceneCore::carryOutAttach(const AttachRequest& request) {
  const std::string& child = request.child;
  const std::string parent = request.parent_model.empty() ? default_holder_ : request.parent_model;
  const std::string hold_name = request.hold_name.empty() ? kDefaultHoldName : request.hold_name;
  const auto answerAndLog = [this](const std::string& message) {
    log_.info(message);
    return Answer{true, message, {}};
  };

  if (child == parent) {
    return failure("child_model and parent_model are the same model");
  }
  // What an earlier run left makes no hold, so these answers need no sweep.
  if (const Child* pairs = findChild(child)) {
    for (const auto& [name, other] : *pairs) {
      if (name != hold_name && other.held) {
        return failure("'" + child + "' is already held as '" + name +
                       "'. Two holders close a kinematic loop; detach that one first.");
      }
    }
  }
  // Records are made for pairs whose joint is requested, not for every name
  // a caller tries.
  Pair* known = findPair(child, hold_name);
  const bool held = known != nullptr && known->held;
  // A hold whose joint went with its world holds nothing: the child is welded
  // anew in the world that serves now.
  const bool held_by_gone_world = held && known->joint->gone();
  if (held && !held_by_gone_world) {
    return answerAndLog("'" + child + "' is already held as '" + hold_name + "'");
  }
  // The world only queues the joint: one whose body it cannot parse would be
  // answered as welded and never form. First, so that no later answer shows
  // such a name.
  const std::string unreadable = xmlNameProblem(
      {{"Hold name", hold_name}, {"Model name", child}, {"Link name", request.parent_link}});
  if (!unreadable.empty()) {
    return failure(unreadable);
  }

  const auto topicProblem = [&]() {
    const Pair* named = findPair(child, hold_name);
    return jointTopicProblem(hold_name, child, named != nullptr ? nextGeneration(*named) : 0,
                             world_.options().Partition(), world_.options().NameSpace());
  };
  if (const std::string problem = topicProblem(); !problem.empty()) {
    return failure(problem);
  }

  // Beside the start's sweep, which a world that does not answer would
  // otherwise hold this answer behind.
  SceneModelMap models;
  if (!scene_.find({child, parent}, models)) {
    return failure("Gazebo did not answer " + world_.sceneService());
  }
  awaitStartSweep();
  // A world that answers now may be one this node had not met.
  sweep(world_.worldProcesses());
  settleLeftovers(child);
  // The generation a new joint would take may have risen with the leftovers.
  if (const std::string problem = topicProblem(); !problem.empty()) {
    return failure(problem);
  }
  const auto child_model = models.find(child);
  if (child_model == models.end()) {
    return failure("No model named '" + child + "' in world '" + world_.world() + "'");
  }
  const auto parent_model = models.find(parent);
  if (parent_model == models.end()) {
    return failure("No model named '" + parent + "' in world '" + world_.world() + "'");
  }
  Weld weld;
  weld.holder = parent;
  weld.holder_id = parent_model->second.id;
  weld.child = child;
  weld.child_link = child_model->second.first_link;
  if (weld.child_link.empty()) {
    return failure("Model '" + child + "' reports no link to weld");
  }
  weld.parent_link =
      request.parent_link.empty() ? parent_model->second.first_link : request.parent_link;
  if (weld.parent_link.empty()) {
    return failure("Model '" + parent + "' reports no link to weld to");
  }
  if (!findLink(parent_model->second, weld.parent_link)) {
    return failure("Model '" + parent + "' has no link named '" + weld.parent_link + "'");
  }
  weld.parent_link_id = linkIdOf(parent_model->second, weld.parent_link);
  weld.child_link_id = linkIdOf(child_model->second, weld.child_link);
  // A world may list link names that its own parser would not take back.
  const std::string unreadable_link =
      xmlNameProblem({{"Link name", weld.child_link}, {"Link name", weld.parent_link}});
  if (!unreadable_link.empty()) {
    return failure(unreadable_link);
  }
  // Beyond reach of the holder's link: nothing is settled, loaded or welded.
  if (const auto beyond = reach_.refusal(weld, child_model->second, parent_model->second)) {
    return failure(*beyond);
  }

  const std::string welded =
      "'" + child + "' welded to " + parent + "/" + weld.parent_link + " as '" + hold_name + "'";
  const std::string refused = "Gazebo refused the '" + hold_name + "' joint for '" + child + "'";
  const std::uint32_t child_id = child_model->second.id;
  Pair& held_pair = pair(child, hold_name);

  // A joint that may weld the child without a hold goes first, whichever
  // hold name it was loaded for: one child, one holder.
  if (!settleOtherPairs(child, hold_name) || !settleJoints(held_pair)) {
    return failure(refused);
  }
  // The pair's joint welds again when it makes the same weld, whichever
  // generation it is; any other joint loads only once the old one cannot
  // hold the child any more.
  if (!held_by_gone_world && !takeJointFor(held_pair, weld)) {
    return failure(refused);
  }
  if (held_pair.joint && !held_by_gone_world) {
    Joint& previous = *held_pair.joint;
    if (previous.welds(parent, weld.holder_id, weld.parent_link, weld.child_link) &&
        !previous.removed() && previous.worldServes() && previous.reattach()) {
      recordHold(hold_name, weld, child_id);
      return answerAndLog(welded);
    }
    if (!previous.released() && !previous.gone() && !previous.detachAndConfirm(true)) {
      return failure(refused);
    }
  }

  held_pair.generation = nextGeneration(held_pair);
  if (!spawnJoint(hold_name, weld)) {
    return failure(refused);
  }
  held_pair.reports->seed("attached");
  recordHold(hold_name, weld, child_id);
  return answerAndLog(welded);
}

Answer SceneCore::carryOutDetach(const DetachRequest& request) {
  const std::string& child = request.child;
  awaitStartSweep();
  sweep(world_.worldProcesses());
  settleLeftovers(child);
  Child* pairs = findChild(child);
  std::vector<std::string> hold_names;
  for (const auto& [name, held_pair] : pairs != nullptr ? *pairs : Child()) {
    if (held_pair.held && (request.hold_name.empty() || request.hold_name == name)) {
      hold_names.push_back(name);
    }
  }
  if (hold_names.empty()) {
    return Answer{true, "'" + child + "' was not held", {}};
  }

  Answer answer;
  std::vector<std::string> still_held;
  for (const std::string& hold_name : hold_names) {
    Joint& joint = *pairs->at(hold_name).joint;
    if (joint.detachAndConfirm(false)) {
      release(hold_name, child);
      answer.released.push_back(hold_name);
    } else if (joint.gone()) {
      log_.warn("'" + child + "' was held as '" + hold_name +
                "' by a world that is gone; released");
      joint.markReleased();
      release(hold_name, child);
      answer.released.push_back(hold_name);
    } else {
      still_held.push_back(hold_name);
    }
  }

  if (!still_held.empty()) {
    answer.success = false;
    answer.message = "'" + child + "' is still held as '" + still_held.front() +
                     "': the joint did not report itself detached";
  } else {
    answer.success = true;
    answer.message = "'" + child + "' released";
  }
  log_.info(answer.message);
  return answer;
}

// Every joint of that world was made again and welds its child, or (in
// worlds that keep their joints over a reset) still holds what it held: both
// come out released, each confirmed by a report of its own, and nothing is
// held afterwards.
void SceneCore::onReset(const std::set<std::string>& processes) {
  scene_.forget();
  const std::vector<std::string> children = knownChildren();
  auto round = std::make_shared<ResetRound>();
  round->seen = std::chrono::steady_clock::now();
  round->processes = processes;
  round->children_left = children.size();
  const ResetKind kind = resetKind(processes);
  // A node that knows of no child still says the world was reset.
  if (children.empty()) {
    warnReset(*round);
  }
  for (const std::string& child : children) {
    queues_.submitInternal(child, [this, child, processes, kind, round]() {
      releaseAfterReset(child, processes, kind, *round);
    });
  }
}

SceneCore::ResetKind SceneCore::resetKind(const std::set<std::string>& processes) {
  std::lock_guard<std::mutex> lock(reset_kinds_mutex_);
  for (const std::string& process : processes) {
    const auto known = reset_kinds_.find(process);
    if (known != reset_kinds_.end()) {
      return known->second;
    }
  }
  return ResetKind::kUnknown;
}

void SceneCore::learnResetKind(const std::set<std::string>& processes, ResetKind kind) {
  std::lock_guard<std::mutex> lock(reset_kinds_mutex_);
  for (const std::string& process : processes) {
    reset_kinds_.insert({process, kind});
  }
}

void SceneCore::releaseAfterReset(const std::string& child, const std::set<std::string>& processes,
                                  ResetKind kind, ResetRound& round) {
  bool looked = false;
  bool made_anew = false;
  const auto letGo = [&](Joint& joint) {
    // A world that keeps its joints over a reset makes none anew: what let
    // go stays released, and what holds is released as any hold is.
    if (kind == ResetKind::kKeepsJoints) {
      if (!joint.released() && !joint.detachAndConfirm(true, Joint::ExtraAttempts::kNoted)) {
        joint.markMayHold();
      }
      return;
    }
    joint.expectNewReporter();
    if (kind == ResetKind::kUnknown) {
      looked = true;
      made_anew = made_anew || joint.showsItselfMadeAnew();
    }
    // A leftover let go when the node met the world; it holds again only if
    // the world made it anew, and is then told as any joint is.
    if (joint.leftover() && !joint.showsItselfMadeAnew()) {
      return;
    }
    joint.awaitWeldAfterReset(round.seen);
    if (!joint.detachAndConfirm(true, Joint::ExtraAttempts::kNoted)) {
      // The next attach of the pair makes sure it cannot hold the child.
      joint.markMayHold();
    }
  };
  std::vector<std::pair<std::string, std::string>> released;
  for (auto& [hold_name, reset_pair] : *findChild(child)) {
    // The pair's joints in that world, newest first.
    std::vector<Joint*> joints;
    const auto consider = [&](Joint& joint) {
      if (!joint.removed() && joint.loadedBy(processes)) {
        joints.push_back(&joint);
      }
    };
    if (reset_pair.joint) {
      consider(*reset_pair.joint);
    }
    const bool latest_was_reset = !joints.empty();
    for (auto earlier = reset_pair.retired.rbegin(); earlier != reset_pair.retired.rend();
         ++earlier) {
      consider(*earlier);
    }
    if (joints.empty()) {
      continue;
    }
    // A world that made the newest joint anew made the older ones anew too;
    // when the latest went with its holder, the newest left tells.
    letGo(*joints.front());
    if (kind == ResetKind::kKeepsJoints || joints.front()->madeAnew()) {
      std::for_each(joints.begin() + 1, joints.end(), [&](Joint* joint) { letGo(*joint); });
    }
    if (reset_pair.held && latest_was_reset) {
      release(hold_name, child);
      released.emplace_back(hold_name, child);
    }
  }
  std::lock_guard<std::mutex> lock(round.mutex);
  round.released.insert(round.released.end(), released.begin(), released.end());
  round.looked = round.looked || looked;
  round.made_anew = round.made_anew || made_anew;
  if (--round.children_left == 0) {
    // Once is enough: a world process treats its joints the same way at
    // every reset.
    if (round.looked) {
      learnResetKind(round.processes,
                     round.made_anew ? ResetKind::kMakesJointsAnew : ResetKind::kKeepsJoints);
    }
    warnReset(round);
  }
}

void SceneCore::warnReset(ResetRound& round) {
  std::sort(round.released.begin(), round.released.end());
  log_.warn("World '" + world_.world() + "' was reset; " +
            (round.released.empty() ? std::string("no hold to release")
                                    : "released " + quotedHolds(round.released)));
}

void SceneCore::onRemoved(const std::set<std::uint32_t>& ids) {
  scene_.removed(ids);
  for (const std::string& child : knownChildren()) {
    queues_.submitInternal(child, [this, child, ids]() { releaseRemoved(child, ids); });
  }
}

void SceneCore::releaseRemoved(const std::string& child, const std::set<std::uint32_t>& ids) {
  for (auto& [hold_name, removed_pair] : *findChild(child)) {
    // A joint goes with the model it was loaded into, held or not.
    const auto goesWithHolder = [&ids](Joint& joint) {
      if (ids.count(joint.weld().holder_id) > 0) {
        joint.markRemoved();
      }
    };
    for (Joint& earlier : removed_pair.retired) {
      goesWithHolder(earlier);
    }
    if (removed_pair.lost_load) {
      goesWithHolder(*removed_pair.lost_load);
    }
    if (!removed_pair.joint) {
      continue;
    }
    Joint& joint = *removed_pair.joint;
    goesWithHolder(joint);
    if (!removed_pair.held) {
      continue;
    }
    if (joint.removed()) {
      log_.warn("'" + joint.weld().holder + "' was removed from world '" + world_.world() +
                "' while holding '" + child + "' as '" + hold_name + "'; released");
    } else if (ids.count(removed_pair.child_id) > 0) {
      // A joint still counts itself attached to a removed child, and lets
      // go when told; one that does not is made sure of at the pair's next
      // attach.
      if (!joint.detachAndConfirm(true)) {
        joint.markMayHold();
      }
      log_.warn("'" + child + "' was removed from world '" + world_.world() + "' while held as '" +
                hold_name + "'; released");
    } else {
      continue;
    }
    release(hold_name, child);
  }
}

std::vector<std::string> SceneCore::knownChildren() {
  std::vector<std::string> children;
  std::lock_guard<std::mutex> lock(children_mutex_);
  for (const auto& entry : children_) {
    children.push_back(entry.first);
  }
  return children;
}

SceneCore::Child* SceneCore::findChild(const std::string& child) {
  std::lock_guard<std::mutex> lock(children_mutex_);
  const auto found = children_.find(child);
  return found == children_.end() ? nullptr : &found->second;
}

SceneCore::Pair* SceneCore::findPair(const std::string& child, const std::string& hold_name) {
  Child* pairs = findChild(child);
  if (pairs == nullptr) {
    return nullptr;
  }
  const auto found = pairs->find(hold_name);
  return found == pairs->end() ? nullptr : &found->second;
}

SceneCore::Pair& SceneCore::pair(const std::string& child, const std::string& hold_name) {
  Child* pairs = nullptr;
  {
    std::lock_guard<std::mutex> lock(children_mutex_);
    pairs = &children_[child];
  }
  // Only the child's own turn adds to its record.
  return (*pairs)[hold_name];
}

JointReports& SceneCore::watchedReports(const std::string& hold_name, const std::string& child) {
  Pair& watched = pair(child, hold_name);
  if (!watched.reports) {
    watched.reports = subscribeReports(hold_name, child);
  }
  return *watched.reports;
}

std::shared_ptr<JointReports> SceneCore::subscribeReports(const std::string& hold_name,
                                                          const std::string& child) {
  auto reports = std::make_shared<JointReports>();
  world_.subscribeTexts(jointStateTopic(hold_name, child),
                        [reports](const std::string& text) { reports->report(text); });
  return reports;
}

int SceneCore::nextGeneration(const Pair& pair) const {
  return pair.spawned ? pair.generation + 1 : pair.generation;
}

// A joint whose load got no answer did load when something listens on its
// detach topic, and must then confirm a release that it reports after this
// call began, as any joint that may hold the child; so must a replaced joint
// that a reset made anew and that did not confirm its release then. Nothing
// listening is what a load the world never made looks like, so it goes
// unreported.
bool SceneCore::settleJoints(Pair& settled_pair) {
  for (Joint& earlier : settled_pair.retired) {
    if (earlier.released() || earlier.gone()) {
      continue;
    }
    // The node never learns a leftover's holder, so its removal shows only
    // as a joint that no longer listens.
    if (earlier.leftover() && !earlier.listens()) {
      earlier.markRemoved();
      continue;
    }
    if (!earlier.detachAndConfirm(true)) {
      return false;
    }
  }
  if (!settled_pair.lost_load) {
    return true;
  }
  if (!settled_pair.lost_load->removed() && settled_pair.lost_load->listens() &&
      !settled_pair.lost_load->detachAndConfirm(true)) {
    return false;
  }
  settled_pair.lost_load.reset();
  return true;
}

// Another pair's latest joint that lost its hold without a confirmed
// release (at a reset, a removal) may still weld the child.
bool SceneCore::settleOtherPairs(const std::string& child, const std::string& hold_name) {
  for (auto& [name, other] : *findChild(child)) {
    if (name == hold_name) {
      continue;
    }
    if (!settleJoints(other)) {
      return false;
    }
    if (other.joint && !other.held && !other.joint->released() && !other.joint->gone() &&
        !other.joint->detachAndConfirm(true)) {
      return false;
    }
  }
  return true;
}

// An earlier joint of the pair, the node's own or one an earlier run left,
// that makes the same weld is used again rather than a new generation loaded:
// the world cannot unload a joint, and each one costs it at every step.
bool SceneCore::takeJointFor(Pair& held_pair, const Weld& weld) {
  const auto same = [&weld](const Joint& joint) {
    return !joint.removed() &&
           joint.welds(weld.holder, weld.holder_id, weld.parent_link, weld.child_link);
  };
  if (held_pair.joint && same(*held_pair.joint)) {
    return true;
  }
  for (auto earlier = held_pair.retired.rbegin(); earlier != held_pair.retired.rend(); ++earlier) {
    if (!same(*earlier) || !earlier->worldServes() ||
        (earlier->leftover() && commandedElsewhere(earlier->topics()))) {
      continue;
    }
    if (held_pair.joint) {
      Joint& latest = *held_pair.joint;
      if (!latest.released() && !latest.gone() && !latest.detachAndConfirm(true)) {
        return false;
      }
      Joint replaced = latest.withdrawn();
      latest = std::move(*earlier);
      *earlier = std::move(replaced);
    } else {
      held_pair.joint.emplace(std::move(*earlier));
      held_pair.retired.erase(std::next(earlier).base());
    }
    return true;
  }
  return true;
}

bool SceneCore::spawnJoint(const std::string& hold_name, const Weld& weld) {
  Pair& spawned_pair = pair(weld.child, hold_name);
  watchedReports(hold_name, weld.child);
  const JointTopics topics = jointTopics(hold_name, weld.child, spawned_pair.generation);

  JointBody body;
  body.parent_link = weld.parent_link;
  body.child_model = weld.child;
  body.child_link = weld.child_link;
  body.detach_topic = topics.detach;
  body.attach_topic = topics.attach;
  body.output_topic = topics.state;

  gz::msgs::EntityPlugin_V request;
  // Widened as unsigned: ids at and above 2^31 stay positive.
  request.mutable_entity()->set_id(static_cast<std::uint64_t>(weld.holder_id));
  request.mutable_entity()->set_type(gz::msgs::Entity::MODEL);
  gz::msgs::Plugin* plugin = request.add_plugins();
  plugin->set_name("gz::sim::systems::DetachableJoint");
  plugin->set_filename("gz-sim-detachable-joint-system");
  plugin->set_innerxml(jointSnippet(body));

  Joint joint(world_, log_, hold_name, spawned_pair.generation, weld, topics, spawned_pair.reports);
  std::set<std::string> processes;
  if (!world_.awaitSystemService(processes)) {
    return false;
  }
  joint.noteWorld(std::move(processes));
  const SystemAdd added = world_.addSystem(request);
  if (added == SystemAdd::kRefused) {
    return false;
  }
  // The next command is the detach, so its publisher goes first; one the
  // transport refuses in the background is tried again when it is needed.
  announcer_.enqueue(joint.detachPublisher());
  announcer_.enqueue(joint.attachPublisher());
  if (added == SystemAdd::kUnanswered) {
    // The world may still load it, on these topics: the next load of the
    // pair takes new ones, and its next attach makes sure this one holds
    // nothing.
    spawned_pair.spawned = true;
    spawned_pair.lost_load.emplace(std::move(joint));
    return false;
  }
  // The joint it replaces is released or gone; its publishers go with it.
  if (spawned_pair.joint) {
    spawned_pair.retired.push_back(spawned_pair.joint->withdrawn());
  }
  spawned_pair.joint.emplace(std::move(joint));
  return true;
}

void SceneCore::recordHold(const std::string& hold_name, const Weld& weld, std::uint32_t child_id) {
  Pair& held_pair = pair(weld.child, hold_name);
  held_pair.spawned = true;
  held_pair.held = true;
  held_pair.child_id = child_id;
  {
    std::lock_guard<std::mutex> lock(listing_mutex_);
    listing_.insert_or_assign({hold_name, weld.child},
                              HoldInfo{hold_name, weld.child, weld.holder, weld.parent_link,
                                       held_pair.joint->generation()});
  }
  if (holds_changed_) {
    holds_changed_();
  }
}

void SceneCore::release(const std::string& hold_name, const std::string& child) {
  pair(child, hold_name).held = false;
  {
    std::lock_guard<std::mutex> lock(listing_mutex_);
    listing_.erase({hold_name, child});
  }
  if (holds_changed_) {
    holds_changed_();
  }
}

}  // namespace sim_scene

#include "sim_scene_node.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <gz/msgs/boolean.pb.h>
#include <gz/msgs/empty.pb.h>
#include <gz/msgs/entity.pb.h>
#include <gz/msgs/entity_plugin_v.pb.h>
#include <gz/msgs/link.pb.h>
#include <gz/msgs/model.pb.h>
#include <gz/msgs/plugin.pb.h>
#include <gz/msgs/scene.pb.h>
#include <sim_scene_gz/topic_publishers.hpp>

#include "joint_snippet.hpp"
#include "live_nodes.hpp"
#include "topic_check.hpp"
#include "xml_text.hpp"

namespace sim_scene {

namespace {

constexpr unsigned int kRequestTimeoutMs = 5000;
constexpr int kConnectionChecks = 50;
constexpr int kDetachAttempts = 3;
constexpr int kStateChecksPerAttempt = 25;
constexpr std::chrono::nanoseconds kPollInterval{20000000};
// Connections are looked for more often than the checks' interval: one is
// usually made within a millisecond, and the bound stays that of the checks.
constexpr std::chrono::nanoseconds kConnectionStep{1000000};
constexpr std::chrono::nanoseconds kConnectionBound = kConnectionChecks * kPollInterval;

constexpr char kDefaultHoldName[] = "default";
constexpr char kAttached[] = "attached";
constexpr char kDetached[] = "detached";

// sleep_for resumes after a signal for the time that is left.
void pollPause() {
  std::this_thread::sleep_for(kPollInterval);
}

// A request made while no server of the service is known stays queued in the
// transport after its timeout and goes out to the next server that appears,
// which would then load a joint the caller was told was refused. So a request
// is only made once a server is known; the processes serving it come back in
// `processes`.
bool waitForServer(const gz::transport::Node& node, const std::string& service,
                   std::set<std::string>& processes) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  std::vector<gz::transport::ServicePublisher> servers;
  while (!node.ServiceInfo(service, servers) || servers.empty()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    pollPause();
  }
  for (const gz::transport::ServicePublisher& server : servers) {
    processes.insert(server.PUuid());
  }
  return true;
}

// The transport nodes that publish on `topic`, as discovery knows them.
std::set<std::string> publishersOf(const gz::transport::Node& node, const std::string& topic) {
  std::vector<gz::transport::MessagePublisher> publishers;
  sim_scene_gz::topicPublishers(node, topic, publishers);
  std::set<std::string> nodes;
  for (const gz::transport::MessagePublisher& publisher : publishers) {
    nodes.insert(publisher.NUuid());
  }
  return nodes;
}

void storeSceneModel(SceneModelMap& models, const gz::msgs::Model& model) {
  SceneModel& entry = models[model.name()];
  entry.id = model.id();
  entry.first_link = model.link_size() > 0 ? model.link(0).name() : std::string();
  entry.links.clear();
  for (const gz::msgs::Link& link : model.link()) {
    entry.links.push_back(link.name());
  }
}

// The joint looks its parent link up by the name read without surrounding
// blanks, as the world reads every string of the joint body; a link it does
// not find is never welded to.
bool hasLink(const SceneModel& model, const std::string& link) {
  const char* blanks = " \t\r\n";
  const auto begin = link.find_first_not_of(blanks);
  const std::string bare = begin == std::string::npos
                               ? std::string()
                               : link.substr(begin, link.find_last_not_of(blanks) - begin + 1);
  return std::find(model.links.begin(), model.links.end(), bare) != model.links.end();
}

std::string generationKey(const std::string& hold_name, const std::string& child) {
  return hold_name + "/" + child;
}

std::string sceneService(const std::string& world) {
  return "/world/" + world + "/scene/info";
}

std::string systemAddService(const std::string& world) {
  return "/world/" + world + "/entity/system/add";
}

}  // namespace

SimSceneNode::SimSceneNode(const rclcpp::NodeOptions& options)
    : rclcpp::Node("sim_scene", options),
      command_options_(std::make_shared<gz::transport::NodeOptions>(gz_node_.Options())) {
  world_ = declare_parameter<std::string>("world", "bag_sorting");
  robot_model_ = declare_parameter<std::string>("robot_model", "vemo");

  attach_service_ = create_service<AttachModel>(
      "~/attach",
      [this](std::shared_ptr<AttachModel::Request> request,
             std::shared_ptr<AttachModel::Response> response) { onAttach(request, response); });
  detach_service_ = create_service<DetachModel>(
      "~/detach",
      [this](std::shared_ptr<DetachModel::Request> request,
             std::shared_ptr<DetachModel::Response> response) { onDetach(request, response); });
  list_holds_service_ = create_service<ListHolds>(
      "~/list_holds",
      [this](std::shared_ptr<ListHolds::Request> request,
             std::shared_ptr<ListHolds::Response> response) { onListHolds(request, response); });

  LiveNodes::enter(this);
  RCLCPP_INFO(get_logger(), "Ready for world '%s', default holder '%s' (services under %s/)",
              world_.c_str(), robot_model_.c_str(), get_name());
}

SimSceneNode::~SimSceneNode() {
  // From here on, a state report still under way on a transport thread finds
  // this node gone and leaves the tables alone.
  LiveNodes::leave(this);
}

void SimSceneNode::onAttach(std::shared_ptr<AttachModel::Request> request,
                            std::shared_ptr<AttachModel::Response> response) {
  const std::string child = request->child_model;
  const std::string parent = request->parent_model.empty() ? robot_model_ : request->parent_model;
  const std::string hold_name = request->hold_name.empty() ? kDefaultHoldName : request->hold_name;

  const auto answer = [&response](bool success, const std::string& message) {
    response->success = success;
    response->message = message;
  };
  const auto answerAndLog = [&](const std::string& message) {
    answer(true, message);
    RCLCPP_INFO(get_logger(), "%s", response->message.c_str());
  };

  if (child.empty()) {
    return answer(false, "child_model must not be empty");
  }
  if (child == parent) {
    return answer(false, "child_model and parent_model are the same model");
  }
  if (const auto other = findOtherHoldName(child, hold_name)) {
    return answer(false, "'" + child + "' is already held as '" + *other +
                             "'. Two holders close a kinematic loop; detach that one first.");
  }
  // A hold whose joint went with its world holds nothing: the child is welded
  // anew in the world that serves now.
  const bool held_by_gone_world =
      isHeld(hold_name, child) && jointGone(*findJoint(hold_name, child));
  if (isHeld(hold_name, child) && !held_by_gone_world) {
    return answerAndLog("'" + child + "' is already held as '" + hold_name + "'");
  }
  // The world only queues the joint: one whose body it cannot parse would be
  // answered as welded and never form. First, so that no later answer shows
  // such a name.
  const std::string unreadable = xmlNameProblem(
      {{"Hold name", hold_name}, {"Model name", child}, {"Link name", request->parent_link}});
  if (!unreadable.empty()) {
    return answer(false, unreadable);
  }
  const std::string problem = topicProblem(hold_name, child);
  if (!problem.empty()) {
    return answer(false, problem);
  }

  SceneModelMap models;
  if (!querySceneModels(models)) {
    return answer(false, "Gazebo did not answer " + sceneService(world_));
  }
  const auto child_model = models.find(child);
  if (child_model == models.end()) {
    return answer(false, "No model named '" + child + "' in world '" + world_ + "'");
  }
  const auto parent_model = models.find(parent);
  if (parent_model == models.end()) {
    return answer(false, "No model named '" + parent + "' in world '" + world_ + "'");
  }
  const std::string child_link = child_model->second.first_link;
  if (child_link.empty()) {
    return answer(false, "Model '" + child + "' reports no link to weld");
  }
  const std::string parent_link =
      request->parent_link.empty() ? parent_model->second.first_link : request->parent_link;
  if (parent_link.empty()) {
    return answer(false, "Model '" + parent + "' reports no link to weld to");
  }
  if (!hasLink(parent_model->second, parent_link)) {
    return answer(false, "Model '" + parent + "' has no link named '" + parent_link + "'");
  }
  // A world may list link names that its own parser would not take back.
  const std::string unreadable_link =
      xmlNameProblem({{"Link name", child_link}, {"Link name", parent_link}});
  if (!unreadable_link.empty()) {
    return answer(false, unreadable_link);
  }

  const std::string welded =
      "'" + child + "' welded to " + parent + "/" + parent_link + " as '" + hold_name + "'";
  const std::string refused = "Gazebo refused the '" + hold_name + "' joint for '" + child + "'";
  const std::uint32_t holder_id = parent_model->second.id;

  // A joint whose load got no answer may weld the child: it goes first.
  if (!settleLostLoad(hold_name, child)) {
    return answer(false, refused);
  }
  // The pair's joint welds again when it makes the same weld; any other joint
  // loads only once the old one cannot hold the child any more.
  JointRecord* previous = findJoint(hold_name, child);
  if (previous != nullptr && !held_by_gone_world) {
    if (previous->welds(parent, holder_id, parent_link, child_link) && worldServes(*previous) &&
        reattach(hold_name, child, *previous)) {
      recordHold(hold_name, child);
      return answerAndLog(welded);
    }
    if (!previous->released && !releaseForGood(hold_name, child, *previous)) {
      return answer(false, refused);
    }
  }

  takeGenerationStep(hold_name, child);
  if (!spawnJoint(parent, holder_id, parent_link, child, child_link, hold_name)) {
    return answer(false, refused);
  }

  watchState(hold_name, child);
  setJointState(jointStateTopic(hold_name, child), kAttached);
  recordHold(hold_name, child);
  answerAndLog(welded);
}

void SimSceneNode::onDetach(std::shared_ptr<DetachModel::Request> request,
                            std::shared_ptr<DetachModel::Response> response) {
  const std::string child = request->child_model;
  if (child.empty()) {
    response->success = false;
    response->message = "child_model must not be empty";
    return;
  }

  std::vector<std::string> hold_names;
  if (!request->hold_name.empty()) {
    if (isHeld(request->hold_name, child)) {
      hold_names.push_back(request->hold_name);
    }
  } else {
    hold_names = holdNamesOf(child);
  }
  if (hold_names.empty()) {
    response->success = true;
    response->message = "'" + child + "' was not held";
    return;
  }

  std::vector<std::string> still_held;
  for (const std::string& hold_name : hold_names) {
    JointRecord& joint = *findJoint(hold_name, child);
    if (detachAndConfirm(hold_name, child, joint, false)) {
      release(hold_name, child);
      response->released.push_back(hold_name);
    } else if (jointGone(joint)) {
      RCLCPP_WARN(get_logger(), "'%s' was held as '%s' by a world that is gone; released",
                  child.c_str(), hold_name.c_str());
      joint.released = true;
      release(hold_name, child);
      response->released.push_back(hold_name);
    } else {
      still_held.push_back(hold_name);
    }
  }

  if (!still_held.empty()) {
    response->success = false;
    response->message = "'" + child + "' is still held as '" + still_held.front() +
                        "': the joint did not report itself detached";
  } else {
    response->success = true;
    response->message = "'" + child + "' released";
  }
  RCLCPP_INFO(get_logger(), "%s", response->message.c_str());
}

void SimSceneNode::onListHolds(std::shared_ptr<ListHolds::Request> /*request*/,
                               std::shared_ptr<ListHolds::Response> response) {
  for (const auto& [hold_name, children] : held_) {
    for (const std::string& child : children) {
      const JointRecord& joint = *findJoint(hold_name, child);
      velmor_helper_msgs::msg::Hold hold;
      hold.hold_name = hold_name;
      hold.child_model = child;
      hold.parent_model = joint.holder;
      hold.parent_link = joint.parent_link;
      hold.generation = joint.generation;
      response->holds.push_back(hold);
    }
  }
}

bool SimSceneNode::querySceneModels(SceneModelMap& models) {
  const std::string service = sceneService(world_);
  const gz::msgs::Empty request;
  gz::msgs::Scene reply;
  bool result = false;
  if (!gz_node_.Request(service, request, kRequestTimeoutMs, reply, result) || !result) {
    return false;
  }
  // Models nested directly in a top-level model count; deeper ones do not.
  for (const gz::msgs::Model& model : reply.model()) {
    storeSceneModel(models, model);
    for (const gz::msgs::Model& nested : model.model()) {
      storeSceneModel(models, nested);
    }
  }
  return !models.empty();
}

std::string SimSceneNode::jointTopicBase(const std::string& hold_name,
                                         const std::string& child) const {
  const auto found = generations_.find(generationKey(hold_name, child));
  const int generation = found == generations_.end() ? 0 : found->second;
  return "/sim/" + hold_name + "/" + child + "/" + std::to_string(generation);
}

std::string SimSceneNode::jointStateTopic(const std::string& hold_name,
                                          const std::string& child) const {
  return "/sim/" + hold_name + "/" + child + "/state";
}

void SimSceneNode::watchState(const std::string& hold_name, const std::string& child) {
  const std::string topic = jointStateTopic(hold_name, child);
  if (!watched_topics_.insert(topic).second) {
    return;
  }
  const std::uint64_t serial = LiveNodes::serialOf(this);
  // A named std::function: some transport releases take it by reference.
  std::function<void(const gz::msgs::StringMsg&)> callback =
      [this, topic, serial](const gz::msgs::StringMsg& report) {
        LiveNodes::runIfAlive(this, serial, [&]() { onStateReport(topic, report); });
      };
  gz_node_.Subscribe(topic, callback);
}

void SimSceneNode::onStateReport(const std::string& topic, const gz::msgs::StringMsg& report) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    JointState& state = joint_states_[topic];
    state.text = report.data();
    ++state.reports;
    if (state.text == kAttached) {
      state.attached_at = state.reports;
    } else if (state.text == kDetached) {
      state.detached_at = state.reports;
    }
  }
  state_changed_.notify_all();
}

void SimSceneNode::setJointState(const std::string& topic, const std::string& state) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  joint_states_[topic].text = state;
}

std::uint64_t SimSceneNode::reportsOn(const std::string& topic) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  const auto found = joint_states_.find(topic);
  return found == joint_states_.end() ? 0 : found->second.reports;
}

bool SimSceneNode::waitForState(const std::string& topic,
                                const std::function<bool(const JointState&)>& done) {
  // As long as the checks of one attempt, 20 ms apart, would take; a report
  // ends it at once.
  const auto deadline = std::chrono::steady_clock::now() + kStateChecksPerAttempt * kPollInterval;
  std::unique_lock<std::mutex> lock(state_mutex_);
  return state_changed_.wait_until(lock, deadline, [&]() {
    const auto found = joint_states_.find(topic);
    return found != joint_states_.end() && done(found->second);
  });
}

std::optional<std::string> SimSceneNode::findOtherHoldName(const std::string& child,
                                                           const std::string& hold_name) const {
  for (const auto& [name, children] : held_) {
    if (name != hold_name && children.count(child) > 0) {
      return name;
    }
  }
  return std::nullopt;
}

bool SimSceneNode::isHeld(const std::string& hold_name, const std::string& child) const {
  const auto found = held_.find(hold_name);
  return found != held_.end() && found->second.count(child) > 0;
}

bool SimSceneNode::wasSpawned(const std::string& hold_name, const std::string& child) const {
  const auto found = spawned_.find(hold_name);
  return found != spawned_.end() && found->second.count(child) > 0;
}

void SimSceneNode::recordHold(const std::string& hold_name, const std::string& child) {
  spawned_[hold_name].insert(child);
  held_[hold_name].insert(child);
}

std::vector<std::string> SimSceneNode::holdNamesOf(const std::string& child) const {
  std::vector<std::string> names;
  for (const auto& [name, children] : held_) {
    if (children.count(child) > 0) {
      names.push_back(name);
    }
  }
  return names;
}

void SimSceneNode::release(const std::string& hold_name, const std::string& child) {
  held_[hold_name].erase(child);
}

JointRecord* SimSceneNode::findJoint(const std::string& hold_name, const std::string& child) {
  const auto found = joints_.find(generationKey(hold_name, child));
  return found == joints_.end() ? nullptr : &found->second;
}

int SimSceneNode::nextGeneration(const std::string& hold_name, const std::string& child) const {
  const auto found = generations_.find(generationKey(hold_name, child));
  const int current = found == generations_.end() ? 0 : found->second;
  return wasSpawned(hold_name, child) ? current + 1 : current;
}

std::string SimSceneNode::topicProblem(const std::string& hold_name,
                                       const std::string& child) const {
  const gz::transport::NodeOptions& options = gz_node_.Options();
  return jointTopicProblem(hold_name, child, nextGeneration(hold_name, child), options.Partition(),
                           options.NameSpace());
}

void SimSceneNode::takeGenerationStep(const std::string& hold_name, const std::string& child) {
  const int next = nextGeneration(hold_name, child);
  generations_[generationKey(hold_name, child)] = next;
}

bool SimSceneNode::spawnJoint(const std::string& holder, std::uint32_t holder_id,
                              const std::string& parent_link, const std::string& child,
                              const std::string& child_link, const std::string& hold_name) {
  const std::string base = jointTopicBase(hold_name, child);
  JointBody body;
  body.parent_link = parent_link;
  body.child_model = child;
  body.child_link = child_link;
  body.detach_topic = base + "/detach";
  body.attach_topic = base + "/attach";
  body.output_topic = jointStateTopic(hold_name, child);

  gz::msgs::EntityPlugin_V request;
  // Widened as unsigned: ids at and above 2^31 stay positive.
  request.mutable_entity()->set_id(static_cast<std::uint64_t>(holder_id));
  request.mutable_entity()->set_type(gz::msgs::Entity::MODEL);
  gz::msgs::Plugin* plugin = request.add_plugins();
  plugin->set_name("gz::sim::systems::DetachableJoint");
  plugin->set_filename("gz-sim-detachable-joint-system");
  plugin->set_innerxml(jointSnippet(body));

  const std::string service = systemAddService(world_);
  JointRecord joint(generations_[generationKey(hold_name, child)],
                    std::make_shared<CommandPublisher>(command_options_, body.attach_topic),
                    std::make_shared<CommandPublisher>(command_options_, body.detach_topic));
  joint.holder = holder;
  joint.holder_id = holder_id;
  joint.parent_link = parent_link;
  joint.child_link = child_link;
  if (!waitForServer(gz_node_, service, joint.world_processes)) {
    return false;
  }
  joint.earlier_reporters = publishersOf(gz_node_, body.output_topic);
  gz::msgs::Boolean reply;
  bool result = false;
  const bool answered = gz_node_.Request(service, request, kRequestTimeoutMs, reply, result);
  if (!answered) {
    // The world may still load it, on these topics: the next load of the
    // pair takes new ones, and its next attach makes sure this one holds
    // nothing.
    spawned_[hold_name].insert(child);
    announceInBackground(joint);
    lost_loads_.insert_or_assign(generationKey(hold_name, child), std::move(joint));
    return false;
  }
  if (!result || !reply.data()) {
    return false;
  }
  announceInBackground(joint);
  // The joint it replaces is released or gone; its publishers go with it.
  joints_.erase(generationKey(hold_name, child));
  joints_.emplace(generationKey(hold_name, child), std::move(joint));
  return true;
}

// The next command is the detach, so its publisher goes first; one the
// transport refuses in the background is tried again when it is needed.
void SimSceneNode::announceInBackground(const JointRecord& joint) {
  announcer_.enqueue(joint.detach);
  announcer_.enqueue(joint.attach);
}

bool SimSceneNode::reattach(const std::string& hold_name, const std::string& child,
                            JointRecord& joint) {
  watchState(hold_name, child);
  const std::string state_topic = jointStateTopic(hold_name, child);
  const std::uint64_t before = reportsOn(state_topic);
  for (int attempt = 1; attempt <= kDetachAttempts; ++attempt) {
    if (!awaitListener(*joint.attach)) {
      return false;
    }
    awaitReporter(state_topic, joint);
    // From here on the joint may hold the child, whatever the transport says.
    joint.released = false;
    if (!joint.attach->publish()) {
      return false;
    }
    if (waitForState(state_topic,
                     [before](const JointState& state) { return state.attached_at > before; })) {
      return true;
    }
  }
  return false;
}

// A joint whose load got no answer did load when something listens on its
// detach topic, and must then confirm a release that it reports after this
// call began, as any joint that may hold the child. Nothing listening is what
// a load the world never made looks like, so it goes unreported.
bool SimSceneNode::settleLostLoad(const std::string& hold_name, const std::string& child) {
  const auto lost = lost_loads_.find(generationKey(hold_name, child));
  if (lost == lost_loads_.end()) {
    return true;
  }
  JointRecord& joint = lost->second;
  const bool listened = !jointGone(joint) && joint.detach->ensureAnnounced() &&
                        joint.detach->waitForSubscriber(kConnectionBound, kConnectionStep);
  if (listened && !detachAndConfirm(hold_name, child, joint, true)) {
    return false;
  }
  lost_loads_.erase(lost);
  return true;
}

// A joint that may hold the child must be gone with its world, or confirm a
// release it reports after this call began (the cache may still read
// "detached" from before); otherwise no other joint may load for the child.
bool SimSceneNode::releaseForGood(const std::string& hold_name, const std::string& child,
                                  JointRecord& joint) {
  return jointGone(joint) || detachAndConfirm(hold_name, child, joint, true);
}

// Either of the world's services will do: a world that stops answering one
// of them still runs its joints.
bool SimSceneNode::worldServes(const JointRecord& joint) {
  for (const std::string& service : {sceneService(world_), systemAddService(world_)}) {
    std::vector<gz::transport::ServicePublisher> servers;
    gz_node_.ServiceInfo(service, servers);
    for (const gz::transport::ServicePublisher& server : servers) {
      if (joint.world_processes.count(server.PUuid()) > 0) {
        return true;
      }
    }
  }
  return false;
}

// A joint lives in the world process that loaded it and goes with it. The
// transport keeps a connection to a subscriber that was killed, so only the
// process tells: it must be missing from the world's servers for as long as
// the connection checks take, longer than the once-a-second announcements
// that would bring a live one back.
bool SimSceneNode::jointGone(const JointRecord& joint) {
  for (int check = 0; check < kConnectionChecks; ++check) {
    if (worldServes(joint)) {
      return false;
    }
    pollPause();
  }
  return !worldServes(joint);
}

bool SimSceneNode::awaitListener(CommandPublisher& publisher) {
  if (!publisher.ensureAnnounced()) {
    return false;
  }
  // Nothing is latched: a command sent before the joint is connected is lost.
  if (!publisher.waitForSubscriber(kConnectionBound, kConnectionStep)) {
    RCLCPP_WARN(get_logger(), "Nothing is listening on %s", publisher.topic().c_str());
    return false;
  }
  return true;
}

// The joint reports only when its state changes, and a command repeated to
// a joint already in that state brings no report: a report sent before the
// node's subscription has met the joint's own publisher is lost for good. So
// the first command that waits for a report goes out once discovery has shown
// that publisher, or after the connection checks all the same.
void SimSceneNode::awaitReporter(const std::string& state_topic, JointRecord& joint) {
  if (joint.reporter_awaited) {
    return;
  }
  joint.reporter_awaited = true;
  const auto deadline = std::chrono::steady_clock::now() + kConnectionBound;
  while (true) {
    for (const std::string& reporter : publishersOf(gz_node_, state_topic)) {
      if (joint.earlier_reporters.count(reporter) == 0) {
        return;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return;
    }
    std::this_thread::sleep_for(kConnectionStep);
  }
}

bool SimSceneNode::detachAndConfirm(const std::string& hold_name, const std::string& child,
                                    JointRecord& joint, bool needs_fresh_report) {
  watchState(hold_name, child);
  const std::string state_topic = jointStateTopic(hold_name, child);
  const std::uint64_t before = reportsOn(state_topic);
  const auto confirmed = [before, needs_fresh_report](const JointState& state) {
    return needs_fresh_report ? state.detached_at > before : state.text == kDetached;
  };
  for (int attempt = 1; attempt <= kDetachAttempts; ++attempt) {
    if (!awaitListener(*joint.detach)) {
      return false;
    }
    awaitReporter(state_topic, joint);
    if (!joint.detach->publish()) {
      return false;
    }
    if (waitForState(state_topic, confirmed)) {
      if (attempt > 1) {
        RCLCPP_WARN(get_logger(), "'%s' needed %d detach attempts as '%s'", child.c_str(), attempt,
                    hold_name.c_str());
      }
      joint.released = true;
      return true;
    }
  }
  // Not a word from the joint: it still holds, or it let go and its report
  // was lost.
  if (reportsOn(state_topic) == before && releaseUnreported(hold_name, child, joint)) {
    return true;
  }
  RCLCPP_ERROR(get_logger(), "'%s' did not report itself detached as '%s' after %d attempts",
               child.c_str(), hold_name.c_str(), kDetachAttempts);
  return false;
}

// A joint's report can go out before the transport has connected this node's
// subscription to it (at its first command, on a busy machine) and is then
// lost; a joint that let go ignores every later detach, so the child would
// stay held here for good. An attach tells the two apart: a joint that still
// holds ignores it, one that let go welds again and says so, and is then
// released once more, now connected.
bool SimSceneNode::releaseUnreported(const std::string& hold_name, const std::string& child,
                                     JointRecord& joint) {
  const std::string state_topic = jointStateTopic(hold_name, child);
  const std::uint64_t before = reportsOn(state_topic);
  if (!awaitListener(*joint.attach) || !joint.attach->publish() ||
      !waitForState(state_topic,
                    [before](const JointState& state) { return state.attached_at > before; })) {
    return false;
  }
  const std::uint64_t welded = reportsOn(state_topic);
  if (!joint.detach->publish() || !waitForState(state_topic, [welded](const JointState& state) {
        return state.detached_at > welded;
      })) {
    return false;
  }
  RCLCPP_WARN(get_logger(), "'%s' let go as '%s' unreported; welded again and released",
              child.c_str(), hold_name.c_str());
  joint.released = true;
  return true;
}

}  // namespace sim_scene

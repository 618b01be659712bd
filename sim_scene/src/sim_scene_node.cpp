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
// is only made once a server is known.
bool waitForServer(const gz::transport::Node& node, const std::string& service) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  std::vector<gz::transport::ServicePublisher> servers;
  while (!node.ServiceInfo(service, servers) || servers.empty()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    pollPause();
  }
  return true;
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

}  // namespace

SimSceneNode::SimSceneNode(const rclcpp::NodeOptions& options)
    : rclcpp::Node("sim_scene", options) {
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
  if (isHeld(hold_name, child)) {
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
    return answer(false, "Gazebo did not answer /world/" + world_ + "/scene/info");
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

  takeGenerationStep(hold_name, child);
  if (!spawnJoint(parent_model->second.id, parent_link, child, child_link, hold_name)) {
    return answer(false, "Gazebo refused the '" + hold_name + "' joint for '" + child + "'");
  }

  watchState(hold_name, child);
  setJointState(jointStateTopic(hold_name, child), kAttached);
  recordHold(hold_name, child);
  answerAndLog("'" + child + "' welded to " + parent + "/" + parent_link + " as '" + hold_name +
               "'");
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
    if (detachAndConfirm(hold_name, child)) {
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

bool SimSceneNode::querySceneModels(SceneModelMap& models) {
  const std::string service = "/world/" + world_ + "/scene/info";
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
  setJointState(topic, report.data());
}

void SimSceneNode::setJointState(const std::string& topic, const std::string& state) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  joint_states_[topic] = state;
}

bool SimSceneNode::jointStateIs(const std::string& topic, const std::string& state) {
  std::string current;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    const auto found = joint_states_.find(topic);
    if (found != joint_states_.end()) {
      current = found->second;
      known = true;
    }
  }
  return known && current == state;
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

bool SimSceneNode::spawnJoint(std::uint32_t holder_id, const std::string& parent_link,
                              const std::string& child, const std::string& child_link,
                              const std::string& hold_name) {
  const std::string base = jointTopicBase(hold_name, child);
  JointSpec joint;
  joint.parent_link = parent_link;
  joint.child_model = child;
  joint.child_link = child_link;
  joint.detach_topic = base + "/detach";
  joint.attach_topic = base + "/attach";
  joint.output_topic = jointStateTopic(hold_name, child);

  gz::msgs::EntityPlugin_V request;
  // Widened as unsigned: ids at and above 2^31 stay positive.
  request.mutable_entity()->set_id(static_cast<std::uint64_t>(holder_id));
  request.mutable_entity()->set_type(gz::msgs::Entity::MODEL);
  gz::msgs::Plugin* plugin = request.add_plugins();
  plugin->set_name("gz::sim::systems::DetachableJoint");
  plugin->set_filename("gz-sim-detachable-joint-system");
  plugin->set_innerxml(jointSnippet(joint));

  const std::string service = "/world/" + world_ + "/entity/system/add";
  if (!waitForServer(gz_node_, service)) {
    return false;
  }
  gz::msgs::Boolean reply;
  bool result = false;
  const bool answered = gz_node_.Request(service, request, kRequestTimeoutMs, reply, result);
  return answered && result && reply.data();
}

bool SimSceneNode::publishOn(const std::string& topic) {
  auto found = detach_publishers_.find(topic);
  if (found == detach_publishers_.end()) {
    gz::transport::Node::Publisher publisher =
        gz_node_.Advertise(topic, gz::msgs::Empty().GetTypeName());
    if (!publisher) {
      return false;
    }
    found = detach_publishers_.emplace(topic, publisher).first;
  }
  gz::transport::Node::Publisher& publisher = found->second;

  // Nothing is latched: a release sent before the joint is connected is lost.
  for (int check = 0; check < kConnectionChecks && !publisher.HasConnections(); ++check) {
    pollPause();
  }
  if (!publisher.HasConnections()) {
    RCLCPP_WARN(get_logger(), "Nothing is listening on %s", topic.c_str());
    return false;
  }
  return publisher.Publish(gz::msgs::Empty());
}

bool SimSceneNode::detachAndConfirm(const std::string& hold_name, const std::string& child) {
  watchState(hold_name, child);
  const std::string state_topic = jointStateTopic(hold_name, child);
  for (int attempt = 1; attempt <= kDetachAttempts; ++attempt) {
    const std::string detach_topic = jointTopicBase(hold_name, child) + "/detach";
    if (!publishOn(detach_topic)) {
      return false;
    }
    for (int check = 0; check < kStateChecksPerAttempt; ++check) {
      if (jointStateIs(state_topic, kDetached)) {
        if (attempt > 1) {
          RCLCPP_WARN(get_logger(), "'%s' needed %d detach attempts as '%s'", child.c_str(),
                      attempt, hold_name.c_str());
        }
        return true;
      }
      pollPause();
    }
  }
  RCLCPP_ERROR(get_logger(), "'%s' did not report itself detached as '%s' after %d attempts",
               child.c_str(), hold_name.c_str(), kDetachAttempts);
  return false;
}

}  // namespace sim_scene

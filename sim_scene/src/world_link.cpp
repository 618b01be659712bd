#include "world_link.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include <gz/msgs/boolean.pb.h>
#include <gz/msgs/clock.pb.h>
#include <gz/msgs/empty.pb.h>
#include <gz/msgs/link.pb.h>
#include <gz/msgs/model.pb.h>
#include <gz/msgs/scene.pb.h>
#include <gz/msgs/stringmsg.pb.h>
#include <gz/msgs/uint32_v.pb.h>
#include <gz/msgs/world_stats.pb.h>
#include <sim_scene_gz/topic_publishers.hpp>

#include "joint_snippet.hpp"
#include "timing.hpp"

namespace sim_scene {

namespace {

ListedModel listedModel(const gz::msgs::Model& model, bool with_nested,
                        std::uint32_t parent_id = 0) {
  ListedModel listed;
  listed.name = model.name();
  listed.model.id = model.id();
  listed.model.parent_id = parent_id;
  listed.model.first_link = model.link_size() > 0 ? model.link(0).name() : std::string();
  for (const gz::msgs::Link& link : model.link()) {
    listed.model.links.push_back(link.name());
    listed.model.link_ids.push_back(link.id());
  }
  if (with_nested) {
    for (const gz::msgs::Model& nested : model.model()) {
      listed.nested.push_back(listedModel(nested, false, model.id()));
    }
  }
  return listed;
}

SceneList sceneListOf(const gz::msgs::Scene& scene) {
  SceneList models;
  models.reserve(static_cast<std::size_t>(scene.model_size()));
  for (const gz::msgs::Model& model : scene.model()) {
    models.push_back(listedModel(model, true));
  }
  return models;
}

// Longer than a clock's silence between steps of a running world.
constexpr std::chrono::seconds kClockSilence{2};

std::int64_t nanoseconds(const gz::msgs::Time& time) {
  return static_cast<std::int64_t>(time.sec()) * 1000000000 + time.nsec();
}

}  // namespace

SceneModelMap sceneModelMap(const SceneList& models) {
  SceneModelMap map;
  for (const ListedModel& model : models) {
    map[model.name] = model.model;
    for (const ListedModel& nested : model.nested) {
      map[nested.name] = nested.model;
    }
  }
  return map;
}

std::optional<std::size_t> findLink(const SceneModel& model, const std::string& link) {
  const std::string bare = withoutSurroundingBlanks(link);
  const auto found = std::find(model.links.begin(), model.links.end(), bare);
  if (found == model.links.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - model.links.begin());
}

std::uint32_t linkIdOf(const SceneModel& model, const std::string& link) {
  const std::optional<std::size_t> index = findLink(model, link);
  return index && *index < model.link_ids.size() ? model.link_ids[*index] : 0;
}

bool SceneSources::announced() const {
  if (servers.size() != 1) {
    return false;
  }
  const std::string& server = *servers.begin();
  const auto byServer = [&server](const std::set<std::pair<std::string, std::string>>& nodes) {
    for (const auto& node : nodes) {
      if (node.first == server) {
        return true;
      }
    }
    return false;
  };
  return byServer(additions) && byServer(deletions);
}

/// Transport nodes for blocking requests, each lent to one thread at a time.
class WorldLink::RequestNodes {
public:
  explicit RequestNodes(std::shared_ptr<const gz::transport::NodeOptions> options)
      : options_(std::move(options)) {}

  /// A node of the caller's own until the returned handle goes.
  std::shared_ptr<gz::transport::Node> borrow() {
    std::unique_ptr<gz::transport::Node> node;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        node = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!node) {
      node = std::make_unique<gz::transport::Node>(*options_);
    }
    return std::shared_ptr<gz::transport::Node>(node.release(), [this](gz::transport::Node* lent) {
      std::lock_guard<std::mutex> lock(mutex_);
      idle_.emplace_back(lent);
    });
  }

private:
  const std::shared_ptr<const gz::transport::NodeOptions> options_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<gz::transport::Node>> idle_;
};

/// What the world's topics report to, shared with the transport callbacks so
/// that it outlives them; `events` is cleared, under the lock, when the link
/// goes.
struct WorldLink::Watch {
  std::mutex mutex;
  WorldEvents events;
  /// One topic that tells the world's time.
  struct Source {
    bool seen = false;
    std::int64_t latest = 0;
    /// The processes that published the clock when `latest` came.
    std::set<std::string> processes;
  };
  std::map<std::string, Source> sources;
  /// The processes that publish the clock, as last read.
  std::set<std::string> clock_processes;
  std::chrono::steady_clock::time_point clock_heard;
  std::chrono::steady_clock::time_point processes_read;
};

WorldLink::WorldLink(std::string world)
    : world_(std::move(world)),
      options_(std::make_shared<gz::transport::NodeOptions>()),
      node_(*options_),
      clock_node_(*options_),
      request_nodes_(std::make_unique<RequestNodes>(options_)),
      watch_(std::make_shared<Watch>()) {}

WorldLink::~WorldLink() {
  unwatch();
}

std::string WorldLink::sceneService() const {
  return "/world/" + world_ + "/scene/info";
}

std::string WorldLink::deletionTopic() const {
  return "/world/" + world_ + "/scene/deletion";
}

std::string WorldLink::stateService() const {
  return "/world/" + world_ + "/state";
}

std::string WorldLink::systemAddService() const {
  return "/world/" + world_ + "/entity/system/add";
}

bool WorldLink::sceneList(SceneList& models) {
  const gz::msgs::Empty request;
  gz::msgs::Scene reply;
  bool result = false;
  const auto node = request_nodes_->borrow();
  if (!node->Request(sceneService(), request, kRequestTimeoutMs, reply, result) || !result) {
    return false;
  }
  models = sceneListOf(reply);
  return true;
}

void WorldLink::awaitDiscovery() {
  std::vector<gz::transport::ServicePublisher> servers;
  std::lock_guard<std::mutex> lock(node_mutex_);
  node_.ServiceInfo(sceneService(), servers);
}

bool WorldLink::servesState() {
  std::vector<gz::transport::ServicePublisher> servers;
  std::lock_guard<std::mutex> lock(node_mutex_);
  return node_.ServiceInfo(stateService(), servers) && !servers.empty();
}

bool WorldLink::worldState(gz::msgs::SerializedStepMap& state) {
  const gz::msgs::Empty request;
  bool result = false;
  const auto node = request_nodes_->borrow();
  return node->Request(stateService(), request, kRequestTimeoutMs, state, result) && result;
}

SceneSources WorldLink::sceneSources() {
  SceneSources sources;
  std::vector<gz::transport::ServicePublisher> servers;
  std::vector<gz::transport::MessagePublisher> additions;
  std::vector<gz::transport::MessagePublisher> deletions;
  {
    std::lock_guard<std::mutex> lock(node_mutex_);
    node_.ServiceInfo(sceneService(), servers);
    sim_scene_gz::topicPublishers(node_, sceneService(), additions);
    sim_scene_gz::topicPublishers(node_, deletionTopic(), deletions);
  }
  for (const gz::transport::ServicePublisher& server : servers) {
    sources.servers.insert(server.PUuid());
  }
  for (const gz::transport::MessagePublisher& publisher : additions) {
    sources.additions.emplace(publisher.PUuid(), publisher.NUuid());
  }
  for (const gz::transport::MessagePublisher& publisher : deletions) {
    sources.deletions.emplace(publisher.PUuid(), publisher.NUuid());
  }
  return sources;
}

// A request made while no server of the service is known stays queued in the
// transport after its timeout and goes out to the next server that appears,
// which would then load a joint the caller was told was refused. So a request
// is only made once a server is known.
bool WorldLink::awaitSystemService(std::set<std::string>& processes) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  std::vector<gz::transport::ServicePublisher> servers;
  while (true) {
    {
      std::lock_guard<std::mutex> lock(node_mutex_);
      if (node_.ServiceInfo(systemAddService(), servers) && !servers.empty()) {
        break;
      }
    }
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

SystemAdd WorldLink::addSystem(const gz::msgs::EntityPlugin_V& request) {
  gz::msgs::Boolean reply;
  bool result = false;
  const auto node = request_nodes_->borrow();
  if (!node->Request(systemAddService(), request, kRequestTimeoutMs, reply, result)) {
    return SystemAdd::kUnanswered;
  }
  return result && reply.data() ? SystemAdd::kAccepted : SystemAdd::kRefused;
}

// Either of the world's services will do: a world that stops answering one
// of them still runs its joints.
bool WorldLink::servedBy(const std::set<std::string>& processes) {
  for (const std::string& process : worldProcesses()) {
    if (processes.count(process) > 0) {
      return true;
    }
  }
  return false;
}

std::set<std::string> WorldLink::worldProcesses() {
  std::set<std::string> processes;
  for (const std::string& service : {sceneService(), systemAddService()}) {
    std::vector<gz::transport::ServicePublisher> servers;
    {
      std::lock_guard<std::mutex> lock(node_mutex_);
      node_.ServiceInfo(service, servers);
    }
    for (const gz::transport::ServicePublisher& server : servers) {
      processes.insert(server.PUuid());
    }
  }
  return processes;
}

std::set<std::string> WorldLink::publishersOf(const std::string& topic) {
  std::set<std::string> nodes;
  for (const TopicPublisher& publisher : topicPublishers(topic)) {
    nodes.insert(publisher.node);
  }
  return nodes;
}

std::vector<TopicPublisher> WorldLink::topicPublishers(const std::string& topic) {
  std::vector<gz::transport::MessagePublisher> publishers;
  {
    std::lock_guard<std::mutex> lock(node_mutex_);
    sim_scene_gz::topicPublishers(node_, topic, publishers);
  }
  std::vector<TopicPublisher> found;
  for (const gz::transport::MessagePublisher& publisher : publishers) {
    found.push_back({publisher.NUuid(), publisher.PUuid()});
  }
  return found;
}

std::vector<std::string> WorldLink::advertisedTopics() {
  std::vector<std::string> topics;
  std::lock_guard<std::mutex> lock(node_mutex_);
  node_.TopicList(topics);
  return topics;
}

void WorldLink::subscribeTexts(const std::string& topic,
                               std::function<void(const std::string&)> callback) {
  // A named std::function: some transport releases take it by reference.
  std::function<void(const gz::msgs::StringMsg&)> on_text =
      [callback = std::move(callback)](const gz::msgs::StringMsg& text) { callback(text.data()); };
  std::lock_guard<std::mutex> lock(node_mutex_);
  node_.Subscribe(topic, on_text);
}

void WorldLink::renewSubscription(const std::string& topic) {
  std::function<void(const gz::msgs::StringMsg&)> ignore = [](const gz::msgs::StringMsg&) {};
  auto node = std::make_unique<gz::transport::Node>(*options_);
  node->Subscribe(topic, ignore);
  std::lock_guard<std::mutex> lock(node_mutex_);
  // The one it replaces goes once the lock is released, after this one is
  // announced: the publishers always know of one.
  renewals_[topic].swap(node);
}

void WorldLink::watch(WorldEvents events) {
  {
    std::lock_guard<std::mutex> lock(watch_->mutex);
    watch_->events = std::move(events);
  }
  const std::shared_ptr<Watch> watch = watch_;
  const std::string clock_topic = "/world/" + world_ + "/clock";
  const std::string stats_topic = "/world/" + world_ + "/stats";
  // Each clock topic has one publisher per world process and goes forward
  // between resets; a world process that replaces another starts at 0 as
  // well, and is told apart by being a publisher that was not there when the
  // topic's previous time came. Both topics go back at one reset: the
  // statistics, which a paused world still sends, count only while the clock
  // is silent, and a reset found starts every topic afresh.
  const auto on_time = [this, watch, clock_topic](const std::string& topic, std::int64_t time) {
    std::lock_guard<std::mutex> lock(watch->mutex);
    if (!watch->events.reset) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (topic == clock_topic) {
      watch->clock_heard = now;
    }
    Watch::Source& source = watch->sources[topic];
    const bool counts = topic == clock_topic || now - watch->clock_heard > kClockSilence;
    const bool went_back = counts && source.seen && time < source.latest;
    if (went_back || now - watch->processes_read >= std::chrono::seconds(1)) {
      std::vector<gz::transport::MessagePublisher> publishers;
      sim_scene_gz::topicPublishers(clock_node_, clock_topic, publishers);
      watch->clock_processes.clear();
      for (const gz::transport::MessagePublisher& publisher : publishers) {
        watch->clock_processes.insert(publisher.PUuid());
      }
      watch->processes_read = now;
    }
    source.seen = true;
    source.latest = time;
    const std::set<std::string> before = std::move(source.processes);
    source.processes = watch->clock_processes;
    if (!went_back) {
      return;
    }
    bool newcomer = false;
    for (const std::string& process : watch->clock_processes) {
      newcomer = newcomer || before.count(process) == 0;
    }
    if (newcomer || watch->clock_processes.empty()) {
      return;
    }
    for (auto& entry : watch->sources) {
      entry.second.seen = entry.first == topic;
    }
    watch->events.reset(watch->clock_processes);
  };
  std::function<void(const gz::msgs::Clock&)> on_clock =
      [on_time, clock_topic](const gz::msgs::Clock& clock) {
        on_time(clock_topic, nanoseconds(clock.sim()));
      };
  std::function<void(const gz::msgs::WorldStatistics&)> on_stats =
      [on_time, stats_topic](const gz::msgs::WorldStatistics& stats) {
        on_time(stats_topic, nanoseconds(stats.sim_time()));
      };
  std::function<void(const gz::msgs::UInt32_V&)> on_deletion =
      [watch](const gz::msgs::UInt32_V& deleted) {
        std::lock_guard<std::mutex> lock(watch->mutex);
        if (watch->events.removed) {
          watch->events.removed(
              std::set<std::uint32_t>(deleted.data().begin(), deleted.data().end()));
        }
      };
  // The scene/info topic carries only the models added since its last message.
  std::function<void(const gz::msgs::Scene&)> on_addition = [watch](const gz::msgs::Scene& scene) {
    const SceneList models = sceneListOf(scene);
    std::lock_guard<std::mutex> lock(watch->mutex);
    if (watch->events.added) {
      watch->events.added(models);
    }
  };
  std::lock_guard<std::mutex> lock(node_mutex_);
  node_.Subscribe(clock_topic, on_clock);
  node_.Subscribe(stats_topic, on_stats);
  node_.Subscribe(deletionTopic(), on_deletion);
  node_.Subscribe(sceneService(), on_addition);
}

void WorldLink::unwatch() {
  std::lock_guard<std::mutex> lock(watch_->mutex);
  watch_->events = WorldEvents();
}

}  // namespace sim_scene

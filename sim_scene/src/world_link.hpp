// The node's side of the Gazebo world: its services, its topics and which
// processes serve it.
#ifndef SIM_SCENE__WORLD_LINK_HPP_
#define SIM_SCENE__WORLD_LINK_HPP_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gz/msgs/entity_plugin_v.pb.h>
#include <gz/msgs/serialized_map.pb.h>
#include <gz/transport/Node.hh>

namespace sim_scene {

/// One model of the world's scene reply.
struct SceneModel {
  std::uint32_t id = 0;
  std::string first_link;               ///< Empty when the model lists no link.
  std::vector<std::string> links;       ///< Every link's name, in the reply's order.
  std::vector<std::uint32_t> link_ids;  ///< The entity of each of `links`.
  std::uint32_t parent_id = 0;          ///< The model it is nested in; 0: top level.
};

/// Where the link a joint finds by `link` is among the model's links: the
/// joint reads the name without surrounding blanks, as the world reads every
/// string of the joint body. None when the model has no such link.
std::optional<std::size_t> findLink(const SceneModel& model, const std::string& link);
/// The entity of that link; 0 when the model lacks it.
std::uint32_t linkIdOf(const SceneModel& model, const std::string& link);

/// Model name to model, for the models of one scene reply.
using SceneModelMap = std::map<std::string, SceneModel>;

/// A model as the world lists it, with the models nested directly in it.
struct ListedModel {
  std::string name;
  SceneModel model;
  std::vector<ListedModel> nested;  ///< Theirs are left out.
};

/// The top-level models of a scene, in the world's order.
using SceneList = std::vector<ListedModel>;

/// What a name stands for in a scene, as the node reads one: models nested
/// directly in a top-level one count, and a later model of a name replaces
/// an earlier one (a model before those nested in it).
SceneModelMap sceneModelMap(const SceneList& models);

/// Who serves the world's scene and who announces its changes, as discovery
/// knows them.
struct SceneSources {
  std::set<std::string> servers;  ///< Processes that serve scene/info.
  /// Process and transport node of each publisher of the scene/info and
  /// scene/deletion topics.
  std::set<std::pair<std::string, std::string>> additions;
  std::set<std::pair<std::string, std::string>> deletions;

  bool operator==(const SceneSources& other) const {
    return servers == other.servers && additions == other.additions && deletions == other.deletions;
  }
  /// One process serves the scene and announces both kinds of change.
  bool announced() const;
};

/// What the world made of a request to load a system.
enum class SystemAdd {
  kAccepted,
  kRefused,     ///< It answered false: nothing is loaded.
  kUnanswered,  ///< The request went out; the world may load it all the same.
};

/// One publisher of a topic, as discovery knows it.
struct TopicPublisher {
  std::string node;     ///< Its transport node.
  std::string process;  ///< The process that node lives in.
};

/// What the world does between requests, as its topics tell.
struct WorldEvents {
  /// The world's clock went back while the same world process served: a
  /// reset. Gets the processes that reset.
  std::function<void(const std::set<std::string>& processes)> reset;
  /// Entities the world removed.
  std::function<void(const std::set<std::uint32_t>& ids)> removed;
  /// Models the world added.
  std::function<void(const SceneList& models)> added;
};

/// Safe to use from several threads. A transport node's own tables are not
/// promised to be safe for concurrent calls, so the shared node is used under
/// a lock, and every blocking request borrows a node that no other thread
/// uses meanwhile.
class WorldLink {
public:
  explicit WorldLink(std::string world);
  ~WorldLink();

  WorldLink(const WorldLink&) = delete;
  WorldLink& operator=(const WorldLink&) = delete;

  const std::string& world() const { return world_; }
  std::string sceneService() const;
  std::string systemAddService() const;
  std::string deletionTopic() const;
  std::string stateService() const;

  /// The transport options of every node the node makes.
  const gz::transport::NodeOptions& options() const { return *options_; }
  /// Shared: a copy of them is costly (each looks up the host and user names).
  std::shared_ptr<const gz::transport::NodeOptions> sharedOptions() const { return options_; }

  /// Returns once the transport's discovery has started up: until then it
  /// lists no server, and every look-up waits for it.
  void awaitDiscovery();

  /// The world's models, nested ones one level deep; false when the world
  /// did not answer or failed.
  bool sceneList(SceneList& models);
  SceneSources sceneSources();

  /// Whether discovery shows a server of the world's state service.
  bool servesState();
  /// The world's whole state, every entity with its components; false when
  /// the world did not answer.
  bool worldState(gz::msgs::SerializedStepMap& state);

  /// Waits, within the request timeout, until a server of the system service
  /// is known, and returns the processes that serve it.
  bool awaitSystemService(std::set<std::string>& processes);
  SystemAdd addSystem(const gz::msgs::EntityPlugin_V& request);

  /// Whether any of `processes` serves one of the world's services now.
  bool servedBy(const std::set<std::string>& processes);

  /// The processes that serve the world's services now, as discovery knows
  /// them; none while no world is known.
  std::set<std::string> worldProcesses();

  /// The transport nodes that publish on `topic`, as discovery knows them.
  std::set<std::string> publishersOf(const std::string& topic);
  std::vector<TopicPublisher> topicPublishers(const std::string& topic);
  /// Every topic that has a publisher, as discovery knows them.
  std::vector<std::string> advertisedTopics();

  /// Subscribes `callback` to the texts on `topic`; it runs on a transport
  /// thread and must keep alive whatever it uses.
  void subscribeTexts(const std::string& topic, std::function<void(const std::string&)> callback);
  /// Tells the publishers of `topic` again that this process listens: the
  /// transport tells a publisher of a subscriber once, in a message a busy
  /// machine can lose, and a publisher that missed it never sends here. A
  /// second subscriber, on a node of its own and with nothing to do, is
  /// announced to every publisher known; what they send then reaches the
  /// first one too, which alone counts it.
  void renewSubscription(const std::string& topic);

  /// Starts watching the world's clock, additions and removals, once; the events run on
  /// transport threads, never after `unwatch` or this link's end.
  void watch(WorldEvents events);
  /// Ends the events; returns once none runs.
  void unwatch();

private:
  class RequestNodes;
  struct Watch;

  const std::string world_;
  const std::shared_ptr<const gz::transport::NodeOptions> options_;
  std::mutex node_mutex_;
  gz::transport::Node node_;
  /// The second subscribers, by topic, under `node_mutex_`.
  std::map<std::string, std::unique_ptr<gz::transport::Node>> renewals_;
  /// Asked which processes publish the clock, only inside the clock's
  /// callbacks and under the watch's lock: taking `node_mutex_` on a transport
  /// thread could wait for a thread that waits for the transport.
  gz::transport::Node clock_node_;
  std::unique_ptr<RequestNodes> request_nodes_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__WORLD_LINK_HPP_

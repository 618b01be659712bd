// A second account of what the node must answer and what the world must then
// weld, written from the answer tables alone. The soak holds the node to it.
#ifndef SIM_SCENE_RELIABILITY__REFERENCE_MODEL_HPP_
#define SIM_SCENE_RELIABILITY__REFERENCE_MODEL_HPP_

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <world_standin/modes.hpp>
#include <world_standin/scene.hpp>

namespace sim_scene_reliability {

struct AttachCall {
  std::string child;
  std::string parent;
  std::string link;
  std::string hold;
};

struct DetachCall {
  std::string child;
  std::string hold;
};

struct Answer {
  bool success = false;
  std::string message;
  std::vector<std::string> released;  ///< Detach answers only.
};

/// One hold as the node lists it.
struct HoldEntry {
  std::string hold;
  std::string child;
  std::string parent;
  std::string link;
  int generation = 0;

  bool operator==(const HoldEntry& other) const {
    return hold == other.hold && child == other.child && parent == other.parent &&
           link == other.link && generation == other.generation;
  }
};

/// The world's fault modes at the time of one call.
struct WorldModes {
  world_standin::SceneMode scene;
  world_standin::SystemAddMode system_add;
  world_standin::JointMode joint;
};

/// What the world ran into during one call, for the soak's figures.
struct CallTrace {
  bool scene_asked = false;
  bool system_asked = false;
  bool joint_loaded = false;
  bool joint_welded_again = false;
  bool detach_published = false;
};

class ReferenceModel {
public:
  /// `scene` is the world's content; `partition` the transport partition the
  /// node runs in, which counts towards the length of its topic names.
  ReferenceModel(const world_standin::Scene& scene, std::string robot_model, std::string partition);

  Answer attach(const AttachCall& call, const WorldModes& modes, CallTrace& trace);
  Answer detach(const DetachCall& call, CallTrace& trace);

  /// The children the world holds with a joint now, sorted.
  std::vector<std::string> welded() const;

  /// The node's holds, by hold name, then child.
  std::vector<HoldEntry> holds() const;

  /// How many system requests the world has received so far.
  std::size_t systemRequests() const { return system_requests_; }

  /// Children the node holds that no later detach can release.
  std::size_t stuckChildren() const;

private:
  struct SceneEntry {
    std::string first_link;
    std::set<std::string> links;
  };
  struct Joint {
    std::string child;
    std::string parent;
    std::string link;
    int generation = 0;
    world_standin::JointMode mode;
    bool listens = false;  ///< Subscribed to its detach topic.
    bool welded = false;
    int detach_messages = 0;
  };
  using Pair = std::pair<std::string, std::string>;  // hold name, child

  std::string topicProblem(const std::string& hold, const std::string& child) const;
  bool usableTopic(const std::string& topic) const;
  bool releases(Joint& joint, CallTrace& trace);
  bool canStillRelease(const Joint& joint) const;

  std::string world_;
  std::string robot_model_;
  std::string partition_;
  std::map<std::string, SceneEntry> scene_;  ///< As the node looks models up.
  std::map<std::string, std::set<std::string>> held_;
  std::vector<Joint> joints_;
  std::map<Pair, std::size_t> latest_joint_;  ///< Of each pair, once accepted.
  std::map<Pair, int> generations_;           ///< Of each pair that reached a load.
  std::size_t system_requests_ = 0;
};

}  // namespace sim_scene_reliability

#endif  // SIM_SCENE_RELIABILITY__REFERENCE_MODEL_HPP_

// A second account of what the node must answer and what the world must then
// weld, written from the answer tables alone. The soak holds the node to it.
#ifndef SIM_SCENE_RELIABILITY__REFERENCE_MODEL_HPP_
#define SIM_SCENE_RELIABILITY__REFERENCE_MODEL_HPP_

#include <cstddef>
#include <map>
#include <optional>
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

/// What the node must log and the world must show after one world event.
struct EventOutcome {
  /// The node's warnings about a removal, without the logger's prefix; those
  /// of different children come in no set order.
  std::vector<std::string> warnings;
  /// A reset's holds released, as (hold name, child), sorted.
  std::vector<std::pair<std::string, std::string>> released;
};

/// Whether the world answers a scene request in `mode` within the node's
/// timeout, with models.
bool sceneAnswers(const world_standin::SceneMode& mode);

/// What a node started beside the world does with the joints the last one
/// left, as (hold name, child), sorted.
struct RestartOutcome {
  std::vector<std::pair<std::string, std::string>> welded;  ///< Their welds released.
  std::vector<std::pair<std::string, std::string>> idle;    ///< They held nothing.
};

/// The new node's lines about them, without the logger's prefix: a warning
/// for welds released, a note for joints that held nothing; none when empty.
std::string restartWarning(const std::string& world, const RestartOutcome& outcome);
std::string restartNote(const std::string& world, const RestartOutcome& outcome);

/// The node's one warning about a reset of `world` that released `released`
/// (sorted), without the logger's prefix.
std::string resetWarning(const std::string& world,
                         const std::vector<std::pair<std::string, std::string>>& released);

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

  /// The world is reset: `keep` rewinds its clock only, `recreate` also puts
  /// its models back as loaded and makes every joint again, which welds its
  /// child at once. The node then releases every joint and forgets its holds.
  EventOutcome reset(world_standin::ResetMode mode);
  /// A top-level model, with the models nested in it, leaves the world; the
  /// node lets go of the holds it took part in.
  EventOutcome remove(const std::string& model);
  /// A removed top-level model comes back under its name, with new ids.
  void respawn(const std::string& model);
  /// The node ends and a new one starts beside the world: it knows nothing,
  /// sends a detach to every joint it finds listening in the world, and
  /// numbers each pair's joints above the generations it found.
  RestartOutcome restartNode(const WorldModes& modes);

  /// Top-level models of the world now: where one of these names is nested
  /// (or is one), and which were removed.
  std::string topLevelOf(const std::string& model) const;
  std::vector<std::string> removedModels() const;
  /// Whether a top-level model of that name can be spawned again.
  bool respawnable(const std::string& model) const;
  /// Held pairs, as (hold name, child), and the holder of each.
  std::vector<std::pair<std::string, std::string>> heldPairs() const;
  std::string holderOf(const std::string& hold, const std::string& child) const;
  /// Whether a hold involves a model spawned again since the world loaded:
  /// a reset that puts the models back also removes that one, and the node
  /// hears of both at once.
  bool holdsRespawned() const;
  /// Detach messages each joint received since it was made, by detach topic.
  std::map<std::string, int> detachMessages() const;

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
    std::string hold;
    std::string child;
    std::string parent;
    int parent_incarnation = 0;  ///< Which spawn of the holder it was loaded into.
    std::string link;
    int generation = 0;
    world_standin::JointMode mode;
    bool listens = false;  ///< Subscribed to its detach topic.
    bool welded = false;
    /// Told to attach while its child was missing: welds once it is back.
    bool attach_pending = false;
    bool gone = false;  ///< Went with its holder.
    /// The last reset made it again: it welds, whatever the node knew.
    bool made_anew = false;
    /// The node knows it holds nothing: its release was confirmed, or it
    /// went with its holder, and no attach was sent since.
    bool node_released = false;
    bool accepted = false;  ///< The world's answer to its load reached the node.
    /// The node knows what it welds: it loaded it. One found by its topics
    /// after a restart is never used again for a weld.
    bool weld_known = true;
    int detach_messages = 0;
  };
  using Pair = std::pair<std::string, std::string>;  // hold name, child
  /// Detach messages the node sends a joint for one release.
  static constexpr int kDetachAttempts = 3;

  void enterScene();
  std::string topicProblem(const std::string& hold, const std::string& child) const;
  bool usableTopic(const std::string& topic) const;
  std::size_t load(const Pair& pair, const std::string& parent, const std::string& link,
                   int generation, const world_standin::JointMode& mode);
  /// Settles the pair's joints before its latest: those it replaced and one
  /// answered late; false when the attach must be refused.
  bool settlesEarlier(const Pair& pair, CallTrace& trace);
  /// The node's release of a joint, up to three detach messages and, when
  /// none brought a report, an attach that shows whether it let go unseen;
  /// true once it reported "detached".
  bool releases(Joint& joint, CallTrace& trace);
  /// An attach on the joint's topic; true when it welds and says so.
  bool reattaches(Joint& joint);
  /// The world's side of one message on the joint's detach or attach topic:
  /// the text it reports, if any.
  std::optional<std::string> worldDetach(Joint& joint);
  std::optional<std::string> worldAttach(Joint& joint);
  bool present(const std::string& model) const { return scene_.count(model) > 0; }
  bool canStillRelease(const Joint& joint) const;
  /// The names a top-level model's removal takes away: its own and those
  /// nested in it, at any depth.
  std::set<std::string> namesUnder(const std::string& model) const;
  int incarnation(const std::string& model) const;

  std::string world_;
  std::string robot_model_;
  std::string partition_;
  world_standin::Scene loaded_;
  /// Top-level models of the world now, by name.
  std::set<std::string> top_level_;
  std::map<std::string, SceneEntry> scene_;  ///< As the node looks models up.
  /// Times each model was spawned again since the world loaded.
  std::map<std::string, int> incarnation_;
  std::map<std::string, std::set<std::string>> held_;
  std::vector<Joint> joints_;
  std::map<Pair, std::size_t> latest_joint_;  ///< Of each pair, once accepted.
  std::map<Pair, int> generations_;           ///< Of each pair that reached a load.
  /// Of each pair whose latest load was answered after the timeout: the
  /// world loaded it, the node answered "refused".
  std::map<Pair, std::size_t> late_joint_;
  /// Pairs with a load accepted or answered late: their next load takes the
  /// next generation.
  std::set<Pair> spawned_;
  std::size_t system_requests_ = 0;
};

}  // namespace sim_scene_reliability

#endif  // SIM_SCENE_RELIABILITY__REFERENCE_MODEL_HPP_

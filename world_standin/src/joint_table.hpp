// The detachable joints of a world and their state machine, without any
// transport: the World feeds it requests, topic messages, scene changes and
// steps, and carries out the transport actions they ask for. Each weld is an
// entity of its own and holds its child at the pose it was welded at,
// relative to the holder's parent link. Not thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "live_scene.hpp"
#include "world_standin/modes.hpp"
#include "world_standin/snapshot.hpp"

namespace world_standin {

class JointTable {
public:
  // The topics a newly configured joint needs on the transport, on a node of
  // its own that replaces any the joint had before.
  struct Wiring {
    size_t joint;
    int generation;            // handed back with every message, to drop stale ones
    std::string attach_topic;  // subscribed, gz.msgs.Empty
    std::string detach_topic;  // subscribed unless `subscribe_detach` is false
    bool subscribe_detach;
    std::string output_topic;  // advertised, gz.msgs.StringMsg
  };

  // What the calls since the last carry-out need done on the transport: first
  // `unwire` (the joint's node goes), then `wire`, then `publish`. Each list
  // holds only what still applies: a joint unwired after being wired is
  // dropped from `wire`.
  struct Actions {
    std::vector<size_t> unwire;
    std::vector<Wiring> wire;
    std::vector<std::pair<size_t, std::string>> publish;  // joint, state text
    std::vector<std::string> log;
  };

  // A weld that stands now, as the world's state record shows it.
  struct Weld {
    uint64_t entity;
    uint64_t parent_link;
    uint64_t child_link;
  };

  // Takes the weld entities' ids from `scene` and moves welded children in it.
  explicit JointTable(LiveScene& scene) : scene_(scene) {}

  // A joint plugin to configure at the next step.
  void queue(uint64_t entity_id, std::string innerxml, JointMode mode);
  // A message arrived on the detach or attach topic of a joint's generation.
  void onDetach(size_t joint, int generation);
  void onAttach(size_t joint, int generation);
  // Configures the queued joints; when `acting`, welds and releases as asked
  // (a paused world configures, but does not act).
  void step(Actions& actions, bool acting);
  // The joints loaded into these entities go with them.
  void onRemoved(const std::vector<uint32_t>& ids, Actions& actions);
  // Every joint but a removed one is destroyed and configured again from
  // what it was loaded with, as a new joint that welds at its first step.
  void recreate(Actions& actions);

  // Moves every welded child that is there to where its weld holds it, after
  // its holder moved: each follows the first joint (in load order) that
  // welds it, children of welded children included; its other joints take
  // its pose relative to them anew.
  void carryWelded();

  const std::deque<JointInfo>& joints() const { return joints_; }
  size_t pendingCount() const { return pending_.size(); }
  std::vector<std::string> welded() const;
  std::vector<Weld> welds() const;

private:
  struct Load {
    uint64_t entity_id;
    std::string innerxml;
    JointMode mode;
  };
  // Where a weld holds its child: the child model's pose relative to the
  // holder's parent link when it welded.
  struct Hold {
    uint64_t parent_link = 0;
    uint64_t child_model = 0;
    uint64_t child_link = 0;
    Pose relative;
  };
  struct Requests {
    bool attach = true;  // a new joint welds as soon as it finds its child
    bool detach = false;
    bool report_lost = false;  // kLostReport: its one lost report is behind it
  };

  void configure(size_t index, Actions& actions);
  void unwire(size_t index, Actions& actions);
  void update(size_t index, Actions& actions);
  void weld(size_t index, Actions& actions);
  void letGo(size_t index);
  bool current(size_t index, int generation) const;
  bool childExists(const JointInfo& joint) const;
  std::string name(size_t index) const;

  LiveScene& scene_;
  std::vector<Load> pending_;
  std::deque<Load> loads_;  // per joint, what it was loaded with
  std::deque<JointInfo> joints_;
  std::deque<Requests> requests_;
  std::deque<Hold> holds_;      // per joint, its weld's while it makes one
  std::set<size_t> attention_;  // joints a step must look at
};

}  // namespace world_standin

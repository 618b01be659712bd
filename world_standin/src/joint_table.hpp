// The detachable joints of a world and their state machine, without any
// transport: the World feeds it requests, topic messages, scene changes and
// steps, and carries out the transport actions they ask for. Not thread-safe.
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

  explicit JointTable(const LiveScene& scene) : scene_(scene) {}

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

  const std::deque<JointInfo>& joints() const { return joints_; }
  size_t pendingCount() const { return pending_.size(); }
  std::vector<std::string> welded() const;

private:
  struct Load {
    uint64_t entity_id;
    std::string innerxml;
    JointMode mode;
  };
  struct Requests {
    bool attach = true;  // a new joint welds as soon as it finds its child
    bool detach = false;
    bool report_lost = false;  // kLostReport: its one lost report is behind it
  };

  void configure(size_t index, Actions& actions);
  void unwire(size_t index, Actions& actions);
  void update(size_t index, Actions& actions);
  bool current(size_t index, int generation) const;
  bool childExists(const JointInfo& joint) const;
  std::string name(size_t index) const;

  const LiveScene& scene_;
  std::vector<Load> pending_;
  std::deque<Load> loads_;  // per joint, what it was loaded with
  std::deque<JointInfo> joints_;
  std::deque<Requests> requests_;
  std::set<size_t> attention_;  // joints a step must look at
};

}  // namespace world_standin

// The detachable joints of a world and their state machine, without any
// transport: the World feeds it requests, topic messages and steps, and
// carries out the transport actions a step asks for. Not thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "world_standin/modes.hpp"
#include "world_standin/scene.hpp"
#include "world_standin/snapshot.hpp"

namespace world_standin {

class JointTable {
public:
  // The topics a newly configured joint needs on the transport.
  struct Wiring {
    size_t joint;
    std::string attach_topic;  // subscribed, gz.msgs.Empty
    std::string detach_topic;  // subscribed unless `subscribe_detach` is false
    bool subscribe_detach;
    std::string output_topic;  // advertised, gz.msgs.StringMsg
  };

  // What a step needs done on the transport, in this order.
  struct Actions {
    std::vector<Wiring> wire;
    std::vector<std::pair<size_t, std::string>> publish;  // joint, state text
    std::vector<std::string> log;
  };

  explicit JointTable(const Scene& scene);

  // A joint plugin to configure at the next step.
  void queue(uint64_t entity_id, std::string innerxml, JointMode mode);
  // A message arrived on a joint's detach or attach topic.
  void onDetach(size_t joint);
  void onAttach(size_t joint);
  void step(Actions& actions);

  const std::deque<JointInfo>& joints() const { return joints_; }
  size_t pendingCount() const { return pending_.size(); }
  std::vector<std::string> welded() const;

private:
  struct Pending {
    uint64_t entity_id;
    std::string innerxml;
    JointMode mode;
  };
  struct Requests {
    bool attach = true;  // a new joint welds as soon as it finds its child
    bool detach = false;
    bool report_lost = false;  // kLostReport: its one lost report is behind it
  };

  void configure(const Pending& pending, Actions& actions);
  void update(size_t index, Actions& actions);
  bool childExists(const JointInfo& joint) const;
  std::string name(size_t index) const;

  std::unordered_map<uint64_t, const Model*> models_by_id_;
  std::unordered_map<std::string, const Model*> models_by_name_;  // first of a name wins
  std::vector<Pending> pending_;
  std::deque<JointInfo> joints_;
  std::deque<Requests> requests_;
  std::set<size_t> attention_;  // joints a step must look at
};

}  // namespace world_standin

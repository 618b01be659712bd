// The simulator's side as a client of it sees it: the world services, a
// joint's detach and attach topics and its state topic, the world's clock,
// statistics and deletions, and what discovery tells about its publishers.
#pragma once

#include <gz/msgs/boolean.pb.h>
#include <gz/msgs/entity.pb.h>
#include <gz/msgs/entity_factory.pb.h>
#include <gz/msgs/pose_v.pb.h>
#include <gz/msgs/scene.pb.h>
#include <gz/msgs/serialized_map.pb.h>
#include <gz/msgs/world_control.pb.h>
#include <gz/msgs/world_stats.pb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gz/transport/Node.hh>

#include "inbox.hpp"

namespace world_standin::test {

struct Answer {
  bool answered = false;  // within the timeout
  bool result = false;    // the service's own result
  bool data = false;      // entity/system/add only
};

// The inner XML of a joint plugin, values inserted as they are.
std::string jointXml(const std::string& parent_link, const std::string& child_model,
                     const std::string& child_link, const std::string& topic_base);

class Probe {
public:
  explicit Probe(std::string world = "bag_sorting") : world_(std::move(world)) {}

  Answer scene(gz::msgs::Scene& reply, unsigned timeout_ms = 5000);
  Answer state(gz::msgs::SerializedStepMap& reply, unsigned timeout_ms = 5000);
  Answer addSystem(uint64_t entity, const std::string& innerxml, unsigned timeout_ms = 5000,
                   const std::string& name = "gz::sim::systems::DetachableJoint",
                   const std::string& filename = "gz-sim-detachable-joint-system");

  // A request to /world/<world>/<service> (control, remove, create), which
  // answers gz.msgs.Boolean.
  template <typename Request>
  Answer call(const std::string& service, const Request& request, unsigned timeout_ms = 5000) {
    gz::msgs::Boolean reply;
    Answer answer;
    answer.answered = node_.Request("/world/" + world_ + "/" + service, request, timeout_ms, reply,
                                    answer.result);
    answer.data = reply.data();
    return answer;
  }

  // Records the world's clock (sim seconds), statistics and scene deletions
  // from now on, into the inboxes below.
  void watchWorld();
  Inbox<double> clock;
  Inbox<gz::msgs::WorldStatistics> stats;
  Inbox<std::vector<uint32_t>> deletions;
  // The models each scene/info message announced as added, as shapes.
  Inbox<std::vector<std::string>> additions;

  // Records every pose/info message from now on.
  void watchPoses();
  Inbox<gz::msgs::Pose_V> poses;

  // Records every gz.msgs.StringMsg on `topic` from now on.
  void watch(const std::string& topic);
  // The next recorded text of `topic`, in arrival order.
  std::optional<std::string> next(const std::string& topic,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Every publisher that discovery reports on a topic starting with
  // `prefix`, whichever process or node has it.
  std::vector<gz::transport::MessagePublisher> publishers(const std::string& prefix);
  // Publishes one gz.msgs.Empty once a subscriber is connected; false when
  // none connected within `wait`.
  bool publish(const std::string& topic, std::chrono::milliseconds wait = std::chrono::seconds(5));

private:
  std::string world_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, std::deque<std::string>> texts_;
  std::map<std::string, gz::transport::Node::Publisher> publishers_;
  gz::transport::Node node_;  // last: goes first, before what its callbacks touch
};

}  // namespace world_standin::test

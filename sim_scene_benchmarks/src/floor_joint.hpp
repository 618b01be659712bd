// A joint that the benchmark loads into the world itself and releases and
// welds again over its own topics, with nothing of the node in between: one
// message seen by the world and the joint's report seen back.
#ifndef SIM_SCENE_BENCHMARKS__FLOOR_JOINT_HPP_
#define SIM_SCENE_BENCHMARKS__FLOOR_JOINT_HPP_

#include <gz/msgs/scene.pb.h>
#include <gz/msgs/stringmsg.pb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gz/transport/Node.hh>

namespace sim_scene_benchmarks {

/// Where the floor joint's topics begin: the node's topics never do.
extern const char* const kFloorTopicBase;

class FloorJoint {
public:
  /// Has `world` load a joint that welds `child` to the first link of
  /// `holder` (both models of `scene`), connects to its topics and makes sure
  /// that its reports come through. Throws std::runtime_error when the world
  /// does not take it or the joint does not answer.
  FloorJoint(const std::string& world, const gz::msgs::Scene& scene, const std::string& holder,
             const std::string& child);
  ~FloorJoint();

  FloorJoint(const FloorJoint&) = delete;
  FloorJoint& operator=(const FloorJoint&) = delete;

  /// Publishes one release and returns the milliseconds until the joint's
  /// "detached" arrived. Throws std::runtime_error when it does not arrive.
  double releaseMs();

  /// Publishes one weld and returns the milliseconds until the joint's
  /// "attached" arrived. Throws std::runtime_error when it does not arrive.
  double reweldMs();

  /// Once a reset has made the joint anew (on the same topics, welding its
  /// child again): makes sure that its reports come through again. Throws
  /// std::runtime_error when the joint does not answer.
  void reconnect();

private:
  void onReport(const gz::msgs::StringMsg& report);
  // Publishes on `publisher` and waits for the report `text` after it.
  bool publishAndAwait(gz::transport::Node::Publisher& publisher, const std::string& text,
                       std::chrono::milliseconds timeout);
  // The milliseconds from now to the report `text` after one message.
  double timedReport(gz::transport::Node::Publisher& publisher, const std::string& text);
  void awaitConnections();
  void settle();

  std::string output_topic_;
  std::mutex mutex_;
  std::condition_variable reported_;
  std::string state_;
  long reports_ = 0;
  std::chrono::steady_clock::time_point reported_at_;
  // Last: its callbacks use the members above.
  gz::transport::Node node_;
  gz::transport::Node::Publisher attach_;
  gz::transport::Node::Publisher detach_;
};

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__FLOOR_JOINT_HPP_

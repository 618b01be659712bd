#include "earlier_runs.hpp"

#include <gz/msgs/empty.pb.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "world_calls.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;

// Far above what loading and releasing a hundred joints takes.
constexpr auto kBound = 20s;
// A release sent right after its connection came up can be lost: the ones
// whose joint still welds after this are sent again.
constexpr auto kResendAfter = 200ms;

struct EarlierJoint {
  std::string hold_name;
  std::string child;
  std::string parent_link;
  int generation = 0;
};

std::vector<EarlierJoint> earlierJoints(int runs) {
  static const char* const kChildren[] = {"crate_2", "crate_3", "crate_4", "crate_5"};
  std::vector<EarlierJoint> joints;
  for (int run = 1; run <= runs - 2; ++run) {
    joints.push_back({"run_" + std::to_string(run), kChildren[(run - 1) % 4],
                      run % 2 == 1 ? "tool0" : "base_link", 0});
  }
  // The default pair, welded to another link in the run before the last:
  // the last run's joint is its next generation.
  joints.push_back({"default", kLastRunChild, "base_link", 0});
  joints.push_back({"default", kLastRunChild, kLastRunLink, 1});
  return joints;
}

// The node's topics for a joint: /sim/<hold>/<child>/<generation>/...
JointFields fieldsOf(const EarlierJoint& joint, const gz::msgs::Scene& scene) {
  const std::string pair = "/sim/" + joint.hold_name + "/" + joint.child;
  const std::string base = pair + "/" + std::to_string(joint.generation);
  const gz::msgs::Model& child = modelNamed(scene, joint.child);
  if (child.link_size() == 0) {
    throw std::runtime_error("'" + joint.child + "' has no link");
  }
  return {joint.parent_link, joint.child,      child.link(0).name(),
          base + "/attach",  base + "/detach", pair + "/state"};
}

// The status of each joint of the world, by its detach topic.
std::map<std::string, world_standin::JointStatus> statusByTopic(
    const world_standin::Snapshot& snapshot) {
  std::map<std::string, world_standin::JointStatus> status;
  for (const world_standin::JointInfo& joint : snapshot.joints) {
    status[joint.detach_topic] = joint.status;
  }
  return status;
}

}  // namespace

void leaveEarlierRuns(gz::transport::Node& transport, world_standin::Client& control,
                      const std::string& world, const std::string& holder, int runs) {
  if (runs < 2) {
    throw std::invalid_argument("earlier runs: at least 2");
  }
  const gz::msgs::Scene scene = requestScene(transport, world);
  const std::uint64_t holder_id = modelNamed(scene, holder).id();
  std::vector<JointFields> joints;
  for (const EarlierJoint& joint : earlierJoints(runs)) {
    joints.push_back(fieldsOf(joint, scene));
    requestSystemAdd(transport, world, jointRequest(holder_id, joints.back()));
  }
  // Each welds at the first step that finds its child: all at once here.
  if (!control.waitUntil(
          [&joints](const world_standin::Snapshot& snapshot) {
            const auto status = statusByTopic(snapshot);
            for (const JointFields& joint : joints) {
              const auto found = status.find(joint.detach_topic);
              if (found == status.end() || found->second != world_standin::JointStatus::kWelded) {
                return false;
              }
            }
            return true;
          },
          kBound)) {
    throw std::runtime_error("the earlier runs' joints did not all weld");
  }

  // Each run but the last released its weld: one Empty on the joint's
  // detach topic, as the node sends it.
  const std::size_t released = joints.size() - 1;
  gz::transport::Node releasing;
  std::vector<gz::transport::Node::Publisher> detach;
  for (std::size_t i = 0; i < released; ++i) {
    detach.push_back(releasing.Advertise<gz::msgs::Empty>(joints[i].detach_topic));
  }
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  for (;;) {
    const auto status = statusByTopic(control.inspect());
    bool done = true;
    for (std::size_t i = 0; i < released; ++i) {
      if (status.at(joints[i].detach_topic) == world_standin::JointStatus::kWelded) {
        done = false;
        if (detach[i].HasConnections()) {
          detach[i].Publish(gz::msgs::Empty());
        }
      }
    }
    if (done) {
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the earlier runs' joints were not all released");
    }
    std::this_thread::sleep_for(kResendAfter);
  }
}

}  // namespace sim_scene_benchmarks

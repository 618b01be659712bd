#include "pose_publisher.hpp"

#include <stdexcept>

#include "clock_publisher.hpp"
#include "pose_message.hpp"
#include "world_standin/services.hpp"

namespace world_standin {
namespace {

constexpr auto kPeriod = std::chrono::microseconds(1000000 / 60);

void add(gz::msgs::Pose_V& out, const std::string& name, uint64_t id, const Pose& pose) {
  gz::msgs::Pose* message = out.add_pose();
  message->set_name(name);
  message->set_id(id);
  setPoseMessage(*message, pose);
}

void addModels(gz::msgs::Pose_V& out, const std::vector<Model>& models) {
  for (const auto& model : models) {
    add(out, model.name, model.id, model.pose);
    addModels(out, model.models);
  }
}

void addLinks(gz::msgs::Pose_V& out, const std::vector<Model>& models) {
  for (const auto& model : models) {
    for (const auto& link : model.links) add(out, link.name, link.id, link.pose);
    addLinks(out, model.models);
  }
}

}  // namespace

void fillPoses(const LiveScene& scene, int64_t sim_ns, gz::msgs::Pose_V& out) {
  setTime(*out.mutable_header()->mutable_stamp(), sim_ns);
  addModels(out, scene.current().models);
  addLinks(out, scene.current().models);
}

PosePublisher::PosePublisher(const std::string& world) : next_(Clock::now()) {
  const std::string topic = poseInfoTopic(world);
  publisher_ = node_.Advertise<gz::msgs::Pose_V>(topic);
  if (!publisher_) throw std::runtime_error("cannot advertise " + topic);
}

bool PosePublisher::due() const {
  return Clock::now() >= next_ && publisher_.HasConnections();
}

void PosePublisher::publish(const gz::msgs::Pose_V& message) {
  next_ = Clock::now() + kPeriod;
  publisher_.Publish(message);
}

}  // namespace world_standin

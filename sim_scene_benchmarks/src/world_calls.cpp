#include "world_calls.hpp"

#include <gz/msgs/boolean.pb.h>
#include <gz/msgs/empty.pb.h>
#include <gz/msgs/entity_factory.pb.h>
#include <gz/msgs/world_control.pb.h>

#include <stdexcept>

#include <world_standin/services.hpp>

namespace sim_scene_benchmarks {

namespace {

// The node's own timeout for the world's services.
constexpr unsigned int kTimeoutMs = 5000;

std::string element(const std::string& tag, const std::string& value) {
  return "<" + tag + ">" + value + "</" + tag + ">";
}

template <typename RequestT>
void requestAccepted(gz::transport::Node& node, const std::string& service,
                     const RequestT& request) {
  gz::msgs::Boolean reply;
  bool result = false;
  if (!node.Request(service, request, kTimeoutMs, reply, result) || !result || !reply.data()) {
    throw std::runtime_error("no acceptance from " + service);
  }
}

}  // namespace

const char* const kJointPlugin = "gz::sim::systems::DetachableJoint";

gz::msgs::EntityPlugin_V jointRequest(std::uint64_t holder_id, const JointFields& joint,
                                      const std::string& plugin_name) {
  gz::msgs::EntityPlugin_V request;
  request.mutable_entity()->set_id(holder_id);
  request.mutable_entity()->set_type(gz::msgs::Entity::MODEL);
  gz::msgs::Plugin* plugin = request.add_plugins();
  plugin->set_name(plugin_name);
  plugin->set_filename("gz-sim-detachable-joint-system");
  // The benchmark's names need no escaping.
  plugin->set_innerxml(
      element("parent_link", joint.parent_link) + element("child_model", joint.child_model) +
      element("child_link", joint.child_link) + element("attach_topic", joint.attach_topic) +
      element("detach_topic", joint.detach_topic) + element("output_topic", joint.output_topic));
  return request;
}

gz::msgs::Scene requestScene(gz::transport::Node& node, const std::string& world) {
  const std::string service = world_standin::sceneInfoService(world);
  gz::msgs::Scene reply;
  bool result = false;
  if (!node.Request(service, gz::msgs::Empty(), kTimeoutMs, reply, result) || !result) {
    throw std::runtime_error("no answer from " + service);
  }
  return reply;
}

void requestSystemAdd(gz::transport::Node& node, const std::string& world,
                      const gz::msgs::EntityPlugin_V& request) {
  requestAccepted(node, world_standin::systemAddService(world), request);
}

void requestReset(gz::transport::Node& node, const std::string& world) {
  gz::msgs::WorldControl request;
  request.mutable_reset()->set_all(true);
  requestAccepted(node, "/world/" + world + "/control", request);
}

void requestCreate(gz::transport::Node& node, const std::string& world, const std::string& sdf) {
  gz::msgs::EntityFactory request;
  request.set_sdf(sdf);
  requestAccepted(node, "/world/" + world + "/create", request);
}

const gz::msgs::Model& modelNamed(const gz::msgs::Scene& scene, const std::string& name) {
  for (const gz::msgs::Model& model : scene.model()) {
    if (model.name() == name) {
      return model;
    }
  }
  throw std::runtime_error("no model named '" + name + "' in the scene");
}

}  // namespace sim_scene_benchmarks

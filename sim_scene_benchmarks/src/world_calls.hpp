// The world's services called directly over the transport: the two the node
// calls, as it calls them, with the joint request it sends, and those a
// user's program calls to reset the world and spawn models.
#ifndef SIM_SCENE_BENCHMARKS__WORLD_CALLS_HPP_
#define SIM_SCENE_BENCHMARKS__WORLD_CALLS_HPP_

#include <gz/msgs/entity_plugin_v.pb.h>
#include <gz/msgs/scene.pb.h>

#include <cstdint>
#include <string>

#include <gz/transport/Node.hh>

namespace sim_scene_benchmarks {

/// What a joint plugin names, as the node fills it in.
struct JointFields {
  std::string parent_link;
  std::string child_model;
  std::string child_link;
  std::string attach_topic;
  std::string detach_topic;
  std::string output_topic;
};

/// The plugin name under which a world loads a detachable joint.
extern const char* const kJointPlugin;

/// The entity/system/add request the node sends for one joint, with
/// `plugin_name` as the plugin's name.
gz::msgs::EntityPlugin_V jointRequest(std::uint64_t holder_id, const JointFields& joint,
                                      const std::string& plugin_name = kJointPlugin);

/// The scene reply; throws std::runtime_error when the world does not answer.
gz::msgs::Scene requestScene(gz::transport::Node& node, const std::string& world);

/// Throws std::runtime_error unless the world accepts the request.
void requestSystemAdd(gz::transport::Node& node, const std::string& world,
                      const gz::msgs::EntityPlugin_V& request);

/// Resets the world as a user's program would (`reset {all: true}` on its
/// control service, running); returns with the world's answer, which comes
/// before the world acts on it at its next step. Throws std::runtime_error
/// unless the world accepts it.
void requestReset(gz::transport::Node& node, const std::string& world);

/// Has the world spawn the one model of `sdf`; returns with the world's
/// answer (it adds the model at its next step). Throws std::runtime_error
/// unless the world accepts it.
void requestCreate(gz::transport::Node& node, const std::string& world, const std::string& sdf);

/// The top-level model `name` of `scene`; throws std::runtime_error when
/// there is none.
const gz::msgs::Model& modelNamed(const gz::msgs::Scene& scene, const std::string& name);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__WORLD_CALLS_HPP_

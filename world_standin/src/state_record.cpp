/*
 * Flattens the scene, its loaded systems and its welds into one list of components and adds that
 * list to the state of a reply. The walk is depth first: the world, then each model with its links
 * and nested models, then the welds. Nothing here locks, so the caller must keep the scene and the
 * systems from changing meanwhile.
 */
#include "state_record.hpp"

#include <gz/msgs/plugin_v.pb.h>
#include <sim_scene_gz/state_components.hpp>

#include "world_standin/components.hpp"

namespace world_standin {
namespace {

// Looks up the three type ids once, for the mode given, so one record cannot mix the ids of two
// modes. Components pile up in the order of the calls.
class Writer {
public:
  explicit Writer(StateRecordMode mode)
      : name_(componentTypeId(mode, "Name")),
        plugins_(componentTypeId(mode, "SystemPluginInfo")),
        joint_(componentTypeId(mode, "DetachableJoint")) {}

  void name(uint64_t entity, const std::string& text) { add(entity, name_, text); }
  void plugins(uint64_t entity, const std::string& bytes) { add(entity, plugins_, bytes); }
  void joint(uint64_t entity, const std::string& text) { add(entity, joint_, text); }
  const std::vector<sim_scene_gz::StateComponent>& components() const { return components_; }

private:
  void add(uint64_t entity, uint64_t type, const std::string& data) {
    components_.push_back({entity, type, data, false});
  }

  const uint64_t name_;
  const uint64_t plugins_;
  const uint64_t joint_;
  std::vector<sim_scene_gz::StateComponent> components_;
};

void writeModel(Writer& writer, const Model& model, const SystemRecord& systems) {
  writer.name(model.id, model.name);
  const auto loaded = systems.byModel().find(model.id);
  // A model without recorded systems gets no plugin component at all, rather than an empty one.
  if (loaded != systems.byModel().end()) {
    gz::msgs::Plugin_V plugins;
    for (const auto& system : loaded->second) {
      gz::msgs::Plugin* plugin = plugins.add_plugins();
      plugin->set_name(system.name);
      plugin->set_filename(system.filename);
      plugin->set_innerxml(system.innerxml);
    }
    writer.plugins(model.id, plugins.SerializeAsString());
  }
  for (const auto& link : model.links) writer.name(link.id, link.name);
  for (const auto& nested : model.models) writeModel(writer, nested, systems);
}

}  // namespace

void fillStateRecord(StateRecordMode mode, const LiveScene& scene, const SystemRecord& systems,
                     const std::vector<JointTable::Weld>& welds, gz::msgs::SerializedStepMap& out) {
  Writer writer(mode);
  writer.name(scene.current().world_id, scene.current().world);
  for (const auto& model : scene.current().models) writeModel(writer, model, systems);
  for (const auto& weld : welds) {
    // A weld of parent link 12 to child link 15 is written as "12 15 fixed", on the weld's own
    // entity id.
    writer.joint(weld.entity, std::to_string(weld.parent_link) + " " +
                                  std::to_string(weld.child_link) + " fixed");
  }
  sim_scene_gz::addStateComponents(*out.mutable_state(), writer.components());
}

}  // namespace world_standin

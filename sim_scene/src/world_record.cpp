#include "world_record.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include <gz/msgs/plugin.pb.h>
#include <gz/msgs/plugin_v.pb.h>
#include <sim_scene_gz/state_components.hpp>

#include "joint_snippet.hpp"

namespace sim_scene {

namespace {

/// A component's type id: the 64-bit FNV-1a hash of the name it is
/// registered under.
constexpr std::uint64_t componentId(const char* prefix, const char* name) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char* text : {prefix, name}) {
    for (; *text != '\0'; ++text) {
      hash ^= static_cast<unsigned char>(*text);
      hash *= 1099511628211ULL;
    }
  }
  return hash;
}

/// The component names of one line of releases.
struct Family {
  std::uint64_t plugins;  ///< The systems loaded into an entity, a Plugin_V.
  std::uint64_t weld;     ///< A weld a detachable joint made: "parent child type".
  std::uint64_t name;
  bool keeps_joints_at_reset;
};

constexpr Family family(const char* prefix, bool keeps_joints_at_reset) {
  return {componentId(prefix, "SystemPluginInfo"), componentId(prefix, "DetachableJoint"),
          componentId(prefix, "Name"), keeps_joints_at_reset};
}

constexpr Family kFamilies[] = {family("gz_sim_components.", false),
                                family("ign_gazebo_components.", true)};

/// The hold name and generation of a joint whose topics are the node's own
/// for its child.
bool readTopics(const JointBody& body, std::string& hold_name, int& generation) {
  const std::string prefix = "/sim/";
  const std::string suffix = "/attach";
  const std::string& attach = body.attach_topic;
  if (attach.size() <= prefix.size() + suffix.size() || attach.rfind(prefix, 0) != 0 ||
      attach.compare(attach.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string base =
      attach.substr(prefix.size(), attach.size() - prefix.size() - suffix.size());
  const auto slash = base.rfind('/');
  const std::string digits = slash == std::string::npos ? std::string() : base.substr(slash + 1);
  const std::string pair = slash == std::string::npos ? std::string() : base.substr(0, slash);
  const std::string child_part = "/" + body.child_model;
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) ||
      pair.size() <= child_part.size() ||
      pair.compare(pair.size() - child_part.size(), child_part.size(), child_part) != 0) {
    return false;
  }
  hold_name = pair.substr(0, pair.size() - child_part.size());
  generation = std::stoi(digits);
  const JointTopics topics = jointTopics(hold_name, body.child_model, generation);
  return topics.detach == body.detach_topic && topics.state == body.output_topic;
}

/// The scene's models by entity, top-level and nested alike.
void indexModels(const SceneList& scene, std::map<std::uint32_t, const ListedModel*>& by_id) {
  for (const ListedModel& model : scene) {
    by_id[model.model.id] = &model;
    for (const ListedModel& nested : model.nested) {
      by_id[nested.model.id] = &nested;
    }
  }
}

}  // namespace

std::size_t WorldRecord::standing(const Weld& weld) const {
  std::size_t count = 0;
  for (const auto& [links, welded] : welds) {
    if ((weld.parent_link_id == 0 || links.first == weld.parent_link_id) &&
        (weld.child_link_id == 0 || links.second == weld.child_link_id)) {
      count += welded;
    }
  }
  return count;
}

std::optional<std::size_t> weldsStanding(WorldLink& world, const Weld& weld) {
  if (weld.parent_link_id == 0 || weld.child_link_id == 0 || !world.servesState()) {
    return std::nullopt;
  }
  gz::msgs::SerializedStepMap state;
  if (!world.worldState(state)) {
    return std::nullopt;
  }
  const std::optional<WorldRecord> record = worldRecordOf(state, {});
  if (!record) {
    return std::nullopt;
  }
  return record->standing(weld);
}

std::optional<WorldRecord> worldRecordOf(const gz::msgs::SerializedStepMap& state,
                                         const SceneList& scene) {
  std::vector<sim_scene_gz::StateComponent> components;
  if (!sim_scene_gz::stateComponents(state, components)) {
    return std::nullopt;
  }
  const Family* names = nullptr;
  for (const Family& candidate : kFamilies) {
    for (auto component = components.begin(); names == nullptr && component != components.end();
         ++component) {
      const std::uint64_t type = component->type;
      if (type == candidate.plugins || type == candidate.weld || type == candidate.name) {
        names = &candidate;
      }
    }
  }
  // Components under names this node does not know: nothing can be read.
  if (names == nullptr) {
    return std::nullopt;
  }

  WorldRecord record;
  record.keeps_joints_at_reset = names->keeps_joints_at_reset;
  std::vector<std::pair<std::uint64_t, gz::msgs::Plugin_V>> loaded;
  for (const sim_scene_gz::StateComponent& component : components) {
    if (component.removed) {
      continue;
    }
    if (component.type == names->weld) {
      std::istringstream text(component.data);
      std::uint64_t parent = 0;
      std::uint64_t child = 0;
      if (text >> parent >> child) {
        ++record.welds[{parent, child}];
      }
    } else if (component.type == names->plugins) {
      gz::msgs::Plugin_V plugins;
      if (plugins.ParseFromString(component.data)) {
        loaded.emplace_back(component.entity, std::move(plugins));
      }
    }
  }

  // A protobuf map has no order of its own.
  std::sort(loaded.begin(), loaded.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::uint32_t, const ListedModel*> by_id;
  indexModels(scene, by_id);
  for (const auto& [entity, plugins] : loaded) {
    for (const gz::msgs::Plugin& plugin : plugins.plugins()) {
      const std::optional<JointBody> body = readJointSnippet(plugin.innerxml());
      RecordedJoint joint;
      if (!body || !readTopics(*body, joint.hold_name, joint.generation)) {
        continue;
      }
      // A carriage return in a name comes back from the world as a line
      // feed: what such a joint's topics are cannot be read here.
      if (body->attach_topic.find('\n') != std::string::npos ||
          body->parent_link.find('\n') != std::string::npos) {
        return std::nullopt;
      }
      Weld& weld = joint.weld;
      weld.holder_id = static_cast<std::uint32_t>(entity);
      weld.parent_link = body->parent_link;
      weld.child = body->child_model;
      weld.child_link = body->child_link;
      const auto holder = by_id.find(weld.holder_id);
      if (holder != by_id.end()) {
        weld.holder = holder->second->name;
        weld.parent_link_id = linkIdOf(holder->second->model, weld.parent_link);
      }
      // The joint finds its child by name; as a scene reply is read, the
      // later model of a name is the one.
      for (const auto& [id, model] : by_id) {
        if (model->name == weld.child) {
          weld.child_id = id;
          weld.child_link_id = linkIdOf(model->model, weld.child_link);
        }
      }
      joint.welds_now = record.standing(weld) > 0;
      record.joints.push_back(std::move(joint));
    }
  }
  return record;
}

}  // namespace sim_scene

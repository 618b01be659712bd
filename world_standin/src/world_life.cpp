// A world's life as its clients steer it: world control (pause, run, reset),
// remove, create and set_pose. Requests are checked and queued when they arrive and
// carried out at the next step, as the simulator does.
#include <gz/msgs/uint32_v.pb.h>

#include <set>
#include <stdexcept>

#include "pose_message.hpp"
#include "sdf_model.hpp"
#include "world_impl.hpp"

namespace world_standin {
namespace {

void fill(gz::msgs::Model& out, const Model& model) {
  out.set_name(model.name);
  out.set_id(model.id);
  for (const auto& link : model.links) {
    auto* l = out.add_link();
    l->set_name(link.name);
    l->set_id(link.id);
  }
  for (const auto& nested : model.models) fill(*out.add_model(), nested);
}

std::string yesNo(bool value) {
  return value ? "true" : "false";
}

std::string idList(const std::vector<uint32_t>& ids) {
  std::string text;
  for (uint32_t id : ids) text += (text.empty() ? "" : " ") + std::to_string(id);
  return text;
}

}  // namespace

void World::Impl::advertiseLife() {
  const std::string base = "/world/" + world;
  if (options.scene_topics != SceneTopicsMode::kSilent) {
    deletion = service_node.Advertise<gz::msgs::UInt32_V>(base + "/scene/deletion");
    if (!deletion) throw std::runtime_error("cannot advertise " + base + "/scene/deletion");
  }
  clock = std::make_unique<ClockPublisher>(world, options.rate_hz);
  if (options.poses == PosesMode::kPublish) poses = std::make_unique<PosePublisher>(world);
  if (!service_node.Advertise(base + "/control", &Impl::onWorldControl, this) ||
      !service_node.Advertise(base + "/remove", &Impl::onRemove, this) ||
      !service_node.Advertise(base + "/create", &Impl::onCreate, this) ||
      !service_node.Advertise(base + "/set_pose", &Impl::onSetPose, this)) {
    throw std::runtime_error("cannot advertise the services under " + base);
  }
}

// Every request sets the pause state from its `pause` field, as the
// simulator's does: a reset sent without `pause: true` also runs the world.
bool World::Impl::onWorldControl(const gz::msgs::WorldControl& request, gz::msgs::Boolean& reply) {
  CallbackGuard guard(active_callbacks);
  const auto& reset = request.reset();
  const bool any_reset =
      request.has_reset() && (reset.all() || reset.time_only() || reset.model_only());
  bool models = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    models = any_reset && reset_mode == ResetMode::kRecreate && (reset.all() || reset.model_only());
    changes.control(request.pause(), any_reset, any_reset && (reset.all() || reset.time_only()),
                    models);
  }
  reply.set_data(true);
  log("world control: pause " + yesNo(request.pause()) + (any_reset ? " reset " : "") +
      (!any_reset          ? ""
       : reset.all()       ? "all"
       : reset.time_only() ? "time_only"
                           : "model_only") +
      " -> true");
  return true;
}

bool World::Impl::onRemove(const gz::msgs::Entity& request, gz::msgs::Boolean& reply) {
  CallbackGuard guard(active_callbacks);
  std::string error;
  if (request.type() != gz::msgs::Entity::MODEL && request.type() != gz::msgs::Entity::NONE) {
    error = "only models are removed";
  } else {
    std::lock_guard<std::mutex> lock(mutex);
    error = changes.remove(request.name(), request.id());
  }
  reply.set_data(error.empty());
  log("remove: '" + request.name() + "'" +
      (request.id() != 0 ? " id " + std::to_string(request.id()) : "") + " -> " +
      (error.empty() ? "true" : "false (" + error + ")"));
  return true;
}

bool World::Impl::onCreate(const gz::msgs::EntityFactory& request, gz::msgs::Boolean& reply) {
  CallbackGuard guard(active_callbacks);
  std::string error;
  std::optional<Model> model;
  if (request.from_case() != gz::msgs::EntityFactory::kSdf) {
    error = "only an SDF text is read";
  } else {
    model = readSdfModel(request.sdf(), error);
  }
  std::string name = request.name();
  if (model) {
    if (!name.empty()) model->name = name;
    name = model->name;
    std::lock_guard<std::mutex> lock(mutex);
    error = changes.create(std::move(*model));
  }
  reply.set_data(error.empty());
  log("create: '" + name + "' -> " + (error.empty() ? "true" : "false (" + error + ")"));
  return true;
}

// A model by id (at any depth), or else a top-level one by name, as the
// simulator's user commands look it up; its pose in its parent's frame.
bool World::Impl::onSetPose(const gz::msgs::Pose& request, gz::msgs::Boolean& reply) {
  CallbackGuard guard(active_callbacks);
  std::string error;
  {
    std::lock_guard<std::mutex> lock(mutex);
    error = changes.setPose(request.name(), request.id(), poseOfMessage(request));
  }
  reply.set_data(error.empty());
  log("set_pose: '" + request.name() + "'" +
      (request.id() != 0 ? " id " + std::to_string(request.id()) : "") + " -> " +
      (error.empty() ? "true" : "false (" + error + ")"));
  return true;
}

bool World::Impl::applyChanges(JointTable::Actions& actions,
                               std::vector<Announcement>& announcements) {
  bool rewound = false;
  bool scene_changed = false;
  bool moved = false;
  for (Change& change : changes.take()) {
    switch (change.kind) {
      case Change::Kind::kControl:
        if (change.pause != paused) actions.log.push_back(change.pause ? "paused" : "running");
        paused = change.pause;
        if (change.reset) ++resets;
        if (change.rewind_clock) {
          iterations = 0;
          rewound = true;
        }
        if (change.reset_models) {
          std::set<uint32_t> before;
          for (const auto& model : scene.current().models) before.insert(model.id);
          for (auto& ids : scene.reset()) {
            actions.log.push_back("reset removed ids " + idList(ids));
            joints.onRemoved(ids, actions);
            systems.onRemoved(ids);
            announcements.push_back({std::move(ids), {}});
          }
          // The models removed since load are back: added, as far as the
          // scene's topics tell.
          Announcement back;
          for (const auto& model : scene.current().models) {
            if (before.count(model.id) == 0) back.added.push_back(model);
          }
          if (!back.added.empty()) announcements.push_back(std::move(back));
          joints.recreate(actions);
          joints_loaded = std::chrono::steady_clock::now() + options.reset_load;
          scene_changed = true;
        }
        if (change.reset) {
          actions.log.push_back(std::string("reset: ") + (change.rewind_clock ? "clock" : "") +
                                (change.rewind_clock && change.reset_models ? ", " : "") +
                                (change.reset_models ? "models and joints" : "") +
                                (change.rewind_clock || change.reset_models ? "" : "nothing"));
        }
        break;
      case Change::Kind::kRemove: {
        std::vector<uint32_t> ids = scene.remove(change.name);
        actions.log.push_back("removed '" + change.name + "' (ids " + idList(ids) + ")");
        joints.onRemoved(ids, actions);
        systems.onRemoved(ids);
        announcements.push_back({std::move(ids), {}});
        scene_changed = true;
        break;
      }
      case Change::Kind::kCreate:
        actions.log.push_back("spawned '" + change.model.name + "' (ids " +
                              idList(entityIds(change.model)) + ")");
        announcements.push_back({{}, {change.model}});
        scene.add(std::move(change.model));
        scene_changed = true;
        break;
      case Change::Kind::kSetPose: {
        const Model* model = change.id != 0 ? scene.byId(change.id) : scene.topLevel(change.name);
        if (!model) {
          actions.log.push_back("set_pose: '" + change.name + "' id " + std::to_string(change.id) +
                                " went before its pose was set");
          break;
        }
        scene.setPose(model->id, change.pose);
        moved = true;
        break;
      }
    }
  }
  // Welded children follow their holders.
  if (moved) joints.carryWelded();
  if (scene_changed) rebuildSceneMessage();
  return rewound;
}

void World::Impl::announce(const std::vector<Announcement>& announcements) {
  std::shared_ptr<SceneTopic> topic;
  {
    std::lock_guard<std::mutex> lock(scene_topic_mutex);
    topic = scene_topic;
  }
  for (const auto& announcement : announcements) {
    if (!announcement.removed.empty() && deletion) {
      gz::msgs::UInt32_V message;
      for (uint32_t id : announcement.removed) message.add_data(id);
      deletion.Publish(message);
    }
    if (!announcement.added.empty() && topic && options.scene_topics == SceneTopicsMode::kPublish) {
      gz::msgs::Scene message;
      message.set_name(world);
      for (const auto& model : announcement.added) fill(*message.add_model(), model);
      topic->publisher.Publish(message);
    }
  }
}

void World::Impl::rebuildSceneMessage() {
  scene_msg.Clear();
  scene_msg.set_name(world);
  for (const auto& model : scene.current().models) fill(*scene_msg.add_model(), model);
}

}  // namespace world_standin

#include "world_standin/world.hpp"

#include <gz/msgs/uint32_v.pb.h>

#include <stdexcept>

#include "sdf_model.hpp"
#include "world_impl.hpp"

namespace world_standin {
namespace {

const char* const kJointPlugin = "gz::sim::systems::DetachableJoint";
const char* const kJointFilename = "gz-sim-detachable-joint-system";

Reply refused(std::string error) {
  Reply reply;
  reply.error = std::move(error);
  return reply;
}

}  // namespace

World::Impl::Impl(Scene s, WorldOptions o)
    : options(std::move(o)),
      world(s.world),
      scene(std::move(s)),
      joints(scene),
      changes(scene),
      scene_mode(options.scene_mode),
      system_add_mode(options.system_add_mode),
      joint_mode(options.joint_mode),
      reset_mode(options.reset_mode),
      joint_transport(
          [this](size_t joint, int generation, JointTransport::Command command) {
            onJointCommand(joint, generation, command);
          },
          [this](const std::string& line) { log(line); }),
      flooder([this](const std::string& line) { log(line); }) {
  rebuildSceneMessage();
}

void World::Impl::log(const std::string& line) {
  if (!options.log) return;
  std::string escaped;
  for (char c : line) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped += c;
    }
  }
  std::lock_guard<std::mutex> lock(log_mutex);
  options.log(escaped);
}

SceneMode World::Impl::sceneModeAfterDelay() {
  SceneMode mode;
  {
    std::lock_guard<std::mutex> lock(mutex);
    mode = scene_mode;
  }
  if (mode.kind == SceneMode::Kind::kDelay) {
    // Blocks the transport's reception thread, as a slow simulator would.
    pause(mode.delay_ms);
  }
  return mode;
}

bool World::Impl::onScene(const gz::msgs::Empty&, gz::msgs::Scene& reply) {
  CallbackGuard guard(active_callbacks);
  const SceneMode mode = sceneModeAfterDelay();
  if (mode.kind == SceneMode::Kind::kFail) {
    log("scene/info: answered with result false");
    return false;
  }
  if (mode.kind == SceneMode::Kind::kEmpty) {
    reply.set_name(world);
    log("scene/info: answered with no models");
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    reply = scene_msg;
  }
  log("scene/info: answered " + std::to_string(reply.model_size()) + " models" +
      (mode.kind == SceneMode::Kind::kDelay ? " after " + std::to_string(mode.delay_ms) + " ms"
                                            : ""));
  return true;
}

bool World::Impl::onSystemAdd(const gz::msgs::EntityPlugin_V& request, gz::msgs::Boolean& reply) {
  CallbackGuard guard(active_callbacks);
  SystemAddMode mode;
  {
    std::lock_guard<std::mutex> lock(mutex);
    mode = system_add_mode;
    const bool accepted = mode.kind != SystemAddMode::Kind::kFail;
    for (const auto& plugin : request.plugins()) {
      requests.push_back({request.entity().id(),
                          gz::msgs::Entity_Type_Name(request.entity().type()), plugin.name(),
                          plugin.filename(), plugin.innerxml(), accepted});
      if (!accepted) continue;
      // The system is loaded at the next step, whatever the entity is.
      systems.queue(request.entity().id(), plugin.name(), plugin.filename(), plugin.innerxml());
      if (plugin.name() == kJointPlugin && plugin.filename() == kJointFilename) {
        joints.queue(request.entity().id(), plugin.innerxml(), joint_mode);
      }
    }
  }
  if (mode.kind == SystemAddMode::Kind::kDelay) {
    // Blocks the transport's reception thread; the joint is queued already.
    pause(mode.delay_ms);
  }
  const bool accepted = mode.kind != SystemAddMode::Kind::kFail;
  reply.set_data(accepted);
  std::string names;
  for (const auto& plugin : request.plugins()) names += " " + plugin.name();
  log("system/add: entity " + std::to_string(request.entity().id()) + names + " -> " +
      (accepted ? "true" : "false"));
  return true;
}

bool World::Impl::onControl(const gz::msgs::StringMsg& request, gz::msgs::StringMsg& reply) {
  CallbackGuard guard(active_callbacks);
  Reply answer;
  try {
    answer = command(decodeCommand(request.data()));
  } catch (const std::exception& e) {
    answer.error = e.what();
  }
  reply.set_data(encode(answer));
  return true;
}

Reply World::Impl::command(const Command& command) {
  Reply reply;
  reply.ok = true;
  // Inspections are not logged, so that polling does not flood the output.
  if (command.name == "inspect") {
    reply.snapshot = snapshot();
    return reply;
  }
  if (command.name == "world_pose") {
    std::lock_guard<std::mutex> lock(mutex);
    const Model* model = scene.byName(command.model);
    if (!model) return refused("no model '" + command.model + "'");
    reply.pose = scene.worldPose(model->id);
    return reply;
  }
  log("control: " + command.name + (command.mode.empty() ? "" : " " + command.mode) +
      (command.topic.empty() ? "" : " " + command.topic));
  if (command.name == "scene_mode" || command.name == "system_add_mode") {
    const bool scene_command = command.name == "scene_mode";
    const auto scene = parseSceneMode(command.mode);
    const auto system_add = parseSystemAddMode(command.mode);
    if (scene_command ? !scene : !system_add) return refused("unknown mode '" + command.mode + "'");
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (scene_command) {
        scene_mode = *scene;
      } else {
        system_add_mode = *system_add;
      }
    }
    applyServiceModes();
  } else if (command.name == "joint_mode") {
    const auto mode = parseJointMode(command.mode);
    if (!mode) return refused("unknown mode '" + command.mode + "'");
    std::lock_guard<std::mutex> lock(mutex);
    joint_mode = *mode;
  } else if (command.name == "reset_mode") {
    const auto mode = parseResetMode(command.mode);
    if (!mode) return refused("unknown mode '" + command.mode + "'");
    std::lock_guard<std::mutex> lock(mutex);
    reset_mode = *mode;
  } else if (command.name == "model_sdf") {
    // The loaded scene never changes: no lock needed.
    for (const auto& model : scene.loaded().models) {
      if (model.name == command.model) reply.text = sdfTextOf(model);
    }
    if (reply.text.empty()) return refused("no model '" + command.model + "' at load");
  } else if (command.name == "flood") {
    if (command.count < 0) return refused("count must not be negative");
    flooder.push(command.topic, command.text, command.count);
  } else if (command.name == "stop") {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop_requested = true;
    }
    changed.notify_all();
  } else {
    return refused("unknown command '" + command.name + "'");
  }
  return reply;
}

void World::Impl::onJointCommand(size_t joint, int generation, JointTransport::Command command) {
  CallbackGuard guard(active_callbacks);
  // Recorded only; the step thread acts on it, as the real system does.
  std::lock_guard<std::mutex> lock(mutex);
  if (command == JointTransport::Command::kDetach) {
    joints.onDetach(joint, generation);
  } else {
    joints.onAttach(joint, generation);
  }
}

// Runs at start, before the control service exists, and then only inside
// control requests, which the transport serves one at a time. It takes no lock
// of its own around the transport calls: the transport may hold its own lock
// while it serves a control request, and the two must not be taken in both
// orders.
void World::Impl::applyServiceModes() {
  bool scene_wanted = false;
  bool state_wanted = false;
  bool system_add_wanted = false;
  bool topic_wanted = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    scene_wanted = scene_mode.kind != SceneMode::Kind::kSilent;
    state_wanted = scene_wanted &&
                   options.state_record.value_or(StateRecordMode::kGz) != StateRecordMode::kNone;
    topic_wanted = scene_mode.kind == SceneMode::Kind::kAnswer &&
                   options.scene_topics != SceneTopicsMode::kSilent;
    system_add_wanted = system_add_mode.kind != SystemAddMode::Kind::kSilent;
  }
  const std::string scene_service = sceneInfoService(world);
  if (scene_wanted && !scene_advertised) {
    if (!service_node.Advertise(scene_service, &Impl::onScene, this)) {
      throw std::runtime_error("cannot advertise " + scene_service);
    }
  } else if (!scene_wanted && scene_advertised) {
    service_node.UnadvertiseSrv(scene_service);
  }
  scene_advertised = scene_wanted;
  const std::string state_service = stateService(world);
  if (state_wanted && !state_advertised) {
    if (!service_node.Advertise(state_service, &Impl::onState, this)) {
      throw std::runtime_error("cannot advertise " + state_service);
    }
  } else if (!state_wanted && state_advertised) {
    service_node.UnadvertiseSrv(state_service);
  }
  state_advertised = state_wanted;
  std::shared_ptr<SceneTopic> topic;
  {
    std::lock_guard<std::mutex> lock(scene_topic_mutex);
    topic = scene_topic;
  }
  if (topic_wanted && !topic) {
    topic = std::make_shared<SceneTopic>();
    topic->publisher = topic->node.Advertise<gz::msgs::Scene>(scene_service);
    if (!topic->publisher) throw std::runtime_error("cannot advertise the topic " + scene_service);
  } else if (!topic_wanted) {
    topic.reset();
  }
  {
    std::lock_guard<std::mutex> lock(scene_topic_mutex);
    scene_topic = topic;
  }
  const std::string system_add_service = systemAddService(world);
  if (system_add_wanted && !system_add_advertised) {
    if (!service_node.Advertise(system_add_service, &Impl::onSystemAdd, this)) {
      throw std::runtime_error("cannot advertise " + system_add_service);
    }
  } else if (!system_add_wanted && system_add_advertised) {
    service_node.UnadvertiseSrv(system_add_service);
  }
  system_add_advertised = system_add_wanted;
}

void World::Impl::pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !running; });
}

// A paused world still carries out world requests and configures the joints
// loaded into it, but takes no step: its clock stands still and its joints
// act on their commands once it runs again.
void World::Impl::stepOnce() {
  JointTable::Actions actions;
  std::vector<Announcement> announcements;
  bool rewound = false;
  bool now_paused = false;
  uint64_t now_iterations = 0;
  // Paused or not, as the simulator's systems run paused too.
  const bool poses_due = poses && poses->due();
  gz::msgs::Pose_V pose_message;
  {
    std::lock_guard<std::mutex> lock(mutex);
    rewound = applyChanges(actions, announcements);
    announcing = !announcements.empty();
    systems.load(scene);
    joints.step(actions, !paused && std::chrono::steady_clock::now() >= joints_loaded);
    if (!paused) {
      ++steps;
      ++iterations;
    }
    now_paused = paused;
    now_iterations = iterations;
    takePoses(poses_due, pose_message);
  }
  carryOut(actions);
  announce(announcements);
  if (poses_due) poses->publish(pose_message);
  if (!announcements.empty()) {
    std::lock_guard<std::mutex> lock(mutex);
    announcing = false;
  }
  if (clock) clock->publish(now_iterations, now_paused, rewound);
}

void World::Impl::carryOut(const JointTable::Actions& actions) {
  for (size_t joint : actions.unwire) joint_transport.unwire(joint);
  for (const auto& wiring : actions.wire) joint_transport.wire(wiring);
  for (const auto& [joint, text] : actions.publish) joint_transport.publish(joint, text);
  for (const auto& line : actions.log) log(line);
}

void World::Impl::run() {
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / options.rate_hz));
  auto next = std::chrono::steady_clock::now();
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!running) return;
    }
    stepOnce();
    next += period;
    const auto now = std::chrono::steady_clock::now();
    // After a stall the loop resumes its rate instead of catching up in a burst.
    if (next < now) next = now;
    std::this_thread::sleep_until(next);
  }
}

Snapshot World::Impl::snapshot() const {
  Snapshot snap;
  snap.world = world;
  std::lock_guard<std::mutex> lock(mutex);
  snap.steps = steps;
  snap.iterations = iterations;
  snap.sim_time = static_cast<double>(simNanoseconds(iterations, options.rate_hz)) * 1e-9;
  snap.paused = paused;
  snap.reset_mode = reset_mode;
  snap.resets = resets;
  snap.pending_changes = changes.size() + (announcing ? 1 : 0);
  snap.joints.assign(joints.joints().begin(), joints.joints().end());
  snap.pending_joints = joints.pendingCount();
  snap.requests = requests;
  snap.welded = joints.welded();
  snap.scene_mode = scene_mode;
  snap.system_add_mode = system_add_mode;
  snap.joint_mode = joint_mode;
  return snap;
}

World::World(Scene scene, WorldOptions options)
    : impl_(std::make_unique<Impl>(std::move(scene), std::move(options))) {
  if (!(impl_->options.rate_hz > 0.0)) throw std::invalid_argument("step rate must be positive");
}

World::~World() {
  stop();
}

void World::start() {
  Impl& impl = *impl_;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    if (impl.running) return;
    impl.running = true;
  }
  // The world services are served once the first step has run.
  impl.stepOnce();
  impl.applyServiceModes();
  impl.advertiseLife();
  const std::string control = controlService(impl.world);
  if (!impl.service_node.Advertise(control, &Impl::onControl, &impl)) {
    throw std::runtime_error("cannot advertise " + control);
  }
  impl.step_thread = std::thread([&impl] { impl.run(); });
}

void World::stop() {
  Impl& impl = *impl_;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.running = false;
  }
  impl.changed.notify_all();
  if (impl.step_thread.joinable()) impl.step_thread.join();
  impl.flooder.stop();
  for (const auto& service : impl.service_node.AdvertisedServices()) {
    impl.service_node.UnadvertiseSrv(service);
  }
  impl.joint_transport.clear();
  while (impl.active_callbacks > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool World::waitStopRequested(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [this] { return impl_->stop_requested; });
}

Snapshot World::snapshot() const {
  return impl_->snapshot();
}

const Scene& World::scene() const {
  return impl_->scene.loaded();
}

}  // namespace world_standin

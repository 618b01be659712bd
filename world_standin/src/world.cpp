#include "world_standin/world.hpp"

#include <gz/msgs/boolean.pb.h>
#include <gz/msgs/empty.pb.h>
#include <gz/msgs/entity_plugin_v.pb.h>
#include <gz/msgs/scene.pb.h>
#include <gz/msgs/stringmsg.pb.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gz/transport/Node.hh>

#include "flooder.hpp"
#include "joint_table.hpp"
#include "joint_transport.hpp"
#include "protocol.hpp"

namespace world_standin {
namespace {

const char* const kJointPlugin = "gz::sim::systems::DetachableJoint";
const char* const kJointFilename = "gz-sim-detachable-joint-system";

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

// Counts the transport callbacks running in a World, so that stop() can wait
// for them: the transport does not wait for a running callback when a
// subscription or service goes away.
class CallbackGuard {
public:
  explicit CallbackGuard(std::atomic<int>& active) : active_(active) { ++active_; }
  ~CallbackGuard() { --active_; }
  CallbackGuard(const CallbackGuard&) = delete;
  CallbackGuard& operator=(const CallbackGuard&) = delete;

private:
  std::atomic<int>& active_;
};

}  // namespace

struct World::Impl {
  Impl(Scene s, WorldOptions o)
      : scene(std::move(s)),
        options(std::move(o)),
        joints(scene),
        scene_mode(options.scene_mode),
        system_add_mode(options.system_add_mode),
        joint_mode(options.joint_mode),
        joint_transport([this](size_t joint,
                               JointTransport::Command command) { onJointCommand(joint, command); },
                        [this](const std::string& line) { log(line); }),
        flooder([this](const std::string& line) { log(line); }) {
    scene_msg.set_name(scene.world);
    for (const auto& model : scene.models) fill(*scene_msg.add_model(), model);
  }

  // Line breaks inside a line (a mode text, say) are shown escaped.
  void log(const std::string& line) {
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

  bool onScene(const gz::msgs::Empty&, gz::msgs::Scene& reply);
  bool onSystemAdd(const gz::msgs::EntityPlugin_V& request, gz::msgs::Boolean& reply);
  bool onControl(const gz::msgs::StringMsg& request, gz::msgs::StringMsg& reply);
  void onJointCommand(size_t joint, JointTransport::Command command);
  Reply command(const Command& command);
  // Advertises or withdraws the world services as their modes say; "silent"
  // means not advertised, so a caller's request times out.
  void applyServiceModes();
  // Sleeps `ms`, or less when the world stops meanwhile.
  void pause(int ms);
  void stepOnce();
  void run();
  void carryOut(const JointTable::Actions& actions);
  Snapshot snapshot() const;

  const Scene scene;
  const WorldOptions options;
  gz::msgs::Scene scene_msg;

  mutable std::mutex mutex;  // guards the members up to the transport ones
  JointTable joints;
  std::vector<SystemRequest> requests;
  SceneMode scene_mode;
  SystemAddMode system_add_mode;
  JointMode joint_mode;
  uint64_t steps = 0;
  bool running = false;
  bool stop_requested = false;
  std::condition_variable changed;  // running or stop_requested changed

  // Transport. No lock of ours is held while calling into it: a caller in the
  // same process is served on its own thread under the library's lock.
  std::mutex log_mutex;
  std::atomic<int> active_callbacks{0};
  gz::transport::Node service_node;
  bool scene_advertised = false;
  bool system_add_advertised = false;
  JointTransport joint_transport;  // step thread only, then stop()
  Flooder flooder;
  std::thread step_thread;
};

bool World::Impl::onScene(const gz::msgs::Empty&, gz::msgs::Scene& reply) {
  CallbackGuard guard(active_callbacks);
  SceneMode mode;
  {
    std::lock_guard<std::mutex> lock(mutex);
    mode = scene_mode;
  }
  if (mode.kind == SceneMode::Kind::kDelay) {
    // Blocks the transport's reception thread, as a slow simulator would.
    pause(mode.delay_ms);
  }
  if (mode.kind == SceneMode::Kind::kFail) {
    log("scene/info: answered with result false");
    return false;
  }
  if (mode.kind == SceneMode::Kind::kEmpty) {
    reply.set_name(scene.world);
    log("scene/info: answered with no models");
    return true;
  }
  reply = scene_msg;
  log("scene/info: answered " + std::to_string(scene_msg.model_size()) + " models" +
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
      // The system is loaded at the next step, whatever the entity is.
      if (accepted && plugin.name() == kJointPlugin && plugin.filename() == kJointFilename) {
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
  if (command.name == "inspect") {
    reply.snapshot = snapshot();
    return reply;
  }
  log("control: " + command.name + (command.mode.empty() ? "" : " " + command.mode) +
      (command.topic.empty() ? "" : " " + command.topic));
  if (command.name == "scene_mode" || command.name == "system_add_mode") {
    const bool scene_command = command.name == "scene_mode";
    const auto scene = parseSceneMode(command.mode);
    const auto system_add = parseSystemAddMode(command.mode);
    if (scene_command ? !scene : !system_add)
      return {false, "unknown mode '" + command.mode + "'", {}};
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
    if (!mode) return {false, "unknown mode '" + command.mode + "'", {}};
    std::lock_guard<std::mutex> lock(mutex);
    joint_mode = *mode;
  } else if (command.name == "flood") {
    if (command.count < 0) return {false, "count must not be negative", {}};
    flooder.push(command.topic, command.text, command.count);
  } else if (command.name == "stop") {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop_requested = true;
    }
    changed.notify_all();
  } else {
    return {false, "unknown command '" + command.name + "'", {}};
  }
  return reply;
}

void World::Impl::onJointCommand(size_t joint, JointTransport::Command command) {
  CallbackGuard guard(active_callbacks);
  // Recorded only; the step thread acts on it, as the real system does.
  std::lock_guard<std::mutex> lock(mutex);
  if (command == JointTransport::Command::kDetach) {
    joints.onDetach(joint);
  } else {
    joints.onAttach(joint);
  }
}

// Runs at start, before the control service exists, and then only inside
// control requests, which the transport serves one at a time. It takes no lock
// of its own around the transport calls: the transport may hold its own lock
// while it serves a control request, and the two must not be taken in both
// orders.
void World::Impl::applyServiceModes() {
  bool scene_wanted = false;
  bool system_add_wanted = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    scene_wanted = scene_mode.kind != SceneMode::Kind::kSilent;
    system_add_wanted = system_add_mode.kind != SystemAddMode::Kind::kSilent;
  }
  const std::string scene_service = sceneInfoService(scene.world);
  if (scene_wanted && !scene_advertised) {
    if (!service_node.Advertise(scene_service, &Impl::onScene, this)) {
      throw std::runtime_error("cannot advertise " + scene_service);
    }
  } else if (!scene_wanted && scene_advertised) {
    service_node.UnadvertiseSrv(scene_service);
  }
  scene_advertised = scene_wanted;
  const std::string system_add_service = systemAddService(scene.world);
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

void World::Impl::stepOnce() {
  JointTable::Actions actions;
  {
    std::lock_guard<std::mutex> lock(mutex);
    joints.step(actions);
    ++steps;
  }
  carryOut(actions);
}

void World::Impl::carryOut(const JointTable::Actions& actions) {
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
  snap.world = scene.world;
  std::lock_guard<std::mutex> lock(mutex);
  snap.steps = steps;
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
  const std::string control = controlService(impl.scene.world);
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
  return impl_->scene;
}

}  // namespace world_standin

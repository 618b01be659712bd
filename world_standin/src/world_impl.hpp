// The inside of a World, shared by the files that serve its parts: world.cpp
// (stepping, scene/info, system/add, the stand-in's control),
// world_life.cpp (world control, remove, create, set_pose and their changes)
// and world_record.cpp (the state record and the poses).
#pragma once

#include <gz/msgs/boolean.pb.h>
#include <gz/msgs/empty.pb.h>
#include <gz/msgs/entity.pb.h>
#include <gz/msgs/entity_factory.pb.h>
#include <gz/msgs/entity_plugin_v.pb.h>
#include <gz/msgs/pose.pb.h>
#include <gz/msgs/pose_v.pb.h>
#include <gz/msgs/scene.pb.h>
#include <gz/msgs/serialized_map.pb.h>
#include <gz/msgs/stringmsg.pb.h>
#include <gz/msgs/world_control.pb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gz/transport/Node.hh>

#include "change_queue.hpp"
#include "clock_publisher.hpp"
#include "flooder.hpp"
#include "joint_table.hpp"
#include "joint_transport.hpp"
#include "live_scene.hpp"
#include "pose_publisher.hpp"
#include "protocol.hpp"
#include "system_record.hpp"
#include "world_standin/world.hpp"

namespace world_standin {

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

// One change of the scene as the world announces it: the ids it removed, or
// the models it added.
struct Announcement {
  std::vector<uint32_t> removed;
  std::vector<Model> added;
};

// The scene/info topic's publisher, on a node of its own: announced while
// scene/info answers, so that a world whose scene service fails announces
// nothing either.
struct SceneTopic {
  gz::transport::Node node;
  gz::transport::Node::Publisher publisher;
};

struct World::Impl {
  Impl(Scene s, WorldOptions o);

  // Line breaks inside a line (a mode text, say) are shown escaped.
  void log(const std::string& line);

  // The scene mode scene/info and state answer in, once its delay (if any)
  // has passed: both are served by one system in the simulator.
  SceneMode sceneModeAfterDelay();
  bool onScene(const gz::msgs::Empty&, gz::msgs::Scene& reply);
  bool onState(const gz::msgs::Empty&, gz::msgs::SerializedStepMap& reply);
  bool onSystemAdd(const gz::msgs::EntityPlugin_V& request, gz::msgs::Boolean& reply);
  bool onControl(const gz::msgs::StringMsg& request, gz::msgs::StringMsg& reply);
  bool onWorldControl(const gz::msgs::WorldControl& request, gz::msgs::Boolean& reply);
  bool onRemove(const gz::msgs::Entity& request, gz::msgs::Boolean& reply);
  bool onCreate(const gz::msgs::EntityFactory& request, gz::msgs::Boolean& reply);
  bool onSetPose(const gz::msgs::Pose& request, gz::msgs::Boolean& reply);
  void onJointCommand(size_t joint, int generation, JointTransport::Command command);
  Reply command(const Command& command);
  // Advertises or withdraws the world services as their modes say; "silent"
  // means not advertised, so a caller's request times out.
  void applyServiceModes();
  // Advertises the services and topics of a world's life: world control,
  // remove, create, set_pose, scene/deletion, clock, stats and pose/info.
  void advertiseLife();
  // Sleeps `ms`, or less when the world stops meanwhile.
  void pause(int ms);
  void stepOnce();
  // Under the lock: carries out the queued world changes. Returns whether the
  // clock was rewound.
  bool applyChanges(JointTable::Actions& actions, std::vector<Announcement>& announcements);
  // Publishes what the scene topics carry, in the order of the changes.
  void announce(const std::vector<Announcement>& announcements);
  // Under the lock, when `due`: the poses as pose/info carries them now.
  void takePoses(bool due, gz::msgs::Pose_V& message) const;
  void rebuildSceneMessage();
  void run();
  void carryOut(const JointTable::Actions& actions);
  Snapshot snapshot() const;

  const WorldOptions options;
  const std::string world;

  mutable std::mutex mutex;   // guards the members up to the transport ones
  LiveScene scene;            // its loaded() side never changes and is read without the lock
  gz::msgs::Scene scene_msg;  // the current scene, as scene/info answers
  JointTable joints;
  SystemRecord systems;
  ChangeQueue changes;
  std::vector<SystemRequest> requests;
  SceneMode scene_mode;
  SystemAddMode system_add_mode;
  JointMode joint_mode;
  ResetMode reset_mode;
  uint64_t steps = 0;
  uint64_t iterations = 0;  // since load or the last clock reset
  uint64_t resets = 0;
  bool paused = false;
  // Joints made anew by a reset act from then on.
  std::chrono::steady_clock::time_point joints_loaded;
  bool running = false;
  bool stop_requested = false;
  // Changes carried out whose announcements are not out yet count as pending.
  bool announcing = false;
  std::condition_variable changed;  // running or stop_requested changed

  // Transport. No lock of ours is held while calling into it: a caller in the
  // same process is served on its own thread under the library's lock.
  std::mutex log_mutex;
  std::atomic<int> active_callbacks{0};
  gz::transport::Node service_node;
  bool scene_advertised = false;
  bool state_advertised = false;
  bool system_add_advertised = false;
  gz::transport::Node::Publisher deletion;  // step thread only
  // Copied under its lock and published without it: it is replaced inside
  // control requests, while the transport may hold its own lock.
  std::mutex scene_topic_mutex;
  std::shared_ptr<SceneTopic> scene_topic;
  std::unique_ptr<ClockPublisher> clock;  // step thread only
  std::unique_ptr<PosePublisher> poses;   // step thread only; none when silent
  JointTransport joint_transport;         // step thread only, then stop()
  Flooder flooder;
  std::thread step_thread;
};

}  // namespace world_standin

#include "world_standin/client.hpp"

#include <gz/msgs/boolean.pb.h>
#include <gz/msgs/entity.pb.h>
#include <gz/msgs/entity_factory.pb.h>
#include <gz/msgs/stringmsg.pb.h>
#include <gz/msgs/world_control.pb.h>

#include <algorithm>
#include <optional>
#include <thread>

#include <gz/transport/Node.hh>

#include "pose_message.hpp"
#include "protocol.hpp"
#include "world_standin/services.hpp"

namespace world_standin {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

struct Client::Impl {
  std::string world;
  std::string service;
  std::chrono::milliseconds timeout;
  gz::transport::Node node;

  // The world's reply, or nothing when it did not answer within `wait`.
  std::optional<Reply> call(const Command& command, std::chrono::milliseconds wait) {
    gz::msgs::StringMsg request;
    request.set_data(encode(command));
    gz::msgs::StringMsg response;
    bool result = false;
    if (!node.Request(service, request, static_cast<unsigned int>(wait.count()), response,
                      result) ||
        !result) {
      return std::nullopt;
    }
    return decodeReply(response.data());
  }

  Reply mustCall(const Command& command) {
    const auto reply = call(command, timeout);
    if (!reply) {
      throw ClientError("world '" + world + "' did not answer " + command.name + " on " + service);
    }
    if (!reply->ok) throw ClientError(command.name + " refused: " + reply->error);
    return *reply;
  }

  // Calls one of the world's own services, then waits until the world has
  // carried the request out: it queues a request before answering it.
  template <typename Request>
  void change(const std::string& what, const std::string& name, const Request& request) {
    const std::string service = "/world/" + world + "/" + name;
    gz::msgs::Boolean response;
    bool result = false;
    if (!node.Request(service, request, static_cast<unsigned int>(timeout.count()), response,
                      result) ||
        !result) {
      throw ClientError("world '" + world + "' did not answer " + what + " on " + service);
    }
    if (!response.data()) throw ClientError(what + " refused by world '" + world + "'");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (mustCall({"inspect", "", "", "", 0, ""}).snapshot->pending_changes != 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        throw ClientError("world '" + world + "' did not carry out " + what + " in time");
      }
      std::this_thread::sleep_for(kPoll);
    }
  }
};

Client::Client(std::string world, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()) {
  impl_->service = controlService(world);
  impl_->world = std::move(world);
  impl_->timeout = timeout;
}

Client::~Client() = default;

bool Client::waitReady(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Command inspect{"inspect", "", "", "", 0, ""};
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Short tries: the first one also waits for discovery.
    if (impl_->call(inspect, std::min(left, std::chrono::milliseconds(1000)))) return true;
    std::this_thread::sleep_for(kPoll);
  }
}

Snapshot Client::inspect() {
  return *impl_->mustCall({"inspect", "", "", "", 0, ""}).snapshot;
}

std::vector<JointInfo> Client::joints() {
  // A load answered true is made at the world's next step, which can come
  // after its answer has reached the caller on a busy machine.
  Snapshot snapshot;
  waitUntil(
      [&snapshot](const Snapshot& s) {
        snapshot = s;
        return s.pending_joints == 0;
      },
      impl_->timeout);
  return snapshot.joints;
}

std::vector<SystemRequest> Client::requests() {
  return inspect().requests;
}

std::vector<std::string> Client::welded() {
  return inspect().welded;
}

Pose Client::worldPose(const std::string& model) {
  const Reply reply = impl_->mustCall({"world_pose", "", "", "", 0, model});
  if (!reply.pose) throw ClientError("world '" + impl_->world + "' sent no pose");
  return *reply.pose;
}

bool Client::waitUntil(const std::function<bool(const Snapshot&)>& done,
                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (done(inspect())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

void Client::setSceneMode(const SceneMode& mode) {
  impl_->mustCall({"scene_mode", toString(mode), "", "", 0, ""});
}

void Client::setSystemAddMode(const SystemAddMode& mode) {
  impl_->mustCall({"system_add_mode", toString(mode), "", "", 0, ""});
}

void Client::setJointMode(const JointMode& mode) {
  impl_->mustCall({"joint_mode", toString(mode), "", "", 0, ""});
}

void Client::setResetMode(ResetMode mode) {
  impl_->mustCall({"reset_mode", toString(mode), "", "", 0, ""});
}

void Client::resetWorld() {
  gz::msgs::WorldControl request;
  request.mutable_reset()->set_all(true);
  // Every control request sets the pause state.
  request.set_pause(inspect().paused);
  impl_->change("reset", "control", request);
}

void Client::pauseWorld(bool paused) {
  gz::msgs::WorldControl request;
  request.set_pause(paused);
  impl_->change(paused ? "pause" : "run", "control", request);
}

void Client::removeModel(const std::string& name) {
  gz::msgs::Entity request;
  request.set_name(name);
  request.set_type(gz::msgs::Entity::MODEL);
  impl_->change("remove '" + name + "'", "remove", request);
}

void Client::spawnModel(const std::string& sdf, const std::string& name) {
  gz::msgs::EntityFactory request;
  request.set_sdf(sdf);
  request.set_name(name);
  impl_->change("spawn" + (name.empty() ? std::string() : " '" + name + "'"), "create", request);
}

void Client::respawnModel(const std::string& name) {
  Command command{"model_sdf", "", "", "", 0, name};
  spawnModel(impl_->mustCall(command).text, name);
}

void Client::setModelPose(const std::string& name, const Pose& pose) {
  gz::msgs::Pose request;
  request.set_name(name);
  setPoseMessage(request, pose);
  impl_->change("set pose of '" + name + "'", "set_pose", request);
}

void Client::flood(const std::string& topic, const std::string& text, int count) {
  impl_->mustCall({"flood", "", topic, text, count, ""});
}

void Client::stop() {
  impl_->call({"stop", "", "", "", 0, ""}, impl_->timeout);
}

}  // namespace world_standin

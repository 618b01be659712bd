/*
 * Gives tests a client's view of a running world over gz-transport. Requests block until the reply
 * comes or the timeout ends and return an Answer. Subscriptions work the other way round:
 * transport callbacks put each message into a queue, and the test takes it out later in arrival
 * order, waiting if the queue is empty. A test therefore has to subscribe before it triggers what
 * it wants to see, as earlier messages are not recorded.
 */
#include "probe.hpp"

#include <gz/msgs/boolean.pb.h>
#include <gz/msgs/clock.pb.h>
#include <gz/msgs/empty.pb.h>
#include <gz/msgs/entity_plugin_v.pb.h>
#include <gz/msgs/stringmsg.pb.h>
#include <gz/msgs/uint32_v.pb.h>
#include <sim_scene_gz/topic_publishers.hpp>

#include "scene_walk.hpp"

#include <thread>

#include "world_standin/services.hpp"

namespace world_standin::test {

// The three topics share one base: "/j1" gives "/j1/attach", "/j1/detach" and "/j1/state".
std::string jointXml(const std::string& parent_link, const std::string& child_model,
                     const std::string& child_link, const std::string& topic_base) {
  return "<parent_link>" + parent_link + "</parent_link><child_model>" + child_model +
         "</child_model><child_link>" + child_link + "</child_link><attach_topic>" + topic_base +
         "/attach</attach_topic><detach_topic>" + topic_base +
         "/detach</detach_topic><output_topic>" + topic_base + "/state</output_topic>";
}

// Two outcomes are kept apart: a service that replies with failure gives answered true and result
// false, while one that stays silent gives answered false once the timeout is over.
Answer Probe::scene(gz::msgs::Scene& reply, unsigned timeout_ms) {
  Answer answer;
  answer.answered =
      node_.Request(sceneInfoService(world_), gz::msgs::Empty(), timeout_ms, reply, answer.result);
  return answer;
}

Answer Probe::state(gz::msgs::SerializedStepMap& reply, unsigned timeout_ms) {
  Answer answer;
  answer.answered =
      node_.Request(stateService(world_), gz::msgs::Empty(), timeout_ms, reply, answer.result);
  return answer;
}

Answer Probe::addSystem(uint64_t entity, const std::string& innerxml, unsigned timeout_ms,
                        const std::string& name, const std::string& filename) {
  gz::msgs::EntityPlugin_V request;
  request.mutable_entity()->set_id(entity);
  request.mutable_entity()->set_type(gz::msgs::Entity::MODEL);
  auto* plugin = request.add_plugins();
  plugin->set_name(name);
  plugin->set_filename(filename);
  plugin->set_innerxml(innerxml);
  gz::msgs::Boolean reply;
  Answer answer;
  answer.answered =
      node_.Request(systemAddService(world_), request, timeout_ms, reply, answer.result);
  // Without an answer the reply is still a default message, so this reads false.
  answer.data = reply.data();
  return answer;
}

void Probe::watchWorld() {
  const std::string base = "/world/" + world_;
  std::function<void(const gz::msgs::Clock&)> on_clock = [this](const gz::msgs::Clock& message) {
    // Joins the two parts into seconds: sec 2 and nsec 500000000 give 2.5.
    clock.push(static_cast<double>(message.sim().sec()) + message.sim().nsec() * 1e-9);
  };
  std::function<void(const gz::msgs::WorldStatistics&)> on_stats =
      [this](const gz::msgs::WorldStatistics& message) { stats.push(message); };
  std::function<void(const gz::msgs::UInt32_V&)> on_deletion =
      [this](const gz::msgs::UInt32_V& message) {
        deletions.push({message.data().begin(), message.data().end()});
      };
  node_.Subscribe(base + "/clock", on_clock);
  node_.Subscribe(base + "/stats", on_stats);
  std::function<void(const gz::msgs::Scene&)> on_addition = [this](const gz::msgs::Scene& message) {
    std::vector<std::string> names;
    for (const auto& model : message.model()) names.push_back(shapeOf(model, true));
    // One entry per message, however many models it names, so a test can tell one announcement of
    // two models from two announcements.
    additions.push(std::move(names));
  };
  node_.Subscribe(base + "/scene/deletion", on_deletion);
  node_.Subscribe(base + "/scene/info", on_addition);
}

void Probe::watchPoses() {
  std::function<void(const gz::msgs::Pose_V&)> on_poses = [this](const gz::msgs::Pose_V& message) {
    poses.push(message);
  };
  node_.Subscribe(poseInfoTopic(world_), on_poses);
}

void Probe::watch(const std::string& topic) {
  // The topic is captured by value because the callback runs long after the caller's string may be
  // gone.
  std::function<void(const gz::msgs::StringMsg&)> callback =
      [this, topic](const gz::msgs::StringMsg& message) {
        // Notified under the lock: the probe may be destroyed as soon as a
        // waiter has seen the text.
        std::lock_guard<std::mutex> lock(mutex_);
        texts_[topic].push_back(message.data());
        arrived_.notify_all();
      };
  node_.Subscribe(topic, callback);
}

std::optional<std::string> Probe::next(const std::string& topic,
                                       std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // One condition variable serves all topics, so a waiter woken by another topic's text checks its
  // own queue and waits on. Asking for a topic that was never watched creates an empty queue and
  // ends in the timeout.
  if (!arrived_.wait_for(lock, timeout, [&] { return !texts_[topic].empty(); })) {
    return std::nullopt;
  }
  std::string text = texts_[topic].front();
  texts_[topic].pop_front();
  return text;
}

std::vector<gz::transport::MessagePublisher> Probe::publishers(const std::string& prefix) {
  std::vector<std::string> topics;
  node_.TopicList(topics);
  std::vector<gz::transport::MessagePublisher> found;
  for (const auto& topic : topics) {
    // Compares plain text, not path segments: the prefix "/world/a" also matches
    // "/world/ab/clock".
    if (topic.compare(0, prefix.size(), prefix) != 0) continue;
    std::vector<gz::transport::MessagePublisher> of_topic;
    sim_scene_gz::topicPublishers(node_, topic, of_topic);
    found.insert(found.end(), of_topic.begin(), of_topic.end());
  }
  return found;
}

bool Probe::publish(const std::string& topic, std::chrono::milliseconds wait) {
  // The publisher is kept for later calls on the same topic, so its connections last and need not
  // be discovered again.
  auto it = publishers_.find(topic);
  if (it == publishers_.end()) {
    it = publishers_.emplace(topic, node_.Advertise<gz::msgs::Empty>(topic)).first;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Subscribers are discovered in the background, and a message sent before one is connected would
  // be lost. With a wait of 0 the connection is checked once.
  while (!it->second.HasConnections()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // False can also come from here, when the publisher fails to send.
  return it->second.Publish(gz::msgs::Empty());
}

}  // namespace world_standin::test

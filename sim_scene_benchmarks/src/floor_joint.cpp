/*
 * Measures how long a joint in the world takes to answer one message, over transport alone.
 * Construction subscribes to the joint's reports, has the world load it, waits until both command
 * topics are connected, then tries a release and a weld. The timed calls publish and sleep on a
 * condition variable until onReport has stored the awaited text; the two sides share the last
 * report under mutex_. The joint is left welded, so releaseMs comes before reweldMs, as a weld is
 * ignored while the joint holds.
 */
#include "floor_joint.hpp"

#include <gz/msgs/empty.pb.h>

#include <stdexcept>
#include <thread>

#include "step_phase.hpp"
#include "world_calls.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;

constexpr auto kReportTimeout = 2s;

}  // namespace

const char* const kFloorTopicBase = "/sim_scene_bench/floor";

FloorJoint::FloorJoint(const std::string& world, const gz::msgs::Scene& scene,
                       const std::string& holder, const std::string& child)
    : output_topic_(std::string(kFloorTopicBase) + "/state") {
  const gz::msgs::Model& holder_model = modelNamed(scene, holder);
  const gz::msgs::Model& child_model = modelNamed(scene, child);
  // link(0) below is valid only for a model with at least one link.
  if (holder_model.link_size() == 0 || child_model.link_size() == 0) {
    throw std::runtime_error("the floor joint needs models with links");
  }
  JointFields joint;
  joint.parent_link = holder_model.link(0).name();
  joint.child_model = child;
  joint.child_link = child_model.link(0).name();
  joint.attach_topic = std::string(kFloorTopicBase) + "/attach";
  joint.detach_topic = std::string(kFloorTopicBase) + "/detach";
  joint.output_topic = output_topic_;

  // Subscribing before the world is asked to load the joint gives the subscription time to connect
  // before settle depends on it.
  if (!node_.Subscribe(output_topic_, &FloorJoint::onReport, this)) {
    throw std::runtime_error("cannot subscribe to " + output_topic_);
  }
  attach_ = node_.Advertise<gz::msgs::Empty>(joint.attach_topic);
  detach_ = node_.Advertise<gz::msgs::Empty>(joint.detach_topic);
  requestSystemAdd(node_, world, jointRequest(holder_model.id(), joint));
  awaitConnections();
  settle();
}

FloorJoint::~FloorJoint() {
  node_.Unsubscribe(output_topic_);
}

double FloorJoint::releaseMs() {
  return timedReport(detach_, "detached");
}

double FloorJoint::reweldMs() {
  return timedReport(attach_, "attached");
}

void FloorJoint::reconnect() {
  awaitConnections();
  settle();
}

double FloorJoint::timedReport(gz::transport::Node::Publisher& publisher, const std::string& text) {
  pauseAtRandomStepPhase();
  // The clock starts after the pause, which therefore stays out of the figure.
  const auto start = std::chrono::steady_clock::now();
  if (!publishAndAwait(publisher, text, kReportTimeout)) {
    throw std::runtime_error("the floor joint did not report itself " + text);
  }
  // The end is the moment onReport stamped, not the moment this thread woke, so the wake-up delay
  // is not counted.
  std::lock_guard<std::mutex> lock(mutex_);
  return std::chrono::duration<double, std::milli>(reported_at_ - start).count();
}

void FloorJoint::onReport(const gz::msgs::StringMsg& report) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = report.data();
    ++reports_;
    reported_at_ = now;
  }
  reported_.notify_all();
}

bool FloorJoint::publishAndAwait(gz::transport::Node::Publisher& publisher, const std::string& text,
                                 std::chrono::milliseconds timeout) {
  long before = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before publishing: an old report with the same text cannot end the wait, while one
    // arriving before wait_for starts still does. With 4 reports so far, it takes a fifth or later
    // one.
    before = reports_;
  }
  publisher.Publish(gz::msgs::Empty());
  std::unique_lock<std::mutex> lock(mutex_);
  return reported_.wait_for(lock, timeout, [&] { return reports_ > before && state_ == text; });
}

void FloorJoint::awaitConnections() {
  // The world subscribes to the joint's topics at its next step.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!(attach_.HasConnections() && detach_.HasConnections())) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the world did not connect to the floor joint's topics");
    }
    std::this_thread::sleep_for(1ms);
  }
}

// A failed round costs 200 ms of waiting and 100 ms of sleep, so 50 of them give up after about 15
// s.
void FloorJoint::settle() {
  // Until our subscription is connected, a report can be lost; a release
  // whose report went missing is undone by a weld, which the world ignores
  // while the joint holds.
  for (int round = 0; round < 50; ++round) {
    if (publishAndAwait(detach_, "detached", 200ms)) {
      reweldMs();
      return;
    }
    attach_.Publish(gz::msgs::Empty());
    std::this_thread::sleep_for(100ms);
  }
  throw std::runtime_error("the floor joint does not report");
}

}  // namespace sim_scene_benchmarks

#include "flooder.hpp"

#include <gz/msgs/stringmsg.pb.h>

#include <chrono>

namespace world_standin {
namespace {

// Without latching, a burst sent before the subscriber is connected is lost.
constexpr auto kConnectionWait = std::chrono::seconds(5);
constexpr auto kConnectionPoll = std::chrono::milliseconds(10);

}  // namespace

Flooder::Flooder(std::function<void(const std::string&)> log)
    : log_(std::move(log)), thread_([this] { run(); }) {}

Flooder::~Flooder() {
  stop();
}

void Flooder::push(std::string topic, std::string text, int count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bursts_.push_back({std::move(topic), std::move(text), count});
  }
  wake_.notify_one();
}

void Flooder::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool Flooder::stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

void Flooder::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !bursts_.empty(); });
    if (stopping_) return;
    const Burst burst = std::move(bursts_.front());
    bursts_.pop_front();
    lock.unlock();
    publish(burst);
    lock.lock();
  }
}

void Flooder::publish(const Burst& burst) {
  auto it = publishers_.find(burst.topic);
  if (it == publishers_.end()) {
    auto publisher = node_.Advertise<gz::msgs::StringMsg>(burst.topic);
    if (!publisher) {
      log_("flood on " + burst.topic + " failed: cannot advertise");
      return;
    }
    it = publishers_.emplace(burst.topic, publisher).first;
  }
  const auto deadline = std::chrono::steady_clock::now() + kConnectionWait;
  while (!it->second.HasConnections() && std::chrono::steady_clock::now() < deadline) {
    if (stopping()) return;
    std::this_thread::sleep_for(kConnectionPoll);
  }
  gz::msgs::StringMsg message;
  message.set_data(burst.text);
  int sent = 0;
  for (int i = 0; i < burst.count && !stopping(); ++i) sent += it->second.Publish(message) ? 1 : 0;
  log_("flood on " + burst.topic + ": " + std::to_string(sent) + " x '" + burst.text + "'" +
       (it->second.HasConnections() ? "" : " (no subscriber)"));
}

}  // namespace world_standin

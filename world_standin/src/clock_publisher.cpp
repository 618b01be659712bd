#include "clock_publisher.hpp"

#include <gz/msgs/clock.pb.h>
#include <gz/msgs/world_stats.pb.h>

#include <cmath>
#include <stdexcept>

namespace world_standin {
namespace {

constexpr auto kClockPeriod = std::chrono::milliseconds(20);
constexpr auto kStatsPeriod = std::chrono::milliseconds(200);

gz::transport::Node::Publisher advertise(gz::transport::Node& node, const std::string& topic,
                                         bool clock) {
  auto publisher = clock ? node.Advertise<gz::msgs::Clock>(topic)
                         : node.Advertise<gz::msgs::WorldStatistics>(topic);
  if (!publisher) throw std::runtime_error("cannot advertise " + topic);
  return publisher;
}

}  // namespace

void setTime(gz::msgs::Time& out, int64_t ns) {
  out.set_sec(ns / 1000000000);
  out.set_nsec(static_cast<int32_t>(ns % 1000000000));
}

int64_t simNanoseconds(uint64_t iterations, double rate_hz) {
  return static_cast<int64_t>(std::llround(static_cast<long double>(iterations) * 1e9L /
                                           static_cast<long double>(rate_hz)));
}

ClockPublisher::ClockPublisher(const std::string& world, double rate_hz)
    : rate_hz_(rate_hz), next_clock_(Clock::now()), next_stats_(Clock::now()) {
  clock_ = advertise(node_, "/world/" + world + "/clock", true);
  stats_ = advertise(node_, "/world/" + world + "/stats", false);
}

void ClockPublisher::publish(uint64_t iterations, bool paused, bool now) {
  const auto wall = Clock::now();
  const int64_t sim = simNanoseconds(iterations, rate_hz_);
  if (now || wall >= next_clock_) {
    next_clock_ = wall + kClockPeriod;
    gz::msgs::Clock message;
    setTime(*message.mutable_header()->mutable_stamp(), sim);
    setTime(*message.mutable_sim(), sim);
    clock_.Publish(message);
  }
  if (now || wall >= next_stats_) {
    next_stats_ = wall + kStatsPeriod;
    gz::msgs::WorldStatistics message;
    setTime(*message.mutable_header()->mutable_stamp(), sim);
    setTime(*message.mutable_sim_time(), sim);
    setTime(*message.mutable_step_size(), simNanoseconds(1, rate_hz_));
    message.set_paused(paused);
    message.set_iterations(iterations);
    stats_.Publish(message);
  }
}

}  // namespace world_standin

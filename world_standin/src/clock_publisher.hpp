// A world's clock and statistics topics, published from the step thread and
// throttled on the wall clock as a simulator throttles them.
#pragma once

#include <gz/msgs/time.pb.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <gz/transport/Node.hh>

namespace world_standin {

// Sim time of `iterations` steps at `rate_hz`, in nanoseconds.
int64_t simNanoseconds(uint64_t iterations, double rate_hz);
// A time message of `ns` nanoseconds.
void setTime(gz::msgs::Time& out, int64_t ns);

class ClockPublisher {
public:
  // Advertises /world/<world>/clock and /world/<world>/stats; throws
  // std::runtime_error when it cannot.
  ClockPublisher(const std::string& world, double rate_hz);

  // Publishes what is due: the clock at most about 50 times a second, the
  // statistics about 5 times; both at once with `now` (after a reset, so that
  // the next time published is the rewound one).
  void publish(uint64_t iterations, bool paused, bool now);

private:
  using Clock = std::chrono::steady_clock;

  double rate_hz_;
  Clock::time_point next_clock_;
  Clock::time_point next_stats_;
  gz::transport::Node node_;
  gz::transport::Node::Publisher clock_;
  gz::transport::Node::Publisher stats_;
};

}  // namespace world_standin

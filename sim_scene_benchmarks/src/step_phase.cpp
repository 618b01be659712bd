#include "step_phase.hpp"

#include <chrono>
#include <random>
#include <thread>

namespace sim_scene_benchmarks {

namespace {

// The world's default rate of 1000 steps per second.
constexpr long kStepMicroseconds = 1000;

}  // namespace

void pauseAtRandomStepPhase() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<long> microseconds(0, kStepMicroseconds - 1);
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds(generator)));
}

}  // namespace sim_scene_benchmarks

// The stand-in world acts on a message at its next step (1 ms apart at its
// default rate), so a call made right after another one meets the world at
// much the same point of its step each time, and a median can be off by up
// to a step either way. A pause of a random part of one step before each
// timed call makes the measure and its floor meet the world at any point.
#ifndef SIM_SCENE_BENCHMARKS__STEP_PHASE_HPP_
#define SIM_SCENE_BENCHMARKS__STEP_PHASE_HPP_

namespace sim_scene_benchmarks {

/// Sleeps for a uniformly random time shorter than one step of the world.
void pauseAtRandomStepPhase();

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__STEP_PHASE_HPP_

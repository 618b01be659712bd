// Whether the joint topics of a hold can exist on the transport at all.
#ifndef SIM_SCENE__TOPIC_CHECK_HPP_
#define SIM_SCENE__TOPIC_CHECK_HPP_

#include <string>

namespace sim_scene {

/// True when the transport accepts `topic` in the given partition and
/// namespace, by the transport's own rule for fully qualified names.
bool transportAcceptsTopic(const std::string& topic, const std::string& partition,
                           const std::string& name_space);

/// Why the joint topics of (hold name, child, generation) cannot be used, as
/// a one-line answer naming the offending name; empty when they all can.
///
/// A joint rewrites an invalid topic into a valid one and listens there,
/// while the node could not publish on the original: the child would be
/// welded and never released, so such a hold must not be made.
std::string jointTopicProblem(const std::string& hold_name, const std::string& child,
                              int generation, const std::string& partition,
                              const std::string& name_space);

/// Why `world` cannot name a world whose services the node calls, as a
/// sentence about the name; empty when it can.
std::string worldNameProblem(const std::string& world, const std::string& partition,
                             const std::string& name_space);

}  // namespace sim_scene

#endif  // SIM_SCENE__TOPIC_CHECK_HPP_

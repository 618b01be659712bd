#include "topic_check.hpp"

#include <gz/transport/TopicUtils.hh>

namespace sim_scene {

bool transportAcceptsTopic(const std::string& topic, const std::string& partition,
                           const std::string& name_space) {
  std::string fully_qualified;
  return gz::transport::TopicUtils::FullyQualifiedName(partition, name_space, topic,
                                                       fully_qualified);
}

std::string jointTopicProblem(const std::string& hold_name, const std::string& child,
                              int generation, const std::string& partition,
                              const std::string& name_space) {
  const auto accepts = [&](const std::string& topic) {
    return transportAcceptsTopic(topic, partition, name_space);
  };
  // Each name on its own first, so the answer names the one at fault.
  if (!accepts("/sim/" + hold_name + "/state")) {
    return "Hold name '" + hold_name + "' cannot be part of a transport topic name";
  }
  if (!accepts("/sim/" + child + "/state")) {
    return "Model name '" + child + "' cannot be part of a transport topic name";
  }
  const std::string base = "/sim/" + hold_name + "/" + child + "/";
  const bool all_accepted = accepts(base + "state") &&
                            accepts(base + std::to_string(generation) + "/attach") &&
                            accepts(base + std::to_string(generation) + "/detach");
  if (!all_accepted) {
    return "'" + child + "' as '" + hold_name + "' makes a transport topic name that is too long";
  }
  return {};
}

std::string worldNameProblem(const std::string& world, const std::string& partition,
                             const std::string& name_space) {
  if (world.empty()) {
    return "it must not be empty";
  }
  for (const std::string& service :
       {"/world/" + world + "/scene/info", "/world/" + world + "/entity/system/add"}) {
    if (!transportAcceptsTopic(service, partition, name_space)) {
      return "'" + world + "' cannot be part of a transport service name (" + service + ")";
    }
  }
  return {};
}

}  // namespace sim_scene

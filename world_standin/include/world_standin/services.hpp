// Service and topic names of a world: some the simulator offers and the
// stand-in's own control service, kept apart from the simulator's names.
#pragma once

#include <string>

namespace world_standin {

std::string sceneInfoService(const std::string& world);
std::string systemAddService(const std::string& world);
std::string stateService(const std::string& world);
std::string poseInfoTopic(const std::string& world);
std::string controlService(const std::string& world);

}  // namespace world_standin

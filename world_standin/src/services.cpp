#include "world_standin/services.hpp"

namespace world_standin {

std::string sceneInfoService(const std::string& world) {
  return "/world/" + world + "/scene/info";
}

std::string systemAddService(const std::string& world) {
  return "/world/" + world + "/entity/system/add";
}

std::string stateService(const std::string& world) {
  return "/world/" + world + "/state";
}

std::string poseInfoTopic(const std::string& world) {
  return "/world/" + world + "/pose/info";
}

std::string controlService(const std::string& world) {
  return "/world_standin/" + world + "/control";
}

}  // namespace world_standin

#pragma once

#include <string>

namespace world_standin {

// What a detachable joint plugin's inner XML configures, topics rewritten.
struct JointConfig {
  std::string parent_link;
  std::string child_model;
  std::string child_link;
  std::string attach_topic;
  std::string detach_topic;
  std::string output_topic;
};

// Reads the inner XML of a joint plugin loaded into `holder` (a model name,
// used in the default topics). Returns an error text, empty on success.
std::string parseJointConfig(const std::string& innerxml, const std::string& holder,
                             JointConfig& config);

}  // namespace world_standin

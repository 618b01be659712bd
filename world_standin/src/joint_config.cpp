#include "joint_config.hpp"

#include <tinyxml2.h>

#include "topic_rewrite.hpp"

namespace world_standin {
namespace {

// Element text with entities decoded and surrounding blanks trimmed, as the
// SDF parser hands string parameters over.
std::string elementText(const tinyxml2::XMLElement& root, const char* name, bool& present) {
  const tinyxml2::XMLElement* element = root.FirstChildElement(name);
  present = element != nullptr;
  if (!element || !element->GetText()) return "";
  const std::string text = element->GetText();
  const char* blanks = " \t\r\n";
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The configured topic when it survives the rewrite, else the default one.
std::string topicOrDefault(const tinyxml2::XMLElement& root, const char* name,
                           const std::string& fallback) {
  bool present = false;
  const std::string valid = asValidTopic(elementText(root, name, present));
  return present && !valid.empty() ? valid : asValidTopic(fallback);
}

}  // namespace

std::string parseJointConfig(const std::string& innerxml, const std::string& holder,
                             JointConfig& config) {
  tinyxml2::XMLDocument document;
  const std::string wrapped = "<plugin>" + innerxml + "</plugin>";
  if (document.Parse(wrapped.c_str(), wrapped.size()) != tinyxml2::XML_SUCCESS) {
    return std::string("inner XML does not parse: ") + document.ErrorStr();
  }
  const tinyxml2::XMLElement& root = *document.RootElement();
  bool present = false;
  for (auto [name, value] : {std::pair{"parent_link", &config.parent_link},
                             std::pair{"child_model", &config.child_model},
                             std::pair{"child_link", &config.child_link}}) {
    *value = elementText(root, name, present);
    if (!present) return std::string("'") + name + "' is required";
  }
  const std::string base = "/model/" + holder + "/detachable_joint/";
  config.attach_topic = topicOrDefault(root, "attach_topic", base + "attach");
  // The older "topic" element names the detach topic when "detach_topic" is absent.
  const char* detach = root.FirstChildElement("detach_topic") ? "detach_topic" : "topic";
  config.detach_topic = topicOrDefault(root, detach, base + "detach");
  config.output_topic = topicOrDefault(root, "output_topic", base + "state");
  if (config.attach_topic.empty() || config.detach_topic.empty() || config.output_topic.empty()) {
    return "no valid topic";
  }
  return "";
}

}  // namespace world_standin

/*
 * Keeps accepted plugins in two stages: queue() holds them with their XML already regenerated, and
 * load() moves them to the list of their model. Whether the entity exists is asked at load(), not
 * at queue().
 */
#include "system_record.hpp"

#include <tinyxml2.h>

namespace world_standin {

void SystemRecord::queue(uint64_t entity, const std::string& name, const std::string& filename,
                         const std::string& innerxml) {
  pending_.push_back({entity, {name, filename, regeneratedInnerXml(innerxml)}});
}

void SystemRecord::load(const LiveScene& scene) {
  for (auto& [entity, system] : pending_) {
    if (scene.byId(entity)) loaded_[entity].push_back(std::move(system));
  }
  pending_.clear();
}

// Queued systems are left alone here; load() drops those whose entity is gone by then.
void SystemRecord::onRemoved(const std::vector<uint32_t>& ids) {
  for (uint32_t id : ids) loaded_.erase(id);
}

std::string regeneratedInnerXml(const std::string& innerxml) {
  tinyxml2::XMLDocument document;
  // A document has a single root, so the wrapper lets several top-level elements parse together.
  const std::string wrapped = "<plugin>" + innerxml + "</plugin>";
  if (document.Parse(wrapped.c_str(), wrapped.size()) != tinyxml2::XML_SUCCESS) return innerxml;
  std::string text;
  for (const tinyxml2::XMLElement* element = document.RootElement()->FirstChildElement(); element;
       element = element->NextSiblingElement()) {
    // Not compact: a line per element, ending in a line break.
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    element->Accept(&printer);
    text += printer.CStr();
  }
  return text;
}

}  // namespace world_standin

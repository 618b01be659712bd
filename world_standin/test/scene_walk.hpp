// Walks over a scene reply: finding a model, its ids, its shape.
#pragma once

#include <gz/msgs/scene.pb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace world_standin::test {

// A model of that name at any depth, or nullptr.
inline const gz::msgs::Model* findModel(const gz::msgs::Scene& scene, const std::string& name) {
  std::vector<const gz::msgs::Model*> todo;
  for (const auto& model : scene.model()) todo.push_back(&model);
  while (!todo.empty()) {
    const gz::msgs::Model* model = todo.back();
    todo.pop_back();
    if (model->name() == name) return model;
    for (const auto& nested : model->model()) todo.push_back(&nested);
  }
  return nullptr;
}

// The ids of a model, its links and nested models, depth first.
inline std::vector<uint32_t> idsOf(const gz::msgs::Model& model) {
  std::vector<uint32_t> ids{static_cast<uint32_t>(model.id())};
  for (const auto& link : model.link()) ids.push_back(static_cast<uint32_t>(link.id()));
  for (const auto& nested : model.model()) {
    const auto more = idsOf(nested);
    ids.insert(ids.end(), more.begin(), more.end());
  }
  return ids;
}

inline std::vector<uint32_t> idsOf(const gz::msgs::Scene& scene) {
  std::vector<uint32_t> ids;
  for (const auto& model : scene.model()) {
    const auto more = idsOf(model);
    ids.insert(ids.end(), more.begin(), more.end());
  }
  return ids;
}

// Names, links and nesting as one text, with the ids when asked:
// "shelf(frame)[bin_a(tray)[lid(panel)]]".
inline std::string shapeOf(const gz::msgs::Model& model, bool with_ids = false) {
  const auto id = [&](uint64_t value) { return with_ids ? "#" + std::to_string(value) : ""; };
  std::string text = model.name() + id(model.id()) + "(";
  for (int i = 0; i < model.link_size(); ++i) {
    text += (i ? "," : "") + model.link(i).name() + id(model.link(i).id());
  }
  text += ")";
  if (model.model_size() == 0) return text;
  text += "[";
  for (const auto& nested : model.model()) text += shapeOf(nested, with_ids);
  return text + "]";
}

inline std::vector<std::string> shapesOf(const gz::msgs::Scene& scene, bool with_ids = false) {
  std::vector<std::string> shapes;
  for (const auto& model : scene.model()) shapes.push_back(shapeOf(model, with_ids));
  return shapes;
}

inline std::vector<std::string> namesOf(const gz::msgs::Scene& scene) {
  std::vector<std::string> names;
  for (const auto& model : scene.model()) names.push_back(model.name());
  return names;
}

}  // namespace world_standin::test

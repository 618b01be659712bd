#include "sdf_model.hpp"

#include <sdf/Link.hh>
#include <sdf/Model.hh>
#include <sdf/Root.hh>
#include <sdf/World.hh>

#include <stdexcept>

#include "entity_ids.hpp"
#include "world_standin/scene.hpp"

namespace world_standin {
namespace {

// The <pose> as written, taken as relative to the parent entity: a
// `relative_to` naming another frame is not followed. The math type differs
// between releases; its accessors do not.
template <typename Pose3>
Pose poseOf(const Pose3& pose) {
  return {pose.Pos().X(), pose.Pos().Y(), pose.Pos().Z(), pose.Rot().W(),
          pose.Rot().X(), pose.Rot().Y(), pose.Rot().Z()};
}

// Names, poses and nesting; ids are given afterwards.
Model readModel(const sdf::Model& source) {
  Model model;
  model.name = source.Name();
  model.pose = poseOf(source.RawPose());
  for (uint64_t i = 0; i < source.LinkCount(); ++i) {
    const sdf::Link& link = *source.LinkByIndex(i);
    model.links.push_back({link.Name(), 0, poseOf(link.RawPose())});
  }
  for (uint64_t i = 0; i < source.ModelCount(); ++i) {
    model.models.push_back(readModel(*source.ModelByIndex(i)));
  }
  return model;
}

// The model as an SDF text of its own, in the format version the parser
// converted it to, so that it reads back the same.
std::string sdfText(const sdf::Model& source, const std::string& version) {
  return "<?xml version='1.0'?>\n<sdf version='" + version + "'>\n" +
         source.Element()->ToString("") + "</sdf>\n";
}

// Makes an attribute value in single quotes, so an apostrophe in the name must be escaped along
// with the ampersand and the less-than sign, or it would end the value early.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '\'') {
      out += "&apos;";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Writes links by name alone, with no shapes or inertia, and marks the model and each nested one
// as static.
std::string modelElement(const Model& model) {
  std::string text = "<model name=" + quoted(model.name) + "><static>true</static>";
  for (const auto& link : model.links) text += "<link name=" + quoted(link.name) + "/>";
  for (const auto& nested : model.models) text += modelElement(nested);
  return text + "</model>";
}

}  // namespace

Scene loadSdfScene(const std::string& path, uint32_t first_id) {
  sdf::Root root;
  const sdf::Errors errors = root.Load(path);
  if (!errors.empty()) {
    throw std::runtime_error("cannot load world file '" + path + "': " + errors.front().Message());
  }
  if (root.WorldCount() == 0) {
    throw std::runtime_error("world file '" + path + "' holds no world");
  }
  // Only the first world in the file is read.
  const sdf::World& source = *root.WorldByIndex(0);
  Scene scene;
  scene.world = source.Name();
  scene.next_id = first_id;
  // The world takes the first id, so with first_id 1 the first model gets 2 and its links follow
  // from 3.
  scene.world_id = takeId(scene);
  for (uint64_t i = 0; i < source.ModelCount(); ++i) {
    const sdf::Model& model = *source.ModelByIndex(i);
    scene.models.push_back(readModel(model));
    // Only top-level models get a text of their own; a nested model's content is inside its
    // parent's.
    scene.models.back().sdf = sdfText(model, root.Version());
    giveIds(scene.models.back(), scene);
  }
  return scene;
}

std::optional<Model> readSdfModel(const std::string& text, std::string& error) {
  sdf::Root root;
  const sdf::Errors errors = root.LoadSdfString(text);
  if (!errors.empty()) {
    error = "SDF does not load: " + errors.front().Message();
    return std::nullopt;
  }
  // Null when the text has no model directly under its root, for instance when it holds a world.
  const sdf::Model* source = root.Model();
  if (!source) {
    error = "SDF holds no model of its own";
    return std::nullopt;
  }
  Model model = readModel(*source);
  model.sdf = text;
  return model;
}

std::string sdfTextOf(const Model& model) {
  if (!model.sdf.empty()) return model.sdf;
  return "<?xml version='1.0'?>\n<sdf version='1.9'>" + modelElement(model) + "</sdf>\n";
}

}  // namespace world_standin

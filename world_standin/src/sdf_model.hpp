#pragma once

#include <optional>
#include <string>

#include "world_standin/scene.hpp"

namespace world_standin {

// Reads an SDF text that holds one model (as a spawn request carries it):
// its name, links and nested models, without ids. Nothing, with `error` set,
// when the text does not load or holds no model.
std::optional<Model> readSdfModel(const std::string& text, std::string& error);

// The SDF text that spawns `model` again: the one it was read from, or, for a
// model made without a file, one with its links and nested models.
std::string sdfTextOf(const Model& model);

}  // namespace world_standin

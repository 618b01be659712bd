#pragma once

#include <cstdint>

#include "world_standin/scene.hpp"

namespace world_standin {

// Hands out the scene's next entity id; throws std::runtime_error when the
// 32-bit ids are used up.
uint32_t takeId(Scene& scene);

// Gives a model, then its links, then its nested models (depth first) the
// scene's next ids: the order a scene lists them in. Throws as takeId.
void giveIds(Model& model, Scene& scene);

}  // namespace world_standin

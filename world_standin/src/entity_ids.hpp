#pragma once

#include <cstdint>

#include "world_standin/scene.hpp"

namespace world_standin {

// Hands out the scene's next entity id; throws std::runtime_error when the
// 32-bit ids are used up.
uint32_t takeId(Scene& scene);

}  // namespace world_standin

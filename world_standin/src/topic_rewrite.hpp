#pragma once

#include <string>

namespace world_standin {

// The transport's rewrite of a configured topic: blanks become '_', '@', '~',
// ":=" and "//" pairs are dropped; empty when the result is still not a valid
// topic.
std::string asValidTopic(const std::string& topic);

}  // namespace world_standin

// Composing poses, for world poses from parent-relative ones and for welds.
#pragma once

#include "world_standin/scene.hpp"

namespace world_standin {

// `child` given in the frame `parent` is given in, expressed in that outer
// frame: parent * child.
Pose compose(const Pose& parent, const Pose& child);
// The pose of the outer frame in the frame of `pose`: pose^-1.
Pose inverse(const Pose& pose);

bool operator==(const Pose& a, const Pose& b);

}  // namespace world_standin

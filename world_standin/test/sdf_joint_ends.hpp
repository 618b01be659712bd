// The names of a joint's two ends, whichever sdformat is built against:
// sdformat 13 named them ParentName/ChildName, 14 deprecates the older
// ParentLinkName/ChildLinkName, 15 dropped them, and 12 has only those.
#ifndef WORLD_STANDIN__TEST__SDF_JOINT_ENDS_HPP_
#define WORLD_STANDIN__TEST__SDF_JOINT_ENDS_HPP_

#include <sdf/sdf_config.h>
#include <sdf/Joint.hh>

#include <string>

namespace world_standin::test {

inline const std::string& jointParent(const sdf::Joint& joint) {
#if SDF_MAJOR_VERSION >= 13
  return joint.ParentName();
#else
  return joint.ParentLinkName();
#endif
}

inline const std::string& jointChild(const sdf::Joint& joint) {
#if SDF_MAJOR_VERSION >= 13
  return joint.ChildName();
#else
  return joint.ChildLinkName();
#endif
}

}  // namespace world_standin::test

#endif  // WORLD_STANDIN__TEST__SDF_JOINT_ENDS_HPP_

// The SDF body of a DetachableJoint system, and the XML escaping it needs.
#ifndef SIM_SCENE__JOINT_SNIPPET_HPP_
#define SIM_SCENE__JOINT_SNIPPET_HPP_

#include <optional>
#include <string>

namespace sim_scene {

/// The names and topics that configure one detachable joint.
struct JointBody {
  std::string parent_link;
  std::string child_model;
  std::string child_link;
  std::string attach_topic;
  std::string detach_topic;
  std::string output_topic;
};

/// Replaces & < > " ' by their XML entity references and a carriage return
/// by a character reference; copies everything else.
std::string xmlEscape(const std::string& text);

/// A name as the world reads it from a joint body: surrounding blanks go.
std::string withoutSurroundingBlanks(const std::string& text);

/// The six elements of the joint, escaped, joined without any separator.
std::string jointSnippet(const JointBody& joint);

/// The elements of a joint body as the world read it (entities decoded,
/// surrounding blanks trimmed, any layout between elements); none when it
/// is not XML or lacks one of the six.
std::optional<JointBody> readJointSnippet(const std::string& innerxml);

}  // namespace sim_scene

#endif  // SIM_SCENE__JOINT_SNIPPET_HPP_

#include "joint_snippet.hpp"

namespace sim_scene {

namespace {

void appendElement(std::string& out, const char* tag, const std::string& value) {
  out += '<';
  out += tag;
  out += '>';
  out += xmlEscape(value);
  out += "</";
  out += tag;
  out += '>';
}

}  // namespace

std::string xmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\r':
        // A parser turns a bare carriage return into a line break; the
        // reference keeps the name the joint reads the same as the node's.
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string jointSnippet(const JointBody& joint) {
  std::string out;
  appendElement(out, "parent_link", joint.parent_link);
  appendElement(out, "child_model", joint.child_model);
  appendElement(out, "child_link", joint.child_link);
  appendElement(out, "attach_topic", joint.attach_topic);
  appendElement(out, "detach_topic", joint.detach_topic);
  appendElement(out, "output_topic", joint.output_topic);
  return out;
}

}  // namespace sim_scene

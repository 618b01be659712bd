#include "joint_snippet.hpp"

#include <tinyxml2.h>

namespace sim_scene {

namespace {

bool readElement(const tinyxml2::XMLElement& root, const char* tag, std::string& value) {
  const tinyxml2::XMLElement* element = root.FirstChildElement(tag);
  if (element == nullptr) {
    return false;
  }
  const char* text = element->GetText();
  value = withoutSurroundingBlanks(text == nullptr ? std::string() : std::string(text));
  return true;
}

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

std::string withoutSurroundingBlanks(const std::string& text) {
  const char* blanks = " \t\r\n";
  const auto begin = text.find_first_not_of(blanks);
  return begin == std::string::npos ? std::string()
                                    : text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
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

std::optional<JointBody> readJointSnippet(const std::string& innerxml) {
  // The body is a sequence of elements, not a document: one root holds them.
  tinyxml2::XMLDocument document;
  const std::string wrapped = "<plugin>" + innerxml + "</plugin>";
  if (document.Parse(wrapped.c_str(), wrapped.size()) != tinyxml2::XML_SUCCESS ||
      document.RootElement() == nullptr) {
    return std::nullopt;
  }
  const tinyxml2::XMLElement& root = *document.RootElement();
  JointBody joint;
  if (!readElement(root, "parent_link", joint.parent_link) ||
      !readElement(root, "child_model", joint.child_model) ||
      !readElement(root, "child_link", joint.child_link) ||
      !readElement(root, "attach_topic", joint.attach_topic) ||
      !readElement(root, "detach_topic", joint.detach_topic) ||
      !readElement(root, "output_topic", joint.output_topic)) {
    return std::nullopt;
  }
  return joint;
}

}  // namespace sim_scene

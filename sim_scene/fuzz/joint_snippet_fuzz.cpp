// Six values the node lets through go into a joint snippet; an XML parser must
// read each back, exactly, as the text of its own element, and nothing else.
#include <fuzzer/FuzzedDataProvider.h>
#include <tinyxml2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "joint_snippet.hpp"
#include "xml_text.hpp"

namespace {

bool onlyBlanks(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

[[noreturn]] void fail(const std::string& what, const std::string& snippet) {
  std::cerr << what << "\nsnippet: " << snippet << std::endl;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  sim_scene::JointBody joint;
  const std::array<std::pair<const char*, std::string*>, 6> fields{{
      {"parent_link", &joint.parent_link},
      {"child_model", &joint.child_model},
      {"child_link", &joint.child_link},
      {"attach_topic", &joint.attach_topic},
      {"detach_topic", &joint.detach_topic},
      {"output_topic", &joint.output_topic},
  }};
  for (const auto& field : fields) {
    *field.second = input.ConsumeRandomLengthString(256);
    // The node refuses a name that XML cannot carry before it makes a snippet.
    if (!sim_scene::isXmlText(*field.second)) {
      return -1;
    }
  }

  const std::string snippet = sim_scene::jointSnippet(joint);
  // The simulator parses the snippet as the body of a plugin element.
  const std::string plugin = "<plugin>" + snippet + "</plugin>";
  tinyxml2::XMLDocument document;
  if (document.Parse(plugin.c_str(), plugin.size()) != tinyxml2::XML_SUCCESS) {
    fail(std::string("does not parse: ") + document.ErrorStr(), snippet);
  }
  const tinyxml2::XMLElement* element = document.RootElement()->FirstChildElement();
  for (const auto& [name, value] : fields) {
    if (element == nullptr || std::string(element->Name()) != name) {
      fail(std::string("element ") + name + " missing or out of order", snippet);
    }
    const char* text = element->GetText();
    const std::string read = text != nullptr ? text : "";
    // The parser drops a text of blanks alone; the simulator trims blanks
    // from every value anyway, so no escaping could change what it sees.
    const bool same = read == *value || (read.empty() && onlyBlanks(*value));
    if (!same || element->FirstChild() != element->LastChild()) {
      fail(std::string(name) + " reads back as '" + read + "', not '" + *value + "'", snippet);
    }
    element = element->NextSiblingElement();
  }
  if (element != nullptr) {
    fail("an element beyond the six", snippet);
  }
  return 0;
}

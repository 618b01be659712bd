// isXmlText against a conforming XML parser: a name is taken exactly when an
// element holding it, escaped as the joint snippet escapes it, is well-formed
// XML; and the escaped form shown in an answer is always XML text.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "joint_snippet.hpp"
#include "xml_text.hpp"

namespace {

bool parsesAsXml(const std::string& document) {
  xmlDocPtr parsed =
      xmlReadMemory(document.data(), static_cast<int>(document.size()), "name.xml", "UTF-8",
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  const bool well_formed = parsed != nullptr;
  xmlFreeDoc(parsed);
  return well_formed;
}

[[noreturn]] void fail(const std::string& what, const std::string& text) {
  std::cerr << what << "\nbytes (" << text.size() << "):";
  for (const char c : text.substr(0, 200)) {
    std::cerr << ' ' << static_cast<int>(static_cast<unsigned char>(c));
  }
  std::cerr << std::endl;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const bool taken = sim_scene::isXmlText(text);
  if (taken != parsesAsXml("<n>" + sim_scene::xmlEscape(text) + "</n>")) {
    fail(taken ? "taken, but no XML parser reads it" : "refused, but XML carries it", text);
  }

  const std::string shown = sim_scene::escapeNonXmlBytes(text);
  if (!sim_scene::isXmlText(shown) || (shown == text) != taken) {
    fail("shown as '" + shown + "'", text);
  }
  const std::string problem = sim_scene::xmlNameProblem({{"Hold name", text}});
  if (problem.empty() != taken || (!taken && problem.find(shown) == std::string::npos)) {
    fail("answered '" + problem + "'", text);
  }
  return 0;
}

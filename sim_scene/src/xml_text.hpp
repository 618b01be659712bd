// Whether a name can travel inside the joint's XML at all, and how to show
// one that cannot in a one-line answer.
#ifndef SIM_SCENE__XML_TEXT_HPP_
#define SIM_SCENE__XML_TEXT_HPP_

#include <initializer_list>
#include <string>

namespace sim_scene {

/// A name and what it names in an answer ("Hold name", ...).
struct NamedText {
  const char* what;
  const std::string& text;
};

/// True when `text` is well-formed UTF-8 made only of characters that XML 1.0
/// can carry. No escaping gives the others a form: a joint body holding one
/// is refused by the world's parser.
bool isXmlText(const std::string& text);

/// `text` with each byte that keeps it from being XML text written as \xNN,
/// so that it can be shown inside an answer; any other text is unchanged.
std::string escapeNonXmlBytes(const std::string& text);

/// Why the first of `names` that cannot go into the joint's XML cannot, as a
/// one-line answer that names it; empty when they all can.
std::string xmlNameProblem(std::initializer_list<NamedText> names);

}  // namespace sim_scene

#endif  // SIM_SCENE__XML_TEXT_HPP_

#include "xml_text.hpp"

#include <cstddef>

namespace sim_scene {

namespace {

bool isXmlChar(char32_t code) {
  return code == '\t' || code == '\n' || code == '\r' || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The length of the XML character whose UTF-8 form starts at `at`, or 0 when
// the bytes there are malformed, overlong, or encode a code point XML lacks.
std::size_t xmlCharLength(const std::string& text, std::size_t at) {
  const auto byte = [&text](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    return isXmlChar(lead) ? 1 : 0;
  }
  std::size_t length = 0;
  char32_t code = 0;
  char32_t lowest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
    lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
    lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) {
    return 0;
  }
  for (std::size_t index = at + 1; index < at + length; ++index) {
    if ((byte(index) & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (byte(index) & 0x3F);
  }
  return code >= lowest && isXmlChar(code) ? length : 0;
}

}  // namespace

bool isXmlText(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = xmlCharLength(text, at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

std::string escapeNonXmlBytes(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = xmlCharLength(text, at);
    if (length > 0) {
      shown.append(text, at, length);
      at += length;
    } else {
      const auto byte = static_cast<unsigned char>(text[at]);
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
      ++at;
    }
  }
  return shown;
}

std::string xmlNameProblem(std::initializer_list<NamedText> names) {
  for (const NamedText& name : names) {
    if (!isXmlText(name.text)) {
      return std::string(name.what) + " '" + escapeNonXmlBytes(name.text) +
             "' contains bytes that XML cannot carry";
    }
  }
  return {};
}

}  // namespace sim_scene

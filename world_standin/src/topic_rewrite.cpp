#include "topic_rewrite.hpp"

#include <gz/transport/TopicUtils.hh>

namespace world_standin {

#ifdef WORLD_STANDIN_HAVE_AS_VALID_TOPIC

std::string asValidTopic(const std::string& topic) {
  return gz::transport::TopicUtils::AsValidTopic(topic);
}

#else

// Releases without TopicUtils::AsValidTopic: the same rule by hand.
std::string asValidTopic(const std::string& topic) {
  std::string valid;
  valid.reserve(topic.size());
  for (size_t i = 0; i < topic.size(); ++i) {
    const char c = topic[i];
    const bool pair = i + 1 < topic.size() &&
                      ((c == ':' && topic[i + 1] == '=') || (c == '/' && topic[i + 1] == '/'));
    if (pair) {
      ++i;
    } else if (c == ' ') {
      valid += '_';
    } else if (c != '@' && c != '~') {
      valid += c;
    }
  }
  return gz::transport::TopicUtils::IsValidTopic(valid) ? valid : std::string();
}

#endif

}  // namespace world_standin

// The publishers of a topic as discovery knows them, in the form the
// transport release found by sim_scene_gz has.
#pragma once

#include <string>
#include <vector>

#include <gz/transport/Node.hh>
#include <gz/transport/NodeOptions.hh>
#include <gz/transport/TopicUtils.hh>

// Set by linking sim_scene_gz::api (GZ_TARGETS): the major version of
// the transport library this workspace was built against.
#ifndef SIM_SCENE_GZ_TRANSPORT_MAJOR
#error "sim_scene_gz/topic_publishers.hpp needs the sim_scene_gz::api target (GZ_TARGETS)"
#endif

namespace sim_scene_gz {

// Replaces `publishers` with the publishers of `topic` that discovery knows of,
// none when nobody publishes it; false only when `topic` is not a valid name in
// the node's partition and namespace. (Release 11's own answer is false for
// a topic without publishers too.)
inline bool topicPublishers(const gz::transport::Node& node, const std::string& topic,
                            std::vector<gz::transport::MessagePublisher>& publishers) {
  publishers.clear();
  std::string fully_qualified;
  if (!gz::transport::TopicUtils::FullyQualifiedName(
          node.Options().Partition(), node.Options().NameSpace(), topic, fully_qualified)) {
    return false;
  }
#if SIM_SCENE_GZ_TRANSPORT_MAJOR >= 13
  // Release 13 added the form that lists subscribers too and deprecated the
  // other one, which 16 removed.
  std::vector<gz::transport::MessagePublisher> subscribers;
  node.TopicInfo(topic, publishers, subscribers);
#else
  node.TopicInfo(topic, publishers);
#endif
  return true;
}

}  // namespace sim_scene_gz

// topicPublishers against the real transport of this machine's release: the
// form it calls must list a topic's publishers, and only that topic's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gz/msgs/empty.pb.h>
#include <gz/transport/Node.hh>
#include <sim_scene_gz/topic_publishers.hpp>

namespace {

using Publishers = std::vector<gz::transport::MessagePublisher>;

// A partition of this process's own, set before any node exists.
const bool kPartitioned = [] {
  const std::string partition = "sim_scene_gz_test_" + std::to_string(::getpid());
  for (const char* name : {"IGN_PARTITION", "GZ_PARTITION"}) {
    ::setenv(name, partition.c_str(), 1);
  }
  for (const char* name : {"IGN_IP", "GZ_IP"}) {
    ::setenv(name, "127.0.0.1", 1);
  }
  return true;
}();

// Discovery fills in over time: asks until `done` holds or 10 s have passed.
template <typename Done>
Publishers waitFor(const gz::transport::Node& node, const std::string& topic, Done done) {
  Publishers publishers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sim_scene_gz::topicPublishers(node, topic, publishers) && !done(publishers) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return publishers;
}

TEST(TopicPublishers, ListsEachPublisherOfTheTopicAlone) {
  ASSERT_TRUE(kPartitioned);
  gz::transport::Node first, second, other, asking;
  auto a = first.Advertise<gz::msgs::Empty>("/sim_scene_gz_test/a");
  auto b = second.Advertise<gz::msgs::Empty>("/sim_scene_gz_test/a");
  auto c = other.Advertise<gz::msgs::Empty>("/sim_scene_gz_test/c");
  ASSERT_TRUE(a && b && c);

  const Publishers found = waitFor(asking, "/sim_scene_gz_test/a",
                                   [](const Publishers& found) { return found.size() >= 2; });
  ASSERT_EQ(found.size(), 2u);
  for (const auto& publisher : found) {
    const std::string topic = publisher.Topic();
    EXPECT_EQ(topic.substr(topic.rfind('@') + 1), "/sim_scene_gz_test/a");
    EXPECT_EQ(publisher.MsgTypeName(), gz::msgs::Empty().GetTypeName());
  }
  EXPECT_NE(found[0].NUuid(), found[1].NUuid());
}

TEST(TopicPublishers, ReplacesWhatTheVectorHeld) {
  gz::transport::Node asking;
  Publishers publishers(3);
  EXPECT_TRUE(sim_scene_gz::topicPublishers(asking, "/sim_scene_gz_test/nobody", publishers));
  EXPECT_TRUE(publishers.empty());
}

TEST(TopicPublishers, RefusesANameTheTransportCannotCarry) {
  gz::transport::Node asking;
  Publishers publishers;
  for (const std::string topic : {"/with space", "/a//b", "/"}) {
    EXPECT_FALSE(sim_scene_gz::topicPublishers(asking, topic, publishers)) << topic;
  }
}

}  // namespace

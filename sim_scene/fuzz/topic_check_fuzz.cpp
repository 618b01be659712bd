// jointTopicProblem against the transport's own rule, topic by topic: a hold
// is refused exactly when one of its three joint topics is not a valid name,
// and a hold that is not refused has topics the simulator takes unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include <gz/transport/TopicUtils.hh>

#include "topic_check.hpp"

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& hold, const std::string& child) {
  std::cerr << what << "\nhold (" << hold.size() << " bytes): " << hold.substr(0, 200)
            << "\nchild (" << child.size() << " bytes): " << child.substr(0, 200) << std::endl;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Mostly the partition and namespace a node has, sometimes anything.
  const std::string partition =
      input.ConsumeBool() ? input.ConsumeRandomLengthString(64) : "host:user";
  const std::string name_space = input.ConsumeBool() ? input.ConsumeRandomLengthString(32) : "";
  const int generation = input.ConsumeIntegral<int>();
  // Now and then names long enough to reach the transport's length limit.
  const bool padded = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const std::size_t padding = padded ? input.ConsumeIntegralInRange<std::size_t>(32700, 65600) : 0;
  std::string hold = input.ConsumeRandomLengthString(128);
  std::string child = input.ConsumeRemainingBytesAsString();
  if (padding > 0) {
    (padding % 2 == 0 ? hold : child).append(padding, 'x');
  }

  const std::string problem =
      sim_scene::jointTopicProblem(hold, child, generation, partition, name_space);

  const std::string base = "/sim/" + hold + "/" + child + "/";
  const std::string topics[] = {base + "state", base + std::to_string(generation) + "/attach",
                                base + std::to_string(generation) + "/detach"};
  bool all_valid = true;
  for (const std::string& topic : topics) {
    std::string qualified;
    all_valid = all_valid && gz::transport::TopicUtils::FullyQualifiedName(partition, name_space,
                                                                           topic, qualified);
  }
  if (problem.empty() != all_valid) {
    fail(problem.empty() ? "accepted, but a topic is invalid" : "refused: " + problem, hold, child);
  }
  if (problem.empty()) {
    for (const std::string& topic : topics) {
      if (gz::transport::TopicUtils::AsValidTopic(topic) != topic) {
        fail("accepted, but the simulator would rewrite " + topic.substr(0, 200), hold, child);
      }
    }
  }
  return 0;
}

#include "leftover_scan.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "command_publisher.hpp"
#include "joint.hpp"
#include "timing.hpp"

namespace sim_scene {

namespace {

constexpr char kPrefix[] = "/sim/";
constexpr char kStateSuffix[] = "/state";
/// Generations tried at once: each costs an announcement.
constexpr int kGenerationBatch = 16;
/// A pair of a long run may have had this many joints; past it the node
/// gives up looking and numbers its own above it.
constexpr int kGenerationCap = 1024;

bool hasSuffix(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<LeftoverPair> findJointPairs(WorldLink& world, const std::set<std::string>& processes) {
  const std::string prefix = kPrefix;
  const std::string suffix = kStateSuffix;
  std::vector<LeftoverPair> pairs;
  for (const std::string& topic : world.advertisedTopics()) {
    if (topic.rfind(prefix, 0) != 0 || !hasSuffix(topic, suffix) ||
        topic.size() <= prefix.size() + suffix.size()) {
      continue;
    }
    // Joints of one pair in one world process, by the process.
    std::map<std::string, std::set<std::string>> joints;
    for (const TopicPublisher& publisher : world.topicPublishers(topic)) {
      if (processes.count(publisher.process) > 0) {
        joints[publisher.process].insert(publisher.node);
      }
    }
    const std::string names =
        topic.substr(prefix.size(), topic.size() - prefix.size() - suffix.size());
    for (std::size_t slash = names.find('/'); slash != std::string::npos;
         slash = names.find('/', slash + 1)) {
      if (slash == 0 || slash + 1 == names.size()) {
        continue;
      }
      for (const auto& [process, nodes] : joints) {
        pairs.push_back({names.substr(0, slash), names.substr(slash + 1), process, nodes.size()});
      }
    }
  }
  return pairs;
}

// A joint connects to a publisher of its detach topic as soon as it sees it;
// a generation nothing listens on costs the wait of its batch.
ListeningGenerations findListeningGenerations(WorldLink& world, const std::string& hold_name,
                                              const std::string& child, std::size_t joints) {
  ListeningGenerations result;
  while (result.found.size() < joints && result.searched < kGenerationCap) {
    std::vector<std::pair<int, std::unique_ptr<CommandPublisher>>> probes;
    for (int generation = result.searched; generation < result.searched + kGenerationBatch;
         ++generation) {
      auto probe = std::make_unique<CommandPublisher>(
          world.sharedOptions(), jointTopics(hold_name, child, generation).detach);
      if (probe->ensureAnnounced()) {
        probes.emplace_back(generation, std::move(probe));
      }
    }
    result.searched += kGenerationBatch;
    const auto deadline = std::chrono::steady_clock::now() + kConnectionBound;
    std::size_t left = joints - result.found.size();
    while (left > 0 && !probes.empty()) {
      for (auto probe = probes.begin(); probe != probes.end();) {
        if (probe->second->connected()) {
          result.found.push_back(probe->first);
          probe = probes.erase(probe);
          --left;
        } else {
          ++probe;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        break;
      }
      std::this_thread::sleep_for(kConnectionStep);
    }
  }
  std::sort(result.found.begin(), result.found.end());
  return result;
}

}  // namespace sim_scene

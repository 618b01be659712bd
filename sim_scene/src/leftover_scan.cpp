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
/// A joint that publishes its state but does not listen is never found, so
/// the search ends this many generations past the highest one found; a
/// pair's joints are numbered one after another, with gaps only where
/// holders went with their joints.
constexpr int kGenerationGap = 2 * kGenerationBatch;

bool hasSuffix(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<LeftoverPair> findJointPairs(WorldLink& world, const std::set<std::string>& processes,
                                         const std::function<const SceneModelMap&()>& scene) {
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
    std::vector<std::pair<std::string, std::string>> readings;
    for (std::size_t slash = names.find('/'); slash != std::string::npos;
         slash = names.find('/', slash + 1)) {
      if (slash > 0 && slash + 1 < names.size()) {
        readings.emplace_back(names.substr(0, slash), names.substr(slash + 1));
      }
    }
    std::size_t named = 0;
    if (readings.size() > 1) {
      const SceneModelMap& models = scene();
      const auto in_scene =
          std::find_if(readings.begin(), readings.end(),
                       [&models](const auto& r) { return models.count(r.second) > 0; });
      named =
          in_scene == readings.end() ? 0 : static_cast<std::size_t>(in_scene - readings.begin());
    }
    for (const auto& [process, nodes] : joints) {
      for (std::size_t reading = 0; reading < readings.size(); ++reading) {
        pairs.push_back({readings[reading].first, readings[reading].second, process, nodes.size(),
                         reading == named});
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
  const auto pastTheLast = [&result] {
    const int highest = result.found.empty() ? -1 : result.found.back();
    return result.searched - highest - 1 >= kGenerationGap;
  };
  while (result.found.size() < joints && !pastTheLast()) {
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
    // Twice a command's wait: a busy world meets a new publisher late, and
    // one whose connection was lost is announced anew halfway.
    const auto start = std::chrono::steady_clock::now();
    const auto halfway = start + kConnectionBound;
    const auto deadline = halfway + kConnectionBound;
    bool announced_anew = false;
    std::size_t left = joints - result.found.size();
    while (left > 0 && !probes.empty()) {
      if (!announced_anew && std::chrono::steady_clock::now() >= halfway) {
        announced_anew = true;
        for (auto& probe : probes) {
          probe.second->announce();
        }
      }
      for (auto probe = probes.begin(); probe != probes.end();) {
        if (probe->second->connected()) {
          result.found.insert(
              std::upper_bound(result.found.begin(), result.found.end(), probe->first),
              probe->first);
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
  return result;
}

}  // namespace sim_scene

// The world's scene as the node keeps it: asked once when the node meets a
// world, then kept current by what the world announces.
#ifndef SIM_SCENE__SCENE_CACHE_HPP_
#define SIM_SCENE__SCENE_CACHE_HPP_

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "world_link.hpp"

namespace sim_scene {

/// Safe to use from several threads; the announcements arrive on a
/// transport thread.
class SceneCache {
public:
  explicit SceneCache(WorldLink& world) : world_(world) {}

  SceneCache(const SceneCache&) = delete;
  SceneCache& operator=(const SceneCache&) = delete;

  /// The models of `names` that the world has, as a scene request made now
  /// would list them: from the kept scene while it is current and holds them
  /// all, else from a request. False when a request got no answer, failed or
  /// listed no model.
  bool find(const std::vector<std::string>& names, SceneModelMap& found);

  /// What the world announces.
  void added(const SceneList& models);
  void removed(const std::set<std::uint32_t>& ids);
  /// The world may have changed in a way it does not announce (a reset):
  /// the next look-up asks it.
  void forget();

private:
  /// One announcement, kept while a request is out: the reply may be older.
  struct Change {
    std::uint64_t number = 0;
    SceneList added;
    std::set<std::uint32_t> removed;
  };

  SceneList request(const SceneSources& sources, bool& answered);
  void apply(const Change& change);
  void record(Change change);
  /// The entry of `name` that a scene request would give, from the kept list.
  void reindex(const std::string& name);
  bool settled(const SceneSources& sources);

  WorldLink& world_;
  std::mutex mutex_;
  bool kept_ = false;  ///< `models_` is the world's scene.
  SceneSources kept_sources_;
  SceneList models_;
  SceneModelMap index_;
  std::uint64_t changes_ = 0;
  std::uint64_t forgotten_ = 0;                ///< Counts `forget` calls.
  std::multiset<std::uint64_t> requests_out_;  ///< The first change each may miss.
  std::deque<Change> recent_;
  /// The sources as first seen, and since when: announcements are heard only
  /// once this node's subscriptions have met the world's publishers.
  SceneSources seen_sources_;
  std::chrono::steady_clock::time_point seen_since_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__SCENE_CACHE_HPP_

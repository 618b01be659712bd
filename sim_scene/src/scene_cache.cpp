#include "scene_cache.hpp"

#include <algorithm>
#include <utility>

#include "timing.hpp"

namespace sim_scene {

namespace {

void addNames(const ListedModel& model, std::set<std::string>& names) {
  names.insert(model.name);
  for (const ListedModel& nested : model.nested) {
    names.insert(nested.name);
  }
}

}  // namespace

bool SceneCache::find(const std::vector<std::string>& names, SceneModelMap& found) {
  const SceneSources sources = world_.sceneSources();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Another world process, or announcements from other transport nodes:
    // what the kept scene missed meanwhile is not known.
    kept_ = kept_ && sources == kept_sources_;
    if (kept_ && std::all_of(names.begin(), names.end(),
                             [this](const std::string& name) { return index_.count(name) > 0; })) {
      for (const std::string& name : names) {
        found[name] = index_.at(name);
      }
      return true;
    }
  }
  // A name the kept scene lacks may be one whose announcement was lost.
  bool answered = false;
  const SceneModelMap models = sceneModelMap(request(sources, answered));
  if (!answered) {
    return false;
  }
  for (const std::string& name : names) {
    const auto model = models.find(name);
    if (model != models.end()) {
      found[name] = model->second;
    }
  }
  return !models.empty();
}

SceneList SceneCache::request(const SceneSources& sources, bool& answered) {
  std::uint64_t first = 0;
  std::uint64_t forgotten = 0;
  bool keeps = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first = changes_ + 1;
    forgotten = forgotten_;
    keeps = sources.announced() && settled(sources);
    requests_out_.insert(first);
  }
  SceneList models;
  answered = world_.sceneList(models);
  std::lock_guard<std::mutex> lock(mutex_);
  requests_out_.erase(requests_out_.find(first));
  if (answered && !models.empty() && keeps && forgotten == forgotten_) {
    // The reply shows the world as of some point after the request went
    // out: what was announced since is applied again, and each change
    // leaves the same scene whether the reply showed it already or not.
    models_ = models;
    for (const Change& change : recent_) {
      if (change.number >= first) {
        apply(change);
      }
    }
    index_ = sceneModelMap(models_);
    kept_ = true;
    kept_sources_ = sources;
  }
  while (!recent_.empty() &&
         (requests_out_.empty() || recent_.front().number < *requests_out_.begin())) {
    recent_.pop_front();
  }
  return models;
}

void SceneCache::added(const SceneList& models) {
  Change change;
  change.added = models;
  record(std::move(change));
}

void SceneCache::removed(const std::set<std::uint32_t>& ids) {
  Change change;
  change.removed = ids;
  record(std::move(change));
}

void SceneCache::forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_ = false;
  ++forgotten_;
}

void SceneCache::record(Change change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change.number = ++changes_;
  if (kept_) {
    apply(change);
  }
  if (!requests_out_.empty()) {
    recent_.push_back(std::move(change));
  }
}

// Keeps `index_` only while the scene is kept; a reply being taken over
// rebuilds it.
void SceneCache::apply(const Change& change) {
  std::set<std::string> names;
  const auto gone = [&change](const ListedModel& model) {
    return change.removed.count(model.model.id) > 0;
  };
  for (auto model = models_.begin(); model != models_.end();) {
    if (gone(*model)) {
      addNames(*model, names);
      model = models_.erase(model);
      continue;
    }
    for (const ListedModel& nested : model->nested) {
      if (gone(nested)) {
        names.insert(nested.name);
      }
    }
    model->nested.erase(std::remove_if(model->nested.begin(), model->nested.end(), gone),
                        model->nested.end());
    ++model;
  }
  for (const ListedModel& model : change.added) {
    const auto same = std::find_if(models_.begin(), models_.end(), [&model](const ListedModel& m) {
      return m.model.id == model.model.id;
    });
    if (same != models_.end()) {
      // Announced again: it keeps its place.
      addNames(*same, names);
      addNames(model, names);
      *same = model;
      continue;
    }
    // Last in the scene, so it and its nested models win their names.
    models_.push_back(model);
    if (kept_) {
      index_[model.name] = model.model;
      for (const ListedModel& nested : model.nested) {
        index_[nested.name] = nested.model;
      }
    }
  }
  if (kept_) {
    for (const std::string& name : names) {
      reindex(name);
    }
  }
}

void SceneCache::reindex(const std::string& name) {
  const SceneModel* winner = nullptr;
  for (const ListedModel& model : models_) {
    if (model.name == name) {
      winner = &model.model;
    }
    for (const ListedModel& nested : model.nested) {
      if (nested.name == name) {
        winner = &nested.model;
      }
    }
  }
  if (winner != nullptr) {
    index_[name] = *winner;
  } else {
    index_.erase(name);
  }
}

bool SceneCache::settled(const SceneSources& sources) {
  const auto now = std::chrono::steady_clock::now();
  if (!(sources == seen_sources_)) {
    seen_sources_ = sources;
    seen_since_ = now;
    return false;
  }
  return now - seen_since_ >= kConnectionBound;
}

}  // namespace sim_scene

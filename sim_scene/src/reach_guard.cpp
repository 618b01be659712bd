#include "reach_guard.hpp"

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gz/msgs/clock.pb.h>
#include <gz/msgs/pose_v.pb.h>
#include <gz/msgs/world_stats.pb.h>

namespace sim_scene {

namespace {

// Entities that no message has named for this long are gone from the world.
constexpr std::chrono::seconds kForgetAfter{10};

std::int64_t nanosecondsOf(const gz::msgs::Time& time) {
  return static_cast<std::int64_t>(time.sec()) * 1000000000 + time.nsec();
}

Pose poseOf(const gz::msgs::Pose& pose) {
  return Pose{pose.position().x(),    pose.position().y(),    pose.position().z(),
              pose.orientation().w(), pose.orientation().x(), pose.orientation().y(),
              pose.orientation().z()};
}

// A message that leaves the orientation out carries a zero quaternion: no
// rotation.
Pose unitRotation(Pose pose) {
  const double norm =
      std::sqrt(pose.qw * pose.qw + pose.qx * pose.qx + pose.qy * pose.qy + pose.qz * pose.qz);
  if (norm == 0.0) {
    pose.qw = 1.0;
    return pose;
  }
  pose.qw /= norm;
  pose.qx /= norm;
  pose.qy /= norm;
  pose.qz /= norm;
  return pose;
}

std::string metres(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", value);
  return text;
}

}  // namespace

Pose compose(const Pose& outer_pose, const Pose& inner_pose) {
  const Pose a = unitRotation(outer_pose);
  const Pose b = unitRotation(inner_pose);
  // b's position turned by a's rotation: v + 2w(u x v) + 2u x (u x v).
  const double cx = a.qy * b.z - a.qz * b.y;
  const double cy = a.qz * b.x - a.qx * b.z;
  const double cz = a.qx * b.y - a.qy * b.x;
  const double dx = a.qy * cz - a.qz * cy;
  const double dy = a.qz * cx - a.qx * cz;
  const double dz = a.qx * cy - a.qy * cx;
  Pose result;
  result.x = a.x + b.x + 2.0 * (a.qw * cx + dx);
  result.y = a.y + b.y + 2.0 * (a.qw * cy + dy);
  result.z = a.z + b.z + 2.0 * (a.qw * cz + dz);
  result.qw = a.qw * b.qw - a.qx * b.qx - a.qy * b.qy - a.qz * b.qz;
  result.qx = a.qw * b.qx + a.qx * b.qw + a.qy * b.qz - a.qz * b.qy;
  result.qy = a.qw * b.qy - a.qx * b.qz + a.qy * b.qw + a.qz * b.qx;
  result.qz = a.qw * b.qz + a.qx * b.qy - a.qy * b.qx + a.qz * b.qw;
  return result;
}

double distance(const Pose& a, const Pose& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

/// The latest pose of every entity the world named, each relative to its
/// parent entity, and the world's latest time.
struct ReachGuard::Latest {
  using Clock = std::chrono::steady_clock;

  struct Entry {
    Pose pose;
    Clock::time_point received;
    bool timed = false;    ///< `sim` is known.
    std::int64_t sim = 0;  ///< The world's time the pose is of, in nanoseconds.
  };

  std::mutex mutex;
  std::condition_variable first_heard;
  bool heard = false;  ///< Poses came since the subscription.
  Clock::time_point subscribed;
  std::unordered_map<std::uint32_t, Entry> entries;
  Clock::time_point forgotten;
  bool time_known = false;
  std::int64_t time = 0;
  Clock::time_point time_heard;

  void restart() {
    std::lock_guard<std::mutex> lock(mutex);
    heard = false;
    subscribed = Clock::now();
    forgotten = subscribed;
    entries.clear();
    time_known = false;
  }

  void onTime(std::int64_t sim) {
    std::lock_guard<std::mutex> lock(mutex);
    time_known = true;
    time = sim;
    time_heard = Clock::now();
  }

  void onPoses(const gz::msgs::Pose_V& poses) {
    const auto now = Clock::now();
    {
      std::lock_guard<std::mutex> lock(mutex);
      Entry entry;
      entry.received = now;
      // A world that stamps no time: the time it last told.
      entry.timed = (poses.has_header() && poses.header().has_stamp()) || time_known;
      entry.sim = poses.has_header() && poses.header().has_stamp()
                      ? nanosecondsOf(poses.header().stamp())
                      : time;
      for (const gz::msgs::Pose& pose : poses.pose()) {
        entry.pose = poseOf(pose);
        entries[pose.id()] = entry;
      }
      if (now - forgotten >= kForgetAfter) {
        for (auto it = entries.begin(); it != entries.end();) {
          it = now - it->second.received >= kForgetAfter ? entries.erase(it) : std::next(it);
        }
        forgotten = now;
      }
      heard = true;
      // Under the lock: the guard's end takes it to know no callback still
      // touches this.
      first_heard.notify_all();
    }
  }

  // Recent, or of the time the world still shows, told recently: a paused
  // world's poses stay true however long ago they came.
  bool fresh(const Entry& entry, Clock::time_point now) const {
    return now - entry.received <= kPoseFreshness ||
           (entry.timed && time_known && now - time_heard <= kPoseFreshness && time == entry.sim);
  }

  /// The link's frame in the world's, composed from the model's pose and,
  /// for a nested model, its parent's (the node's scene nests one deep).
  std::optional<Pose> linkInWorld(const SceneModel& model, std::size_t link,
                                  Clock::time_point now) const {
    std::vector<std::uint32_t> chain;
    if (model.parent_id != 0) {
      chain.push_back(model.parent_id);
    }
    chain.push_back(model.id);
    chain.push_back(model.link_ids.at(link));
    Pose in_world;
    for (const std::uint32_t id : chain) {
      const auto found = entries.find(id);
      if (found == entries.end() || !fresh(found->second, now)) {
        return std::nullopt;
      }
      in_world = compose(in_world, found->second.pose);
    }
    return in_world;
  }
};

ReachGuard::ReachGuard(std::string world, std::shared_ptr<const gz::transport::NodeOptions> options)
    : world_(std::move(world)), options_(std::move(options)), latest_(std::make_shared<Latest>()) {}

ReachGuard::~ReachGuard() {
  setDistance(0.0);
  // The transport counts the copies of a subscription's callback where no
  // one else sees them: the lock orders the last callback before `latest_`
  // goes, for the thread that may free it.
  std::lock_guard<std::mutex> settled(latest_->mutex);
}

void ReachGuard::setDistance(double metres) {
  std::unique_ptr<gz::transport::Node> dropped;
  {
    std::lock_guard<std::mutex> lock(subscription_mutex_);
    if (metres > 0.0) {
      if (!node_) {
        subscribe();
      }
      distance_ = metres;
      return;
    }
    distance_ = 0.0;
    dropped = std::move(node_);
  }
  // Unsubscribes; a callback under way only touches `latest_`.
}

void ReachGuard::subscribe() {
  latest_->restart();
  const std::shared_ptr<Latest> latest = latest_;
  // Named std::functions: some transport releases take them by reference.
  std::function<void(const gz::msgs::Pose_V&)> on_poses = [latest](const gz::msgs::Pose_V& poses) {
    latest->onPoses(poses);
  };
  // Either tells the world's time; the statistics come while paused too.
  std::function<void(const gz::msgs::Clock&)> on_clock = [latest](const gz::msgs::Clock& clock) {
    latest->onTime(nanosecondsOf(clock.sim()));
  };
  std::function<void(const gz::msgs::WorldStatistics&)> on_stats =
      [latest](const gz::msgs::WorldStatistics& stats) {
        latest->onTime(nanosecondsOf(stats.sim_time()));
      };
  node_ = std::make_unique<gz::transport::Node>(*options_);
  node_->Subscribe("/world/" + world_ + "/pose/info", on_poses);
  node_->Subscribe("/world/" + world_ + "/clock", on_clock);
  node_->Subscribe("/world/" + world_ + "/stats", on_stats);
}

std::optional<std::string> ReachGuard::refusal(const Weld& weld, const SceneModel& child,
                                               const SceneModel& holder) {
  const double limit = distance_;
  if (!(limit > 0.0)) {
    return std::nullopt;
  }
  const std::optional<std::size_t> child_link = findLink(child, weld.child_link);
  const std::optional<std::size_t> holder_link = findLink(holder, weld.parent_link);
  const std::string no_pose = "' from world '" + world_ + "'";
  std::optional<Pose> child_pose;
  std::optional<Pose> holder_pose;
  {
    std::unique_lock<std::mutex> lock(latest_->mutex);
    latest_->first_heard.wait_until(lock, latest_->subscribed + kFirstPosesBound,
                                    [this] { return latest_->heard; });
    const auto now = Latest::Clock::now();
    if (child_link) {
      child_pose = latest_->linkInWorld(child, *child_link, now);
    }
    if (holder_link) {
      holder_pose = latest_->linkInWorld(holder, *holder_link, now);
    }
  }
  if (!child_pose) {
    return "No pose of '" + weld.child + no_pose;
  }
  if (!holder_pose) {
    return "No pose of '" + weld.holder + no_pose;
  }
  const double apart = distance(*child_pose, *holder_pose);
  // A pose that is not a number is no reason to weld.
  if (apart <= limit) {
    return std::nullopt;
  }
  return "'" + weld.child + "' is " + metres(apart) + " m from " + weld.holder + "/" +
         weld.parent_link + "; attach_distance is " + metres(limit) + " m";
}

}  // namespace sim_scene

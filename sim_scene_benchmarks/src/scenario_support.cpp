#include "scenario_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "discovery_traffic.hpp"
#include "proc_status.hpp"
#include "series.hpp"

namespace sim_scene_benchmarks {

double steadyMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int scaled(int base, double scale) {
  return std::max(3, static_cast<int>(std::lround(base * scale)));
}

std::chrono::seconds scaledBudget(std::chrono::seconds base, double scale) {
  return std::chrono::seconds(
      std::max(10L, static_cast<long>(std::lround(static_cast<double>(base.count()) * scale))));
}

std::string generatedModel(int index) {
  return "gen_" + std::to_string(index);
}

Repetitions::Repetitions(std::string label, int count, std::chrono::seconds budget)
    : label_(std::move(label)),
      count_(count),
      start_(std::chrono::steady_clock::now()),
      deadline_(start_ + budget) {}

bool Repetitions::next() {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const int step = std::max(1, (count_ + 9) / 10);
  if (done_ > 0 && (done_ % step == 0 || done_ == count_)) {
    std::printf("  %s: %d/%d (%.1f s)\n", label_.c_str(), done_, count_, seconds);
    std::fflush(stdout);
  }
  if (done_ >= count_) {
    return false;
  }
  if (now > deadline_) {
    std::printf("  %s: time budget spent after %d of %d\n", label_.c_str(), done_, count_);
    std::fflush(stdout);
    return false;
  }
  ++done_;
  return true;
}

Children::Children(std::vector<std::string> names) : names_(std::move(names)) {}

void Children::moveOn() {
  if (index_ + 1 < names_.size()) {
    ++index_;
  } else {
    exhausted_ = true;
  }
}

DetachTiming detachAsACallerWould(Rig& rig, Records& records, const std::string& scope,
                                  Children& children, const std::string& hold) {
  constexpr int kCalls = 3;
  DetachTiming timing;
  for (int call = 1; call <= kCalls && !timing.confirmed; ++call) {
    const double ms =
        millisecondsOf([&] { timing.confirmed = rig.detach(children.current(), hold).success; });
    records.add(series::detachFailed(scope), timing.confirmed ? 0.0 : 1.0);
    timing.total_ms += ms;
    if (call == 1) {
      timing.first_ms = ms;
    }
  }
  if (!timing.confirmed) {
    const std::string stuck = children.current();
    records.add(series::stuck(scope), 1.0);
    children.moveOn();
    const std::string next = children.exhausted() ? "no child left to go on with"
                                                  : "going on with '" + children.current() + "'";
    std::printf("  %s: '%s' still held after %d detach calls; %s\n", scope.c_str(), stuck.c_str(),
                kCalls, next.c_str());
    std::fflush(stdout);
  }
  return timing;
}

void recordDetachDiagnostics(const Rig& rig, Records& records, const std::string& scope) {
  records.add(series::notListening(scope),
              static_cast<double>(rig.nodeLogLines("Nothing is listening on")));
  records.add(series::resent(scope), static_cast<double>(rig.nodeLogLines("detach attempts as")));
  records.add(series::unreported(scope),
              static_cast<double>(rig.nodeLogLines("unreported; welded again and released")));
  const DiscoveryPorts ports = discoveryPorts();
  records.add(series::discoveryDrops(scope),
              static_cast<double>(udpDropsOnPort(ports.messages) + udpDropsOnPort(ports.services)));
}

}  // namespace sim_scene_benchmarks

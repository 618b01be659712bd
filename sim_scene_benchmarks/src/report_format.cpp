#include "report_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace sim_scene_benchmarks {

std::string number(double value, int decimals) {
  if (!std::isfinite(value)) {
    return "n/a";
  }
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

double medianOf(const Records& records, const std::string& series) {
  const auto summary = summarize(records.values(series));
  return summary ? summary->median : kNaN;
}

std::string spread(const std::optional<Summary>& summary) {
  if (!summary) {
    return "n/a";
  }
  return number(summary->median) + " [" + number(summary->p10) + " – " + number(summary->p90) + "]";
}

std::string countsSpread(const std::vector<double>& counts) {
  if (counts.empty()) {
    return "n/a";
  }
  const auto [fewest, most] = std::minmax_element(counts.begin(), counts.end());
  return number(summarize(counts)->median, 0) + " [" + number(*fewest, 0) + " – " +
         number(*most, 0) + "]";
}

std::optional<Summary> constant(double value) {
  Summary summary;
  summary.count = 1;
  summary.p10 = summary.median = summary.p90 = value;
  return summary;
}

std::ofstream openForWriting(const std::string& path) {
  std::ofstream file(path);
  if (!file) {
    throw std::runtime_error("cannot write " + path);
  }
  return file;
}

void tableOf(std::ostream& md, const Bars& bars) {
  md << "| | median | p10 | p90 | n |\n|---|---:|---:|---:|---:|\n";
  for (const auto& [label, summary] : bars) {
    if (summary) {
      md << "| " << label << " | " << number(summary->median) << " | " << number(summary->p10)
         << " | " << number(summary->p90) << " | " << summary->count << " |\n";
    } else {
      md << "| " << label << " | n/a | | | 0 |\n";
    }
  }
}

void barsFile(const std::string& path, const Bars& bars) {
  std::ofstream file = openForWriting(path);
  for (const auto& [label, summary] : bars) {
    if (summary) {
      file << '"' << label << "\" " << summary->median << ' ' << summary->p10 << ' ' << summary->p90
           << '\n';
    }
  }
}

double reattachFloor(const Records& records, const series::FloorSeries& floors) {
  return medianOf(records, floors.echo_attach) + medianOf(records, floors.scene) +
         medianOf(records, floors.reweld);
}

double detachFloor(const Records& records, const series::FloorSeries& floors) {
  return medianOf(records, floors.echo_detach) + medianOf(records, floors.release);
}

}  // namespace sim_scene_benchmarks

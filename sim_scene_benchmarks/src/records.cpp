/*
 * Collects doubles in memory under series names and moves them to and from a text file. add and
 * merge append, so the order within a series is kept, while write goes through the series in the
 * sorted order of the map. read splits a line at its first tab, so a series name must hold neither
 * a tab nor a line break.
 */
#include "records.hpp"

#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace sim_scene_benchmarks {

void Records::add(const std::string& series, double value) {
  series_[series].push_back(value);
}

const std::vector<double>& Records::values(const std::string& series) const {
  // Gives unknown series something to refer to that outlives the call.
  static const std::vector<double> none;
  const auto found = series_.find(series);
  return found == series_.end() ? none : found->second;
}

double Records::single(const std::string& series) const {
  const std::vector<double>& found = values(series);
  // NaN stands for a missing series and for one with two or more values.
  return found.size() == 1 ? found.front() : std::numeric_limits<double>::quiet_NaN();
}

void Records::merge(const Records& other) {
  for (const auto& [name, values] : other.series_) {
    std::vector<double>& mine = series_[name];
    mine.insert(mine.end(), values.begin(), values.end());
  }
}

void Records::write(const std::string& path) const {
  std::ofstream file(path);
  // Enough digits for a double to read back as the same value.
  file << std::setprecision(std::numeric_limits<double>::max_digits10);
  for (const auto& [name, values] : series_) {
    for (double value : values) {
      file << name << '\t' << value << '\n';
    }
  }
  // A failed open leaves the stream failed through the loop, so this check catches that too.
  if (!file) {
    throw std::runtime_error("cannot write " + path);
  }
}

Records Records::read(const std::string& path) {
  Records records;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) {
      continue;
    }
    std::istringstream value(line.substr(tab + 1));
    double number = 0.0;
    if (value >> number) {
      records.add(line.substr(0, tab), number);
    }
  }
  return records;
}

}  // namespace sim_scene_benchmarks

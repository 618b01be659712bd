// Named series of measured values, as a scenario collects them and as the
// report reads them back: one "series<TAB>value" line per value.
#ifndef SIM_SCENE_BENCHMARKS__RECORDS_HPP_
#define SIM_SCENE_BENCHMARKS__RECORDS_HPP_

#include <map>
#include <string>
#include <vector>

namespace sim_scene_benchmarks {

class Records {
public:
  void add(const std::string& series, double value);

  /// The values of `series` in the order they were added; empty when unknown.
  const std::vector<double>& values(const std::string& series) const;

  /// The one value of a series that holds a single figure, or NaN.
  double single(const std::string& series) const;

  void merge(const Records& other);

  /// Throws std::runtime_error when the file cannot be written.
  void write(const std::string& path) const;
  /// A missing file reads as no records.
  static Records read(const std::string& path);

private:
  std::map<std::string, std::vector<double>> series_;
};

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__RECORDS_HPP_

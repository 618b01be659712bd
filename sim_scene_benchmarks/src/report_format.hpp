// What the sections of the report share: numbers as text, medians, tables
// of medians and the plot's bar files.
#ifndef SIM_SCENE_BENCHMARKS__REPORT_FORMAT_HPP_
#define SIM_SCENE_BENCHMARKS__REPORT_FORMAT_HPP_

#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "records.hpp"
#include "series.hpp"
#include "stats.hpp"

namespace sim_scene_benchmarks {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Labels with their summaries, for a table or a bar plot.
using Bars = std::vector<std::pair<std::string, std::optional<Summary>>>;

/// `value` with `decimals` decimals; "n/a" when it is not finite.
std::string number(double value, int decimals = 2);
/// The median of `series`, or NaN when it has no values.
double medianOf(const Records& records, const std::string& series);
/// "median [p10 – p90]", or "n/a".
std::string spread(const std::optional<Summary>& summary);
/// "median [min – max]" of counts, or "n/a".
std::string countsSpread(const std::vector<double>& counts);
/// A summary of the single value `value`, for a bar that is no sample.
std::optional<Summary> constant(double value);
/// Throws std::runtime_error when `path` cannot be written.
std::ofstream openForWriting(const std::string& path);
/// Rows of label, median, p10, p90, n.
void tableOf(std::ostream& md, const Bars& bars);
/// The plot's rows of label, median, p10, p90.
void barsFile(const std::string& path, const Bars& bars);

/// The floor of a re-attach: the ROS round trip, the scene request and one
/// attach message through a joint with its "attached" back (medians).
double reattachFloor(const Records& records, const series::FloorSeries& floors);
/// The floor of a detach: the ROS round trip and one detach message through
/// a joint with its "detached" back (medians).
double detachFloor(const Records& records, const series::FloorSeries& floors);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__REPORT_FORMAT_HPP_

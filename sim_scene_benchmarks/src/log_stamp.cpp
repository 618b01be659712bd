/*
 * Puts a time stamp into log lines through the environment and parses it back into a system_clock
 * time.
 */
#include "log_stamp.hpp"

#include <cstdlib>
#include <stdexcept>

namespace sim_scene_benchmarks {

namespace {

// stampOf takes the second bracketed field as the time, so the order here matters.
constexpr char kLogFormat[] = "[{severity}] [{time}] [{name}]: {message}";

}  // namespace

void useStampedLog() {
  ::setenv("RCUTILS_CONSOLE_OUTPUT_FORMAT", kLogFormat, 1);
  ::setenv("RCUTILS_COLORIZED_OUTPUT", "0", 1);
}

std::chrono::system_clock::time_point stampOf(const std::string& line) {
  // Seconds and nanoseconds since the epoch.
  const auto open = line.find("] [");
  const auto dot = line.find('.', open);
  // In "[INFO] [1700000000.5] [n]: m", open is 5, the seconds start at 8 and dot is 18.
  const auto close = line.find(']', open + 3);
  if (open == std::string::npos || dot == std::string::npos || close == std::string::npos ||
      dot > close) {
    throw std::runtime_error("no time stamp in: " + line);
  }
  const long long seconds = std::stoll(line.substr(open + 3, dot - open - 3));
  std::string fraction = line.substr(dot + 1, close - dot - 1);
  // Padding on the right keeps the scale: "5" becomes 500000000 ns, and digits past the ninth are
  // cut.
  fraction.resize(9, '0');
  const long long nanoseconds = std::stoll(fraction);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

}  // namespace sim_scene_benchmarks

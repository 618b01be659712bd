// sim_scene_bench: measures the sim_scene node's attach and detach against
// their floor and how their cost grows; see the package's README.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "orchestrator.hpp"
#include "pair_caller.hpp"
#include "scenarios.hpp"

namespace {

// Lists the flags for use at a shell. The remaining ones, such as --scenario and --target, are
// those with which the program starts itself again.
const char* const kUsage =
    "usage: sim_scene_bench --results FILE --work DIR [--scale F] [--only NAME[,NAME...]]\n"
    "  --results FILE  the Markdown results table to write\n"
    "  --work DIR      an existing directory for the records and the plot's data\n"
    "  --scale F       repetitions scaled by F (default 1)\n"
    "  --only NAMES    run these scenarios only\n"
    "Scenarios:\n";

void printUsage(std::FILE* stream) {
  std::fputs(kUsage, stream);
  for (const auto& scenario : sim_scene_benchmarks::scenarios()) {
    std::fprintf(stream, "  %-14s %s\n", scenario.name.c_str(), scenario.what.c_str());
  }
}

// Empty parts in the middle are kept, while a trailing comma adds nothing: "a,,b" gives three
// parts and "a," gives one. Empty text gives no parts, which runAll takes as every scenario.
std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, ',');) {
    parts.push_back(part);
  }
  return parts;
}

// Leaves without static destruction, which can crash while the transport's
// threads are still about.
[[noreturn]] void quit(int status) {
  // _exit does not flush stdio, so text still buffered would be lost without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace

// One program in three roles, chosen after parsing: a --target makes it a pair caller, otherwise a
// --scenario runs that one scenario, otherwise it orchestrates them all. Status 2 means bad usage
// and 1 an exception.
int main(int argc, char** argv) {
  sim_scene_benchmarks::RunOptions options;
  std::string scenario;
  std::string records_file;
  sim_scene_benchmarks::PairCallerOptions pair_caller;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      printUsage(stdout);
      return 0;
    }
    // Past this point each flag takes a value, so the check must come before argv[++i] reads it.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "sim_scene_bench: missing value after %s\n", flag.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    if (flag == "--results") {
      options.results_file = value;
    } else if (flag == "--work") {
      options.work_dir = value;
    } else if (flag == "--scale") {
      char* end = nullptr;
      options.scale = std::strtod(value.c_str(), &end);
      // Refuses text with no number, text left over after one, such as "2x", and values not above
      // zero. The negated comparison also catches NaN, which a plain `<= 0.0` would let through.
      if (end == value.c_str() || *end != '\0' || !(options.scale > 0.0)) {
        std::fprintf(stderr, "sim_scene_bench: bad scale '%s'\n", value.c_str());
        return 2;
      }
    } else if (flag == "--only") {
      options.only = splitAtCommas(value);
    } else if (flag == "--scenario") {
      scenario = value;
    } else if (flag == "--records") {
      records_file = value;
    } else if (flag == "--pair-caller" || flag == "--wait-on") {
      // Both flags carry the pair's number; which of them was given decides whether the caller
      // cycles or waits.
      pair_caller.pair = std::atoi(value.c_str());
      pair_caller.waits = flag == "--wait-on";
    } else if (flag == "--target") {
      pair_caller.target = value;
    } else if (flag == "--seconds") {
      pair_caller.seconds = std::strtod(value.c_str(), nullptr);
    } else {
      std::fprintf(stderr, "sim_scene_bench: unknown flag %s\n", flag.c_str());
      printUsage(stderr);
      return 2;
    }
  }

  try {
    if (!pair_caller.target.empty()) {
      // --records serves both child modes, so its value is handed on only once the mode is known.
      pair_caller.records_file = records_file;
      quit(sim_scene_benchmarks::runPairCaller(pair_caller));
    }
    if (!scenario.empty()) {
      if (records_file.empty()) {
        std::fprintf(stderr, "sim_scene_bench: --scenario needs --records\n");
        return 2;
      }
      quit(sim_scene_benchmarks::runOne(scenario, records_file, options.scale));
    }
    if (options.results_file.empty() || options.work_dir.empty()) {
      printUsage(stderr);
      return 2;
    }
    // Returns from main in the ordinary way, unlike the two modes above, because the scenarios run
    // in child processes.
    return sim_scene_benchmarks::runAll(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sim_scene_bench: %s\n", error.what());
    quit(1);
  }
}

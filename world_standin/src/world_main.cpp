// world_standin: serves a world from an SDF file until SIGINT, SIGTERM or a
// stop request, then exits with status 0.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "world_standin/scene.hpp"
#include "world_standin/world.hpp"

namespace {

const char* const kUsage =
    "usage: world_standin [--world FILE] [--first-id N] [--extra-models N] [--extra-links K]\n"
    "                     [--rate HZ] [--scene-mode MODE] [--system-add-mode MODE]\n"
    "                     [--joint-mode MODE] [--reset-mode MODE] [--reset-load-ms MS]\n"
    "                     [--scene-topics MODE] [--state-record MODE] [--poses MODE]\n"
    "  --world FILE          SDF world (default: " WORLD_STANDIN_DEFAULT_WORLD
    ")\n"
    "  --first-id N          first entity id (default 1)\n"
    "  --extra-models N      append models gen_1 .. gen_N\n"
    "  --extra-links K       links per appended model (default 1)\n"
    "  --rate HZ             steps per second (default 1000)\n"
    "  --scene-mode MODE     answer | silent | fail | empty | delay:MS\n"
    "  --system-add-mode M   answer | fail | silent | delay:MS\n"
    "  --joint-mode MODE     normal | confirm-at:N | never | no-subscribe | text:TEXT\n"
    "                        | lost-report\n"
    "  --reset-mode MODE     recreate | keep\n"
    "  --reset-load-ms MS    joints made anew by a reset weld MS later (default 0)\n"
    "  --scene-topics MODE   publish | silent | lose-added\n"
    "  --state-record MODE   gz | ign | none (default: the release built against)\n"
    "  --poses MODE          publish | silent\n";

struct Arguments {
  std::string world_file = WORLD_STANDIN_DEFAULT_WORLD;
  uint32_t first_id = 1;
  int extra_models = 0;
  int extra_links = 1;
  world_standin::WorldOptions options;
};

std::optional<unsigned long long> number(const std::string& text, unsigned long long max) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || value > max) return {};
  return value;
}

// Fills `args`; returns an error text, empty when the command line is good.
std::string parse(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") return "help";
    if (i + 1 >= argc) return "missing value after " + flag;
    const std::string value = argv[++i];
    const auto bad = [&] { return "bad value '" + value + "' for " + flag; };
    if (flag == "--world") {
      args.world_file = value;
    } else if (flag == "--first-id") {
      const auto n = number(value, 0xffffffffULL);
      if (!n || *n == 0) return bad();
      args.first_id = static_cast<uint32_t>(*n);
    } else if (flag == "--extra-models" || flag == "--extra-links") {
      const auto n = number(value, 10000000ULL);
      if (!n) return bad();
      (flag == "--extra-models" ? args.extra_models : args.extra_links) = static_cast<int>(*n);
    } else if (flag == "--rate") {
      char* end = nullptr;
      const double hz = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !(hz > 0.0) || hz > 1e6) return bad();
      args.options.rate_hz = hz;
    } else if (flag == "--scene-mode") {
      const auto mode = world_standin::parseSceneMode(value);
      if (!mode) return bad();
      args.options.scene_mode = *mode;
    } else if (flag == "--system-add-mode") {
      const auto mode = world_standin::parseSystemAddMode(value);
      if (!mode) return bad();
      args.options.system_add_mode = *mode;
    } else if (flag == "--joint-mode") {
      const auto mode = world_standin::parseJointMode(value);
      if (!mode) return bad();
      args.options.joint_mode = *mode;
    } else if (flag == "--reset-mode") {
      const auto mode = world_standin::parseResetMode(value);
      if (!mode) return bad();
      args.options.reset_mode = *mode;
    } else if (flag == "--reset-load-ms") {
      const auto n = number(value, 60000ULL);
      if (!n) return bad();
      args.options.reset_load = std::chrono::milliseconds(*n);
    } else if (flag == "--scene-topics") {
      const auto mode = world_standin::parseSceneTopicsMode(value);
      if (!mode) return bad();
      args.options.scene_topics = *mode;
    } else if (flag == "--state-record") {
      const auto mode = world_standin::parseStateRecordMode(value);
      if (!mode) return bad();
      args.options.state_record = *mode;
    } else if (flag == "--poses") {
      const auto mode = world_standin::parsePosesMode(value);
      if (!mode) return bad();
      args.options.poses = *mode;
    } else {
      return "unknown flag " + flag;
    }
  }
  return "";
}

void printLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Ends the process without static destruction, which can crash while the
// transport's threads are still about.
[[noreturn]] void quit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  const std::string error = parse(argc, argv, args);
  if (error == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (!error.empty()) {
    std::cerr << "world_standin: " << error << "\n" << kUsage;
    return 2;
  }

  world_standin::Scene scene;
  try {
    scene = world_standin::loadSdfScene(args.world_file, args.first_id);
    world_standin::addGeneratedModels(scene, args.extra_models, args.extra_links);
  } catch (const std::exception& e) {
    std::cerr << "world_standin: " << e.what() << "\n";
    return 1;
  }

  // Blocked before any thread starts, so that every thread inherits the mask
  // and the signals are taken only by sigtimedwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const std::string name = scene.world;
  const size_t models = scene.modelCount();
  args.options.log = printLine;
  world_standin::World world(std::move(scene), args.options);
  try {
    world.start();
  } catch (const std::exception& e) {
    std::cerr << "world_standin: " << e.what() << "\n";
    quit(1);
  }
  printLine("world '" + name + "' ready: " + std::to_string(models) + " models");

  const timespec poll{0, 50 * 1000 * 1000};
  while (true) {
    const int signal = sigtimedwait(&signals, nullptr, &poll);
    if (signal == SIGINT || signal == SIGTERM) {
      printLine(std::string("stopping on ") + strsignal(signal));
      break;
    }
    if (world.waitStopRequested(std::chrono::milliseconds(0))) {
      // Lets the reply to the stop request go out first.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      printLine("stopping on request");
      break;
    }
  }
  world.stop();
  quit(0);
}

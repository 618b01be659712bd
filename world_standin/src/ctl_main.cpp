// world_standin_ctl: inspects and steers a running world_standin.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "protocol.hpp"
#include "world_standin/client.hpp"

namespace {

const char* const kUsage =
    "usage: world_standin_ctl [--world NAME] [--timeout MS] COMMAND [ARGS]\n"
    "  wait-ready               exit 0 once the world answers, 1 after the timeout\n"
    "  inspect                  everything, as YAML\n"
    "  joints | requests        the loaded joints / the system requests, as YAML\n"
    "  joint-count              the number of joints in the world now (removed ones not counted)\n"
    "  welded                   the children held now, one per line\n"
    "  world-pose NAME          a model's pose in the world's frame, as YAML\n"
    "  set-pose NAME X Y Z [QW QX QY QZ]  place a top-level model in the world's frame\n"
    "  scene-mode MODE          answer | silent | fail | empty | delay:MS\n"
    "  system-add-mode MODE     answer | fail | silent | delay:MS\n"
    "  joint-mode MODE          normal | confirm-at:N | never | no-subscribe | text:TEXT\n"
    "                            | lost-report\n"
    "  reset-mode MODE          recreate | keep\n"
    "  reset | pause | run      reset the world (kept paused or running), pause it, run it\n"
    "  remove NAME              remove a top-level model\n"
    "  spawn FILE               spawn the model of an SDF file\n"
    "  respawn NAME             spawn the world file's model NAME again\n"
    "  flood TOPIC TEXT COUNT   publish TEXT COUNT times on TOPIC\n"
    "  stop                     end the world process\n"
    "  (default world bag_sorting, timeout 3000 ms)\n";

int usage(const std::string& error) {
  std::cerr << "world_standin_ctl: " << error << "\n" << kUsage;
  return 2;
}

std::optional<double> real(const std::string& text) {
  try {
    size_t used = 0;
    const double value = std::stod(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<int> number(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(text);
}

int run(world_standin::Client& client, const std::vector<std::string>& args, int timeout_ms) {
  using world_standin::toYaml;
  const std::string& command = args[0];
  const auto expect = [&](size_t n) {
    if (args.size() != n + 1)
      throw std::invalid_argument(command + " takes " + std::to_string(n) + " argument(s)");
  };
  if (command == "wait-ready") {
    expect(0);
    return client.waitReady(std::chrono::milliseconds(timeout_ms)) ? 0 : 1;
  }
  if (command == "inspect") {
    expect(0);
    std::cout << toYaml(client.inspect()) << "\n";
  } else if (command == "joints") {
    expect(0);
    std::cout << toYaml(client.joints()) << "\n";
  } else if (command == "requests") {
    expect(0);
    std::cout << toYaml(client.requests()) << "\n";
  } else if (command == "joint-count") {
    expect(0);
    const auto joints = client.joints();
    std::cout << std::count_if(joints.begin(), joints.end(), [](const world_standin::JointInfo& j) {
      return j.status != world_standin::JointStatus::kRemoved;
    }) << "\n";
  } else if (command == "world-pose") {
    expect(1);
    std::cout << toYaml(client.worldPose(args[1])) << "\n";
  } else if (command == "set-pose") {
    if (args.size() != 5 && args.size() != 9)
      throw std::invalid_argument("set-pose takes NAME X Y Z and, optionally, QW QX QY QZ");
    std::vector<double> values{0, 0, 0, 1, 0, 0, 0};
    for (size_t i = 2; i < args.size(); ++i) {
      const auto value = real(args[i]);
      if (!value) throw std::invalid_argument("bad number '" + args[i] + "'");
      values[i - 2] = *value;
    }
    client.setModelPose(
        args[1], {values[0], values[1], values[2], values[3], values[4], values[5], values[6]});
  } else if (command == "welded") {
    expect(0);
    for (const auto& child : client.welded()) std::cout << child << "\n";
  } else if (command == "scene-mode") {
    expect(1);
    const auto mode = world_standin::parseSceneMode(args[1]);
    if (!mode) throw std::invalid_argument("bad scene mode '" + args[1] + "'");
    client.setSceneMode(*mode);
  } else if (command == "system-add-mode") {
    expect(1);
    const auto mode = world_standin::parseSystemAddMode(args[1]);
    if (!mode) throw std::invalid_argument("bad system add mode '" + args[1] + "'");
    client.setSystemAddMode(*mode);
  } else if (command == "joint-mode") {
    expect(1);
    const auto mode = world_standin::parseJointMode(args[1]);
    if (!mode) throw std::invalid_argument("bad joint mode '" + args[1] + "'");
    client.setJointMode(*mode);
  } else if (command == "reset-mode") {
    expect(1);
    const auto mode = world_standin::parseResetMode(args[1]);
    if (!mode) throw std::invalid_argument("bad reset mode '" + args[1] + "'");
    client.setResetMode(*mode);
  } else if (command == "reset") {
    expect(0);
    client.resetWorld();
  } else if (command == "pause" || command == "run") {
    expect(0);
    client.pauseWorld(command == "pause");
  } else if (command == "remove") {
    expect(1);
    client.removeModel(args[1]);
  } else if (command == "spawn") {
    expect(1);
    std::ifstream file(args[1]);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) throw std::runtime_error("cannot read '" + args[1] + "'");
    client.spawnModel(text.str());
  } else if (command == "respawn") {
    expect(1);
    client.respawnModel(args[1]);
  } else if (command == "flood") {
    expect(3);
    const auto count = number(args[3]);
    if (!count) throw std::invalid_argument("bad count '" + args[3] + "'");
    client.flood(args[1], args[2], *count);
  } else if (command == "stop") {
    expect(0);
    client.stop();
  } else {
    throw std::invalid_argument("unknown command '" + command + "'");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string world = "bag_sorting";
  int timeout_ms = 3000;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if ((arg == "--world" || arg == "--timeout") && args.empty()) {
      if (i + 1 >= argc) return usage("missing value after " + arg);
      const std::string value = argv[++i];
      if (arg == "--world") {
        world = value;
      } else if (const auto ms = number(value)) {
        timeout_ms = *ms;
      } else {
        return usage("bad timeout '" + value + "'");
      }
      continue;
    }
    args.push_back(arg);
  }
  if (args.empty()) return usage("no command");
  int status = 0;
  try {
    world_standin::Client client(world, std::chrono::milliseconds(timeout_ms));
    status = run(client, args, timeout_ms);
  } catch (const std::invalid_argument& e) {
    status = usage(e.what());
  } catch (const std::exception& e) {
    std::cerr << "world_standin_ctl: " << e.what() << "\n";
    status = 1;
  }
  // Skips static destruction, which can crash while transport threads run.
  std::cout.flush();
  std::cerr.flush();
  _exit(status);
}

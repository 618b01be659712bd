#include "rig.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include <sim_scene_testing/scene_fixture.hpp>
#include <sim_scene_testing/service_call.hpp>

#include "caller.hpp"
#include "proc_status.hpp"

namespace sim_scene_benchmarks {

namespace {

using namespace std::chrono_literals;

// Generous: a world of many models takes a while to load, and the first
// request of a process waits for discovery.
constexpr auto kStartTimeout = 60s;
constexpr auto kStopTimeout = 10s;
constexpr int kTailLines = 40;

std::unique_ptr<sim_scene_testing::ChildProcess> startAndAwait(const std::vector<std::string>& argv,
                                                               const std::string& ready_text) {
  auto process = std::make_unique<sim_scene_testing::ChildProcess>(argv);
  if (!process->waitForOutput(ready_text, kStartTimeout)) {
    throw std::runtime_error(argv.front() + " did not come up:\n" + process->output());
  }
  return process;
}

void stop(std::unique_ptr<sim_scene_testing::ChildProcess>& process) {
  if (process && process->running()) {
    process->signal(SIGTERM);
    process->waitForExit(kStopTimeout);
  }
  process.reset();  // kills what is still running
}

void showTail(const std::string& who,
              const std::unique_ptr<sim_scene_testing::ChildProcess>& process) {
  if (!process) {
    return;
  }
  const std::string output = process->output();
  std::size_t start = output.size();
  for (int lines = 0; lines < kTailLines && start != 0 && start != std::string::npos; ++lines) {
    start = output.rfind('\n', start - 1);
  }
  start = start == std::string::npos ? 0 : start;
  std::fprintf(stderr, "--- last lines of %s ---%s\n", who.c_str(), output.substr(start).c_str());
}

}  // namespace

std::string echoExecutable() {
  return sim_scene_testing::findProgram("lib/sim_scene_benchmarks/bench_echo", "BENCH_ECHO_EXE");
}

Rig::Rig(const RigOptions& options) {
  std::vector<std::string> world_argv{sim_scene_testing::worldExecutable()};
  world_argv.insert(world_argv.end(), options.world_args.begin(), options.world_args.end());
  world_process_ = startAndAwait(world_argv, " ready: ");
  world_client_ = std::make_unique<world_standin::Client>(world_name_);
  if (!world_client_->waitReady(kStartTimeout)) {
    throw std::runtime_error("the world does not answer:\n" + world_process_->output());
  }

  const std::string node_program = sim_scene_testing::nodeExecutable();
  std::vector<std::string> node_argv{node_program, "--ros-args"};
  node_argv.insert(node_argv.end(), options.node_args.begin(), options.node_args.end());
  node_process_ = startAndAwait(node_argv, kNodeReadyText);
  node_pid_ = childRunning(node_program);
  if (node_pid_ < 0) {
    throw std::runtime_error("cannot find the node's process");
  }
  if (options.echo) {
    echo_process_ = startAndAwait({echoExecutable()}, kEchoReadyText);
  }

  ros_node_ = std::make_shared<rclcpp::Node>("sim_scene_bench");
  attach_client_ = connectClient<AttachModel>(ros_node_, "/sim_scene/attach");
  detach_client_ = connectClient<DetachModel>(ros_node_, "/sim_scene/detach");
  if (options.echo) {
    echo_attach_client_ =
        connectClient<AttachModel>(ros_node_, std::string("/") + kEchoName + "/attach");
    echo_detach_client_ =
        connectClient<DetachModel>(ros_node_, std::string("/") + kEchoName + "/detach");
  }
}

Rig::~Rig() {
  if (std::uncaught_exceptions() > 0) {
    // What the processes said last is what tells a failed measure apart.
    showTail("the node", node_process_);
    showTail("the world", world_process_);
  }
  stop(node_process_);
  stop(echo_process_);
  stop(world_process_);
}

AttachModel::Response Rig::attach(const std::string& child, const std::string& hold) {
  return sim_scene_testing::callService<AttachModel>(ros_node_, attach_client_,
                                                     attachRequest(child, hold));
}

DetachModel::Response Rig::detach(const std::string& child, const std::string& hold) {
  return sim_scene_testing::callService<DetachModel>(ros_node_, detach_client_,
                                                     detachRequest(child, hold));
}

AttachModel::Response Rig::echoAttach(const std::string& child) {
  return sim_scene_testing::callService<AttachModel>(ros_node_, echo_attach_client_,
                                                     attachRequest(child, ""));
}

DetachModel::Response Rig::echoDetach(const std::string& child) {
  return sim_scene_testing::callService<DetachModel>(ros_node_, echo_detach_client_,
                                                     detachRequest(child, ""));
}

void Rig::setNodeParameter(const std::string& name, const std::string& value) {
  sim_scene_testing::ChildProcess set(
      {sim_scene_testing::cliExecutable(), "param", "set", "/sim_scene", name, value});
  if (set.waitForExit(kStartTimeout) != 0) {
    throw std::runtime_error("could not set " + name + " to " + value + ":\n" + set.output());
  }
}

long Rig::nodeResidentKiB() const {
  return residentKiB(node_pid_);
}

std::size_t Rig::nodeLogLines(const std::string& fragment) const {
  return nodeLog(fragment).size();
}

std::vector<std::string> Rig::nodeLog(const std::string& fragment) const {
  return sim_scene_testing::linesContaining(node_process_->output(), fragment);
}

}  // namespace sim_scene_benchmarks

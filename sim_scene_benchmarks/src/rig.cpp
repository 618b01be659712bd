#include "rig.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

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

  node_args_ = options.node_args;
  if (options.start_node) {
    startNode();
  }
  if (options.echo) {
    echo_process_ = startAndAwait({echoExecutable()}, kEchoReadyText);
  }

  ros_node_ = std::make_shared<rclcpp::Node>("sim_scene_bench");
  if (options.start_node) {
    attach_client_ = connectClient<AttachModel>(ros_node_, "/sim_scene/attach");
    detach_client_ = connectClient<DetachModel>(ros_node_, "/sim_scene/detach");
  } else {
    attach_client_ = ros_node_->create_client<AttachModel>("/sim_scene/attach");
    detach_client_ = ros_node_->create_client<DetachModel>("/sim_scene/detach");
  }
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

std::string Rig::startNode() {
  if (node_process_) {
    throw std::logic_error("the node runs already");
  }
  const std::string program = sim_scene_testing::nodeExecutable();
  std::vector<std::string> argv{program, "--ros-args"};
  argv.insert(argv.end(), node_args_.begin(), node_args_.end());
  node_process_ = std::make_unique<sim_scene_testing::ChildProcess>(argv);
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  std::vector<std::string> ready;
  while ((ready = nodeLog(kNodeReadyText)).empty()) {
    if (!node_process_->running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error(program + " did not come up:\n" + node_process_->output());
    }
    std::this_thread::sleep_for(1ms);
  }
  node_pid_ = childRunning(program);
  if (node_pid_ < 0) {
    throw std::runtime_error("cannot find the node's process");
  }
  return ready.front();
}

void Rig::stopNode() {
  stop(node_process_);
  node_pid_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (attach_client_->service_is_ready()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the stopped node's services are still offered");
    }
    std::this_thread::sleep_for(1ms);
  }
}

AttachModel::Response Rig::attach(const std::string& child, const std::string& hold) {
  return attach(attachRequest(child, hold));
}

AttachModel::Response Rig::attach(std::shared_ptr<AttachModel::Request> request) {
  return sim_scene_testing::callService<AttachModel>(ros_node_, attach_client_, std::move(request));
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
  if (!node_process_) {
    return {};
  }
  return sim_scene_testing::linesContaining(node_process_->output(), fragment);
}

}  // namespace sim_scene_benchmarks

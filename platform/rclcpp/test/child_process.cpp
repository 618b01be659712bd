#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string temp_path(const char* kind) {
  static std::atomic<int> counter{0};
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/rclcpp_standin_test_" + std::to_string(getpid()) +
         "_" + std::to_string(counter++) + "." + kind;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
    : out_path_(temp_path("out")), err_path_(temp_path("err")) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

void ChildProcess::signal(int signo) const {
  kill(pid_, signo);
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ChildProcess::out() const {
  return read_file(out_path_);
}
std::string ChildProcess::err() const {
  return read_file(err_path_);
}

Finished run_to_end(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  ChildProcess child(argv);
  const int status = child.wait(timeout);
  return {status, child.out(), child.err()};
}

void use_own_partition(const std::string& test_name) {
  const std::string partition = test_name + "_" + std::to_string(getpid());
  setenv("IGN_PARTITION", partition.c_str(), 1);
  setenv("GZ_PARTITION", partition.c_str(), 1);
  setenv("IGN_IP", "127.0.0.1", 1);
  // Discovery ports of the test's ROS 2 domain, as DDS derives its ports from the domain: the
  // domain alone then keeps parallel tests' ROS traffic apart, and parallel tests do not flood
  // each other's discovery (lost announcements on a busy machine).
  const char* domain = getenv("ROS_DOMAIN_ID");
  const int domain_id = domain != nullptr && *domain != '\0' ? atoi(domain) : 0;
  setenv("IGN_DISCOVERY_MSG_PORT", std::to_string(30000 + domain_id * 2).c_str(), 1);
  setenv("IGN_DISCOVERY_SRV_PORT", std::to_string(30001 + domain_id * 2).c_str(), 1);
}

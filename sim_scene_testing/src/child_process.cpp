/*
 * Starts a child with fork and exec, sends its output to a log file and reads that file back
 * whenever output is asked for. The child is reaped in one place, waitForExit(), which keeps the
 * result in status_; running() and the destructor go through it, while waitForOutput() merely
 * peeks at the child. Two free functions find the program to start and pick lines out of captured
 * text.
 */
#include "sim_scene_testing/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sim_scene_testing {

namespace {

// The pid keeps test processes that run side by side apart, the counter the children of one
// process: with pid 4711 the second child logs to sim_scene_test_4711_2.log.
std::string newLogPath() {
  static int counter = 0;
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/sim_scene_test_" +
         std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".log";
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : log_path_(newLogPath()) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  // O_CLOEXEC closes this descriptor at exec; the copies dup2() makes on stdout and stderr do not
  // inherit the flag and stay open.
  const int log = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) {
    throw std::runtime_error("cannot create " + log_path_);
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test killed on its timeout must not leave its world and node behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl() took effect would trigger no signal; the changed parent
    // pid tells the child to leave by itself.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    const int null_input = ::open("/dev/null", O_RDONLY);
    ::dup2(null_input, STDIN_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(log);
  if (pid_ < 0) {
    throw std::runtime_error("cannot start " + argv.front());
  }
}

ChildProcess::~ChildProcess() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    waitForExit(std::chrono::seconds(5));
  }
  ::unlink(log_path_.c_str());
}

std::string ChildProcess::output() const {
  std::ifstream file(log_path_);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (output().find(text) != std::string::npos) {
      return true;
    }
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so waitForExit() can still collect its status. status_ is
    // asked first because waitid() no longer finds a reaped child. While the child runs, si_pid
    // stays 0.
    const bool ended =
        status_.has_value() ||
        (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_);
    if (ended) {
      // Ended: one last look at what it wrote.
      return output().find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void ChildProcess::signal(int signal_number) const {
  ::kill(pid_, signal_number);
}

// Looks at the child before the clock, so a timeout of 0 still checks once. An exit(3) gives 3, a
// SIGKILL -1; later calls return the kept status without waiting on a reaped pid.
std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

bool ChildProcess::running() {
  return !waitForExit(std::chrono::milliseconds(0));
}

std::string findProgram(const std::string& relative, const char* override_variable) {
  if (const char* chosen = std::getenv(override_variable)) {
    // Returned as it stands, without the X_OK check that the prefixes get.
    return chosen;
  }
  const char* prefixes = std::getenv("AMENT_PREFIX_PATH");
  std::istringstream stream(prefixes != nullptr ? prefixes : "");
  for (std::string prefix; std::getline(stream, prefix, ':');) {
    const std::string candidate = prefix + "/" + relative;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  throw std::runtime_error("cannot find " + relative + " under AMENT_PREFIX_PATH; set " +
                           override_variable);
}

std::vector<std::string> linesContaining(const std::string& text, const std::string& fragment) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (line.find(fragment) != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace sim_scene_testing

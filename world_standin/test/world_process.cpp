/*
 * Forks the executable with stdout and stderr on one pipe, which a reader thread drains into a
 * string under a mutex. Callers block on that string for a line, or poll for the exit. The exit
 * status is stored once the child is reaped, so later waits and signals go by the stored value.
 */
#include "world_process.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace world_standin::test {

WorldProcess::WorldProcess(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_strings{WORLD_STANDIN_EXECUTABLE};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argv_strings, which must not change or go away before execv.
  for (auto& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A test that a sanitizer or its timeout ends must not leave a world
    // serving behind it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl sends no death signal; the changed parent pid reveals it.
    if (getppid() != parent) _exit(127);
    dup2(pipe_fds[1], STDOUT_FILENO);
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With this end left open here, read() would never see the end of the pipe and joining the
  // reader would hang.
  close(pipe_fds[1]);
  fd_ = pipe_fds[0];
  reader_ = std::thread([this] { read(); });
}

WorldProcess::~WorldProcess() {
  if (wait(std::chrono::milliseconds(0)) == -1) terminate(SIGKILL, std::chrono::seconds(10));
  if (reader_.joinable()) reader_.join();
  close(fd_);
}

void WorldProcess::read() {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buffer, static_cast<size_t>(n));
    }
    changed_.notify_all();
  }
}

bool WorldProcess::waitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // The very first line has no newline before it, hence the separate check at offset 0.
    return output_.compare(0, prefix.size(), prefix) == 0 ||
           output_.find("\n" + prefix) != std::string::npos;
  });
}

int WorldProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (status_ == -1) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Exit code 3 gives 3; SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // What the process wrote last may still be in the pipe: the reader
      // ends at the end of it, so output() is whole once this returns.
      if (reader_.joinable()) reader_.join();
      break;
    }
    // Checked after waitpid, so a zero timeout still polls once, as the destructor needs.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

int WorldProcess::terminate(int signal, std::chrono::milliseconds timeout) {
  // Once reaped, the pid may belong to another process, so nothing is sent.
  if (status_ == -1) kill(pid_, signal);
  return wait(timeout);
}

std::string WorldProcess::output() {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

}  // namespace world_standin::test

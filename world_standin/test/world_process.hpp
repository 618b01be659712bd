// Runs the world_standin executable as a child process of a test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace world_standin::test {

class WorldProcess {
public:
  // Starts the executable with `args`; stdout and stderr are collected.
  explicit WorldProcess(const std::vector<std::string>& args);
  ~WorldProcess();  // kills it when still running

  // Waits for an output line that starts with `prefix`.
  bool waitForLine(const std::string& prefix, std::chrono::milliseconds timeout);
  // Waits for the ready line.
  bool waitReady() { return waitForLine("world '", std::chrono::seconds(20)); }
  // Waits for the process to end; its exit status, or -1 (still running) or
  // 128 + signal (killed by a signal).
  int wait(std::chrono::milliseconds timeout);
  // Sends `signal`, then waits for the end.
  int terminate(int signal, std::chrono::milliseconds timeout);
  std::string output();

private:
  void read();

  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  std::thread reader_;
};

}  // namespace world_standin::test

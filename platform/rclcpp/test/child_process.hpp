#ifndef RCLCPP_STANDIN_TEST__CHILD_PROCESS_HPP_
#define RCLCPP_STANDIN_TEST__CHILD_PROCESS_HPP_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A program started by a test, with its standard output and error kept in files.
class ChildProcess {
public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void signal(int signo) const;
  // The exit status, 128 + signal number for a child killed by a signal, -1 at the timeout.
  int wait(std::chrono::milliseconds timeout);
  std::string out() const;
  std::string err() const;

private:
  pid_t pid_ = -1;
  std::string out_path_;
  std::string err_path_;
};

struct Finished {
  int status;
  std::string out;
  std::string err;
};

// Runs a program to its end (killed after the timeout, status -1).
Finished run_to_end(const std::vector<std::string>& argv,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Gives the test process its own transport partition and the discovery ports of its ROS 2
// domain, inherited by its children: parallel tests' simulator traffic never meets, and their
// ROS traffic meets unless they share a domain, as with DDS.
void use_own_partition(const std::string& test_name);

#endif  // RCLCPP_STANDIN_TEST__CHILD_PROCESS_HPP_

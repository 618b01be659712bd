// A program started by a test, with its output captured in a file.
#ifndef SIM_SCENE_TESTING__CHILD_PROCESS_HPP_
#define SIM_SCENE_TESTING__CHILD_PROCESS_HPP_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sim_scene_testing {

class ChildProcess {
public:
  /// Starts `argv` with the test's environment; stdout and stderr both go
  /// to one log file.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Everything the process has written so far.
  std::string output() const;

  /// Waits until the output contains `text`; false on timeout or exit.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const;

  void signal(int signal_number) const;

  /// The exit status once the process ended on its own within `timeout`;
  /// -1 when a signal ended it, nullopt on timeout.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);

  bool running();

private:
  pid_t pid_ = -1;
  std::string log_path_;
  std::optional<int> status_;
};

/// The program installed at `relative` (e.g. "lib/sim_scene/sim_scene")
/// under the first prefix of AMENT_PREFIX_PATH that has it, unless the
/// environment variable `override_variable` names one; throws when none does.
std::string findProgram(const std::string& relative, const char* override_variable);

/// The lines of `text` that contain `fragment`.
std::vector<std::string> linesContaining(const std::string& text, const std::string& fragment);

}  // namespace sim_scene_testing

#endif  // SIM_SCENE_TESTING__CHILD_PROCESS_HPP_

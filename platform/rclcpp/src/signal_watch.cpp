/*
 * Turns SIGINT and SIGTERM into a process_state().stop() call on an ordinary thread, since a
 * signal handler may do little more than write(2). The handler puts a byte into a pipe; the
 * watcher thread, blocked on the other end, reads it and calls stop(). Install and uninstall
 * serialize on one mutex, and the pipe stays open between them for the next install.
 */
#include "signal_watch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "process_state.hpp"

namespace rclcpp {
namespace detail {
namespace {

constexpr char kSignalled = 's';
constexpr char kQuit = 'q';

int g_pipe[2] = {-1, -1};

struct Installed {
  std::mutex mutex;
  bool active = false;
  bool sigint = false;
  bool sigterm = false;
  struct sigaction old_sigint {};
  struct sigaction old_sigterm {};
  std::thread watcher;
};

// Allocated once and never freed: destroying a watcher that is still joinable at process exit
// would call std::terminate.
Installed& installed() {
  static Installed* state = new Installed;
  return *state;
}

extern "C" void on_signal(int) {
  const int saved = errno;
  const char byte = kSignalled;
  // Only write(2) here: it is async-signal-safe; a full pipe already carries a wake-up.
  [[maybe_unused]] ssize_t written = write(g_pipe[1], &byte, 1);
  errno = saved;
}

void watch() {
  char byte = 0;
  while (true) {
    ssize_t got = read(g_pipe[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == kQuit) return;
    process_state().stop();
  }
}

void install_one(int signo, struct sigaction& old) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(signo, &action, &old) != 0) {
    throw std::system_error(errno, std::generic_category(), "sigaction");
  }
}

}  // namespace

void install_signal_handlers(SignalHandlerOptions options) {
  Installed& state = installed();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.active || options == SignalHandlerOptions::None) return;
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  // The write end must not block, or the handler could hang on a full pipe in whichever thread it
  // interrupted.
  fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
  state.sigint = options == SignalHandlerOptions::All || options == SignalHandlerOptions::SigInt;
  state.sigterm = options == SignalHandlerOptions::All || options == SignalHandlerOptions::SigTerm;
  if (state.sigint) install_one(SIGINT, state.old_sigint);
  if (state.sigterm) install_one(SIGTERM, state.old_sigterm);
  state.watcher = std::thread(watch);
  state.active = true;
}

void uninstall_signal_handlers() {
  Installed& state = installed();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.active) return;
  if (state.sigint) sigaction(SIGINT, &state.old_sigint, nullptr);
  if (state.sigterm) sigaction(SIGTERM, &state.old_sigterm, nullptr);
  const char byte = kQuit;
  // A full pipe gives EAGAIN; the watcher is still draining it, so retrying gets the quit byte in.
  while (write(g_pipe[1], &byte, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  state.watcher.join();
  // Drain wake-ups of signals that came after the quit byte was read.
  fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
  char drained = 0;
  while (read(g_pipe[0], &drained, 1) > 0) {
  }
  // Blocking again for the next install's watcher, whose read would otherwise fail with EAGAIN and
  // end the thread at once.
  fcntl(g_pipe[0], F_SETFL, 0);
  state.active = false;
}

}  // namespace detail
}  // namespace rclcpp

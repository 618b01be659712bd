/*
 * Answers questions about processes and UDP sockets by parsing the text that Linux serves under
 * /proc. Each call reads /proc afresh and nothing is kept in between, so a result is a snapshot
 * that may be outdated by the time it is used. The pid that childRunning finds can be handed to
 * residentKiB, which throws if the process has gone by then.
 */
#include "proc_status.hpp"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace sim_scene_benchmarks {

namespace {

// The kernel keeps at most this many characters of a command name.
constexpr std::size_t kCommandNameLength = 15;

// "/opt/bin/sim_scene_stand_in" becomes "sim_scene_stand". Two programs that share their first 15
// characters cannot be told apart.
std::string commandName(const std::string& program) {
  const auto slash = program.rfind('/');
  const std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
  return base.substr(0, kCommandNameLength);
}

// Parent id and command name from /proc/<pid>/stat, whose name field may
// itself hold blanks and parentheses.
bool readStat(const std::string& pid, pid_t& parent, std::string& name) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) {
    return false;
  }
  // The outermost parentheses delimit the name: "12 (a) b) S 1" gives the name "a) b", state S and
  // parent 1.
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    return false;
  }
  name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 1));
  char state = 0;
  return static_cast<bool>(rest >> state >> parent);
}

}  // namespace

std::string ownProgram() {
  char path[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) {
    throw std::runtime_error("cannot find this program's path");
  }
  return std::string(path, static_cast<std::size_t>(length));
}

pid_t childRunning(const std::string& program) {
  const std::string wanted = commandName(program);
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) {
    return -1;
  }
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    pid_t parent = 0;
    std::string name;
    // A process may end between the listing and this read; readStat then returns false and the
    // scan goes on.
    if (readStat(pid, parent, name) && parent == ::getpid() && name == wanted) {
      return static_cast<pid_t>(std::stol(pid));
    }
  }
  return -1;
}

long residentKiB(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(file, line);) {
    // A prefix test. stol skips the blanks before the figure and stops at the unit after it.
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  throw std::runtime_error("no VmRSS for process " + std::to_string(pid));
}

long udpDropsOnPort(int port) {
  // "sl local_address rem_address st tx_queue:rx_queue ... drops", the
  // address as hex "0100007F:2B8E".
  std::ifstream file("/proc/net/udp");
  std::string line;
  // The first line holds the column titles.
  std::getline(file, line);
  long drops = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot;
    std::string local;
    fields >> slot >> local;
    const auto colon = local.find(':');
    // The port is hexadecimal: "0100007F:2B8E" is port 11150.
    if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) {
      continue;
    }
    // The drops stand in the last column, so the fields are read through to the end.
    std::string last;
    for (std::string field; fields >> field;) {
      last = field;
    }
    drops += std::stol(last);
  }
  return drops;
}

}  // namespace sim_scene_benchmarks

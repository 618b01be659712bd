// What /proc tells about processes this one started.
#ifndef SIM_SCENE_BENCHMARKS__PROC_STATUS_HPP_
#define SIM_SCENE_BENCHMARKS__PROC_STATUS_HPP_

#include <sys/types.h>

#include <string>

namespace sim_scene_benchmarks {

/// This program's path; throws std::runtime_error when /proc does not tell.
std::string ownProgram();

/// The id of a child of this process that runs `program` (a path or a bare
/// name, compared as the kernel's 15-character command name); -1 when none.
pid_t childRunning(const std::string& program);

/// The resident set size (VmRSS) of `pid` in KiB; throws std::runtime_error
/// when the process is gone.
long residentKiB(pid_t pid);

/// The datagrams that the UDP sockets bound to `port` have dropped so far
/// for want of receive buffer (the drops of /proc/net/udp).
long udpDropsOnPort(int port);

}  // namespace sim_scene_benchmarks

#endif  // SIM_SCENE_BENCHMARKS__PROC_STATUS_HPP_

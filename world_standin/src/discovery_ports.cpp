#include "world_standin/discovery_ports.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace world_standin {

void useOwnDiscoveryPorts() {
  // Below the ephemeral range; the pid keeps concurrent tests apart.
  const int message_port = 11000 + (::getpid() % 9000) * 2;
  const std::string service_port = std::to_string(message_port + 1);
  for (const char* prefix : {"IGN", "GZ"}) {
    const std::string name = prefix;
    ::setenv((name + "_DISCOVERY_MSG_PORT").c_str(), std::to_string(message_port).c_str(), 1);
    ::setenv((name + "_DISCOVERY_SRV_PORT").c_str(), service_port.c_str(), 1);
  }
}

}  // namespace world_standin

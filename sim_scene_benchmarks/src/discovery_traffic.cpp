/*
 * Measures how many discovery datagrams reach this process per second. The constructor joins the
 * multicast group and starts a thread that bumps an atomic counter; ratePerSecond() turns the
 * counter's growth since its last call into a rate. The destructor stops the thread before it
 * closes the socket they share.
 */
#include "discovery_traffic.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace sim_scene_benchmarks {

namespace {

// What the transport of this platform uses when nothing else is set; its
// multicast group is fixed.
constexpr int kDefaultMessagePort = 10317;
constexpr int kDefaultServicePort = 10318;
constexpr char kGroup[] = "239.255.0.7";

// The first variable that is set wins, even when its value is empty; the fallback serves only when
// neither is set.
std::string environment(const char* first, const char* second, const std::string& fallback) {
  for (const char* name : {first, second}) {
    if (const char* value = std::getenv(name)) {
      return value;
    }
  }
  return fallback;
}

}  // namespace

DiscoveryPorts discoveryPorts() {
  return {std::stoi(environment("IGN_DISCOVERY_MSG_PORT", "GZ_DISCOVERY_MSG_PORT",
                                std::to_string(kDefaultMessagePort))),
          std::stoi(environment("IGN_DISCOVERY_SRV_PORT", "GZ_DISCOVERY_SRV_PORT",
                                std::to_string(kDefaultServicePort)))};
}

DiscoveryTraffic::DiscoveryTraffic() : counted_at_(std::chrono::steady_clock::now()) {
  const int port = discoveryPorts().messages;
  const std::string interface = environment("IGN_IP", "GZ_IP", "127.0.0.1");

  socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket_ < 0) {
    throw std::runtime_error("cannot open a socket for discovery");
  }
  // Shared with the transport's own sockets on the port; a large buffer so
  // that the counting itself loses little.
  const int yes = 1;
  const int buffer = 8 << 20;
  // Wakes a blocked recv every 200 ms, so that receive() sees stopping_ on a silent network too;
  // without it the destructor's join could wait forever.
  const timeval wake{0, 200 * 1000};
  ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof(wake));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ip_mreq membership{};
  membership.imr_multiaddr.s_addr = ::inet_addr(kGroup);
  membership.imr_interface.s_addr = ::inet_addr(interface.c_str());
  // A throwing constructor never runs the destructor, so the socket is closed here.
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
    ::close(socket_);
    throw std::runtime_error("cannot join the discovery group on port " + std::to_string(port));
  }
  receiver_ = std::thread([this] { receive(); });
}

DiscoveryTraffic::~DiscoveryTraffic() {
  stopping_ = true;
  receiver_.join();
  ::close(socket_);
}

double DiscoveryTraffic::ratePerSecond(std::chrono::milliseconds at_least) {
  // Returns at once when the window has already passed.
  std::this_thread::sleep_until(counted_at_ + at_least);
  const auto now = std::chrono::steady_clock::now();
  // Read once, so that datagrams arriving from here on count towards the next window. With
  // counted_ at 1200, 1700 now and 5 s between, the rate is 100.
  const long datagrams = datagrams_;
  const double seconds = std::chrono::duration<double>(now - counted_at_).count();
  const double rate = seconds > 0.0 ? static_cast<double>(datagrams - counted_) / seconds : 0.0;
  counted_ = datagrams;
  counted_at_ = now;
  return rate;
}

void DiscoveryTraffic::receive() {
  char datagram[65536];
  while (!stopping_) {
    // A timeout returns -1 and is not counted; the contents are ignored.
    if (::recv(socket_, datagram, sizeof(datagram), 0) >= 0) {
      ++datagrams_;
    }
  }
}

}  // namespace sim_scene_benchmarks

#include <unistd.h>
#include <ignition/transport/NodeShared.hh>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "rclcpp_standin/clean_exit.hpp"

namespace rclcpp_standin {
namespace {

void finish(int status, void*) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace

void install_clean_exit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Exit handlers run in reverse order of registration: creating the transport's singleton
    // first puts this handler ahead of the transport's static destructors.
    ignition::transport::NodeShared::Instance();
    on_exit(finish, nullptr);
  });
}

}  // namespace rclcpp_standin

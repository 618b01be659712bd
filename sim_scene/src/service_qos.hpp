// The profile of a service or a client that holds a burst of `depth`
// requests, or answers, at once: reliable, volatile, keeping the last
// `depth`, for requests and responses alike. The middleware keeps only that
// many a node has not taken yet; rclcpp's default of 10 loses the rest of a
// burst. Its type is the one create_service and create_client take on the
// ROS 2 distribution built against: humble's rmw profile, an rclcpp::QoS from
// rclcpp 17 on (jazzy deprecates the rmw form, later releases dropped it).
#ifndef SIM_SCENE__SERVICE_QOS_HPP_
#define SIM_SCENE__SERVICE_QOS_HPP_

#include <cstddef>

#include <rclcpp/version.h>
#include <rclcpp/qos.hpp>

#if RCLCPP_VERSION_MAJOR < 17
#include <rmw/qos_profiles.h>
#endif

namespace sim_scene {

#if RCLCPP_VERSION_MAJOR >= 17
using ServiceQos = rclcpp::QoS;

inline ServiceQos serviceQos(std::size_t depth) {
  return rclcpp::ServicesQoS().reliable().keep_last(depth);
}
#else
using ServiceQos = rmw_qos_profile_t;

inline ServiceQos serviceQos(std::size_t depth) {
  rmw_qos_profile_t profile = rmw_qos_profile_services_default;
  profile.reliability = RMW_QOS_POLICY_RELIABILITY_RELIABLE;
  profile.history = RMW_QOS_POLICY_HISTORY_KEEP_LAST;
  profile.depth = depth;
  return profile;
}
#endif

}  // namespace sim_scene

#endif  // SIM_SCENE__SERVICE_QOS_HPP_

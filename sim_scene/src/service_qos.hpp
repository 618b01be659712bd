// The profiles of the node's services and of their callers: reliable and
// volatile, for requests and responses alike. The middleware keeps only what
// a history holds; rclcpp's default of the last 10 loses the rest of a burst.
// Their type is the one create_service and create_client take on the ROS 2
// distribution built against: humble's rmw profile, an rclcpp::QoS from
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

/// Keeps every request until the node takes it, and every answer until its
/// caller has it. The node refuses what is beyond its own limit only once it
/// has taken it: a burst its executor has not caught up with must be held,
/// whatever its size, not pushed out unanswered.
inline ServiceQos servingQos() {
  return rclcpp::ServicesQoS().reliable().keep_all();
}

/// Keeps the last `depth` answers: a caller's, sized to the calls it has in
/// flight.
inline ServiceQos callingQos(std::size_t depth) {
  return rclcpp::ServicesQoS().reliable().keep_last(depth);
}
#else
using ServiceQos = rmw_qos_profile_t;

inline ServiceQos servingQos() {
  rmw_qos_profile_t profile = rmw_qos_profile_services_default;
  profile.reliability = RMW_QOS_POLICY_RELIABILITY_RELIABLE;
  profile.history = RMW_QOS_POLICY_HISTORY_KEEP_ALL;
  return profile;
}

inline ServiceQos callingQos(std::size_t depth) {
  rmw_qos_profile_t profile = rmw_qos_profile_services_default;
  profile.reliability = RMW_QOS_POLICY_RELIABILITY_RELIABLE;
  profile.history = RMW_QOS_POLICY_HISTORY_KEEP_LAST;
  profile.depth = depth;
  return profile;
}
#endif

}  // namespace sim_scene

#endif  // SIM_SCENE__SERVICE_QOS_HPP_

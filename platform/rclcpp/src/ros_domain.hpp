#ifndef RCLCPP_STANDIN__ROS_DOMAIN_HPP_
#define RCLCPP_STANDIN__ROS_DOMAIN_HPP_

#include <cstddef>
#include <ignition/transport/NodeOptions.hh>

// The ROS 2 domain decides which processes the ROS traffic of this process meets, as it does
// with DDS: the traffic travels in a transport partition of the domain's own, whatever
// IGN_PARTITION / GZ_PARTITION say (those stay the simulator's).
namespace rclcpp {
namespace detail {

// The largest domain id DDS can map to ports.
constexpr size_t kMaxDomainId = 232;

// The domain ROS_DOMAIN_ID names, 0 when it is unset or empty; RCLError for anything but a
// whole number from 0 to kMaxDomainId.
size_t domain_id_from_environment();

// For every transport node that carries ROS traffic: the partition of the context's domain.
ignition::transport::NodeOptions ros_transport_options();

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP_STANDIN__ROS_DOMAIN_HPP_

#ifndef RCLCPP__DETAIL__RMW_REQUEST_ID_HPP_
#define RCLCPP__DETAIL__RMW_REQUEST_ID_HPP_

#include <cstdint>

// The identity of one service request, as the ROS 2 middleware layer declares it.
struct rmw_request_id_t {
  uint8_t writer_guid[16];
  int64_t sequence_number;
};

#endif  // RCLCPP__DETAIL__RMW_REQUEST_ID_HPP_

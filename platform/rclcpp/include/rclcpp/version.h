#ifndef RCLCPP__VERSION_H_
#define RCLCPP__VERSION_H_

// The rclcpp release whose interface this one follows. Code that must build against several
// ROS 2 distributions tells them apart by the major version: 16 is humble, 28 jazzy; from 28.3.2
// on (rolling, then kilted) create_service and create_client take only an rclcpp::QoS.
#define RCLCPP_VERSION_MAJOR (29)
#define RCLCPP_VERSION_MINOR (3)
#define RCLCPP_VERSION_PATCH (0)
#define RCLCPP_VERSION_STR "29.3.0"

#endif  // RCLCPP__VERSION_H_

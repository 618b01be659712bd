#ifndef RCLCPP__EXECUTORS_HPP_
#define RCLCPP__EXECUTORS_HPP_

#include "rclcpp/executor.hpp"
#include "rclcpp/executors/single_threaded_executor.hpp"

#endif  // RCLCPP__EXECUTORS_HPP_

#ifndef RCLCPP__LOGGING_HPP_
#define RCLCPP__LOGGING_HPP_

#include <rcutils/logging_macros.h>

#include <type_traits>

#include "rclcpp/logger.hpp"

#define RCLCPP_LOG_STANDIN_CHECK_LOGGER(logger)                                           \
  static_assert(std::is_same<std::remove_cv_t<std::remove_reference_t<decltype(logger)>>, \
                             ::rclcpp::Logger>::value,                                    \
                "First argument to logging macros must be an rclcpp::Logger")

#define RCLCPP_DEBUG(logger, ...)                              \
  do {                                                         \
    RCLCPP_LOG_STANDIN_CHECK_LOGGER(logger);                   \
    RCUTILS_LOG_DEBUG_NAMED((logger).get_name(), __VA_ARGS__); \
  } while (0)

#define RCLCPP_INFO(logger, ...)                              \
  do {                                                        \
    RCLCPP_LOG_STANDIN_CHECK_LOGGER(logger);                  \
    RCUTILS_LOG_INFO_NAMED((logger).get_name(), __VA_ARGS__); \
  } while (0)

#define RCLCPP_WARN(logger, ...)                              \
  do {                                                        \
    RCLCPP_LOG_STANDIN_CHECK_LOGGER(logger);                  \
    RCUTILS_LOG_WARN_NAMED((logger).get_name(), __VA_ARGS__); \
  } while (0)

#define RCLCPP_ERROR(logger, ...)                              \
  do {                                                         \
    RCLCPP_LOG_STANDIN_CHECK_LOGGER(logger);                   \
    RCUTILS_LOG_ERROR_NAMED((logger).get_name(), __VA_ARGS__); \
  } while (0)

#define RCLCPP_FATAL(logger, ...)                              \
  do {                                                         \
    RCLCPP_LOG_STANDIN_CHECK_LOGGER(logger);                   \
    RCUTILS_LOG_FATAL_NAMED((logger).get_name(), __VA_ARGS__); \
  } while (0)

#endif  // RCLCPP__LOGGING_HPP_

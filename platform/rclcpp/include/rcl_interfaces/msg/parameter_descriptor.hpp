#ifndef RCL_INTERFACES__MSG__PARAMETER_DESCRIPTOR_HPP_
#define RCL_INTERFACES__MSG__PARAMETER_DESCRIPTOR_HPP_

#include <rosidl_runtime_cpp/bounded_vector.hpp>

#include <cstdint>
#include <string>

#include "rcl_interfaces/msg/floating_point_range.hpp"
#include "rcl_interfaces/msg/integer_range.hpp"

namespace rcl_interfaces {
namespace msg {

// The fields of the ROS 2 message; the ranges are sequences of at most one, as there.
struct ParameterDescriptor {
  std::string name;
  uint8_t type = 0;
  std::string description;
  std::string additional_constraints;
  bool read_only = false;
  bool dynamic_typing = false;
  rosidl_runtime_cpp::BoundedVector<FloatingPointRange, 1> floating_point_range;
  rosidl_runtime_cpp::BoundedVector<IntegerRange, 1> integer_range;
};

}  // namespace msg
}  // namespace rcl_interfaces

#endif  // RCL_INTERFACES__MSG__PARAMETER_DESCRIPTOR_HPP_

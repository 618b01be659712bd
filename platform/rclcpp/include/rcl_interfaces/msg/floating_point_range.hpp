#ifndef RCL_INTERFACES__MSG__FLOATING_POINT_RANGE_HPP_
#define RCL_INTERFACES__MSG__FLOATING_POINT_RANGE_HPP_

namespace rcl_interfaces {
namespace msg {

// From `from_value` to `to_value`, both included (within a small tolerance); a `step` other
// than 0 allows only the values that many apart from `from_value` (and `to_value`).
struct FloatingPointRange {
  double from_value = 0.0;
  double to_value = 0.0;
  double step = 0.0;
};

}  // namespace msg
}  // namespace rcl_interfaces

#endif  // RCL_INTERFACES__MSG__FLOATING_POINT_RANGE_HPP_

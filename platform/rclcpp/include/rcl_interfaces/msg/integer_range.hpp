#ifndef RCL_INTERFACES__MSG__INTEGER_RANGE_HPP_
#define RCL_INTERFACES__MSG__INTEGER_RANGE_HPP_

#include <cstdint>

namespace rcl_interfaces {
namespace msg {

// From `from_value` to `to_value`, both included; a `step` other than 0 allows only the values
// that many apart from `from_value` (and `to_value`).
struct IntegerRange {
  int64_t from_value = 0;
  int64_t to_value = 0;
  uint64_t step = 0;
};

}  // namespace msg
}  // namespace rcl_interfaces

#endif  // RCL_INTERFACES__MSG__INTEGER_RANGE_HPP_

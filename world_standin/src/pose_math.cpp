#include "pose_math.hpp"

namespace world_standin {
namespace {

struct Quaternion {
  double w, x, y, z;
};

Quaternion product(const Quaternion& a, const Quaternion& b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// v rotated by the unit quaternion q: q v q*.
Quaternion rotate(const Quaternion& q, double x, double y, double z) {
  return product(product(q, {0.0, x, y, z}), {q.w, -q.x, -q.y, -q.z});
}

}  // namespace

Pose compose(const Pose& parent, const Pose& child) {
  const Quaternion q{parent.qw, parent.qx, parent.qy, parent.qz};
  const Quaternion offset = rotate(q, child.x, child.y, child.z);
  const Quaternion r = product(q, {child.qw, child.qx, child.qy, child.qz});
  return {parent.x + offset.x, parent.y + offset.y, parent.z + offset.z, r.w, r.x, r.y, r.z};
}

Pose inverse(const Pose& pose) {
  const Quaternion conjugate{pose.qw, -pose.qx, -pose.qy, -pose.qz};
  const Quaternion back = rotate(conjugate, -pose.x, -pose.y, -pose.z);
  return {back.x, back.y, back.z, conjugate.w, conjugate.x, conjugate.y, conjugate.z};
}

bool operator==(const Pose& a, const Pose& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.qw == b.qw && a.qx == b.qx && a.qy == b.qy &&
         a.qz == b.qz;
}

}  // namespace world_standin

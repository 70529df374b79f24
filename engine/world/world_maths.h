// Small vector helpers the collision and static-world code reads better with: component-wise
// arithmetic on the platform's plain Vector3, and the few matrix steps the tests repeat.
#pragma once
#include <cmath>

#include "platform/gfx/gfx_types.h"
#include "platform/gfxutil/maths.h"

namespace world_maths {

using platform::gfx::Matrix;
using platform::gfx::Vector3;

// These operators live in world_maths, so code elsewhere needs a using-directive or
// using-declaration to write a + b on two Vector3 values.
inline Vector3 operator+(const Vector3& a, const Vector3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 operator-(const Vector3& a, const Vector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 operator*(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 Mul(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
// There is no test for a zero in b: under IEEE arithmetic a non-zero component over 0 becomes
// infinite and 0 over 0 becomes NaN.
inline Vector3 Div(const Vector3& a, const Vector3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: (1,0,0) with (0,1,0) gives (0,0,1), and swapping the two flips the sign.
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vector3& a) { return std::sqrt(Dot(a, a)); }
// Exact comparison without tolerance, so values that differ by rounding are unequal, and a vector
// holding a NaN is unequal even to itself.
inline bool operator==(const Vector3& a, const Vector3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const Vector3& a, const Vector3& b) { return !(a == b); }
// Zero stays zero.
inline Vector3 Unit(const Vector3& a) {
  Vector3 out;
  platform::gfxutil::Vec3Normalize(&out, &a);
  return out;
}
inline Vector3 TransformCoord(const Vector3& v, const Matrix& m) {
  Vector3 out;
  platform::gfxutil::Vec3TransformCoord(&out, &v, &m);
  return out;
}
inline Vector3 TransformNormal(const Vector3& v, const Matrix& m) {
  Vector3 out;
  platform::gfxutil::Vec3TransformNormal(&out, &v, &m);
  return out;
}
// Reads the fourth row, where the translation sits when row vectors are multiplied from the left.
inline Vector3 Translation(const Matrix& m) { return {m._41, m._42, m._43}; }
inline Matrix Identity() {
  Matrix m;
  platform::gfxutil::MatrixIdentity(&m);
  return m;
}
inline float Component(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
// Returns a reference into v, so Component(v, 1) = 5 writes v.y. As in the const overload, an axis
// other than 0 or 1 means z.
inline float& Component(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace world_maths

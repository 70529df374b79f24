// The few vector steps the lightmapper's formulas read better with.
#pragma once
#include <cmath>

#include "platform/gfx/gfx_types.h"

namespace engine::lightmapper {

using platform::gfx::Vector3;

inline Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 Scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Operand order matters: swapping a and b flips the sign. (1, 0, 0) with (0, 1, 0) gives (0, 0,
// 1).
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vector3& a) { return std::sqrt(Dot(a, a)); }
// Zero stays zero.
inline Vector3 Unit(const Vector3& a) {
  const float length = Length(a);
  // The test keeps the division away from zero, and a NaN length fails it too, giving the zero
  // vector. (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
  return length > 0.0f ? Scale(a, 1.0f / length) : Vector3{0.0f, 0.0f, 0.0f};
}

}  // namespace engine::lightmapper

// Vector, matrix, plane, quaternion and colour maths in the device's conventions: row vectors
// (p' = p x M), translation in the fourth row, A x B applies A first, left-handed unless the
// name says RH, depth 0..1. Every function writes `out` and returns it, so calls nest; `out`
// may alias any input. Functions that can fail (a singular inverse, a line parallel to a plane)
// return null and leave `out` unwritten. Small functions are inline; nothing allocates.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace platform::gfxutil {

using gfx::Color;
using gfx::ColorValue;
using gfx::Matrix;
using gfx::Plane;
using gfx::Quaternion;
using gfx::Vector2;
using gfx::Vector3;
using gfx::Vector4;
using gfx::Viewport;

constexpr float kPi = 3.141592654f;
constexpr float kOneByPi = 0.318309886f;
constexpr float ToRadian(float degrees) { return degrees * (kPi / 180.0f); }
constexpr float ToDegree(float radians) { return radians * (180.0f / kPi); }

// ---- Vector2 ---------------------------------------------------------------------------------
inline float Vec2LengthSq(const Vector2* v) { return v->x * v->x + v->y * v->y; }
inline float Vec2Length(const Vector2* v) { return std::sqrt(Vec2LengthSq(v)); }
inline float Vec2Dot(const Vector2* a, const Vector2* b) { return a->x * b->x + a->y * b->y; }
// z of the 3D cross product: > 0 when b lies counter-clockwise of a.
inline float Vec2CCW(const Vector2* a, const Vector2* b) { return a->x * b->y - a->y * b->x; }
inline Vector2* Vec2Add(Vector2* out, const Vector2* a, const Vector2* b) {
  *out = {a->x + b->x, a->y + b->y};
  return out;
}
inline Vector2* Vec2Subtract(Vector2* out, const Vector2* a, const Vector2* b) {
  *out = {a->x - b->x, a->y - b->y};
  return out;
}
inline Vector2* Vec2Scale(Vector2* out, const Vector2* v, float s) {
  *out = {v->x * s, v->y * s};
  return out;
}
inline Vector2* Vec2Lerp(Vector2* out, const Vector2* a, const Vector2* b, float s) {
  *out = {a->x + s * (b->x - a->x), a->y + s * (b->y - a->y)};
  return out;
}
inline Vector2* Vec2Minimize(Vector2* out, const Vector2* a, const Vector2* b) {
  *out = {a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y};
  return out;
}
inline Vector2* Vec2Maximize(Vector2* out, const Vector2* a, const Vector2* b) {
  *out = {a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y};
  return out;
}
inline Vector2* Vec2Normalize(Vector2* out, const Vector2* v) {  // zero stays zero
  float len = Vec2Length(v);
  if (len == 0.0f) *out = {0.0f, 0.0f};
  else *out = {v->x / len, v->y / len};
  return out;
}
// (x, y, 0, 1) x M.
inline Vector4* Vec2Transform(Vector4* out, const Vector2* v, const Matrix* m) {
  float x = v->x, y = v->y;
  *out = {x * m->_11 + y * m->_21 + m->_41, x * m->_12 + y * m->_22 + m->_42,
          x * m->_13 + y * m->_23 + m->_43, x * m->_14 + y * m->_24 + m->_44};
  return out;
}
// (x, y, 0, 1) x M, divided by the resulting w.
inline Vector2* Vec2TransformCoord(Vector2* out, const Vector2* v, const Matrix* m) {
  float x = v->x, y = v->y;
  float w = x * m->_14 + y * m->_24 + m->_44;
  *out = {(x * m->_11 + y * m->_21 + m->_41) / w, (x * m->_12 + y * m->_22 + m->_42) / w};
  return out;
}
// (x, y, 0, 0) x M: direction, no translation.
inline Vector2* Vec2TransformNormal(Vector2* out, const Vector2* v, const Matrix* m) {
  float x = v->x, y = v->y;
  *out = {x * m->_11 + y * m->_21, x * m->_12 + y * m->_22};
  return out;
}
// v1 + f (v2 - v1) + g (v3 - v1).
inline Vector2* Vec2BaryCentric(Vector2* out, const Vector2* v1, const Vector2* v2,
                                const Vector2* v3, float f, float g) {
  *out = {v1->x + f * (v2->x - v1->x) + g * (v3->x - v1->x),
          v1->y + f * (v2->y - v1->y) + g * (v3->y - v1->y)};
  return out;
}
Vector2* Vec2CatmullRom(Vector2* out, const Vector2* v0, const Vector2* v1, const Vector2* v2,
                        const Vector2* v3, float s);
Vector2* Vec2Hermite(Vector2* out, const Vector2* v1, const Vector2* t1, const Vector2* v2,
                     const Vector2* t2, float s);

// ---- Vector3 ---------------------------------------------------------------------------------
inline float Vec3LengthSq(const Vector3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
inline float Vec3Length(const Vector3* v) { return std::sqrt(Vec3LengthSq(v)); }
inline float Vec3Dot(const Vector3* a, const Vector3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}
inline Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b) {
  *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  return out;
}
inline Vector3* Vec3Add(Vector3* out, const Vector3* a, const Vector3* b) {
  *out = {a->x + b->x, a->y + b->y, a->z + b->z};
  return out;
}
inline Vector3* Vec3Subtract(Vector3* out, const Vector3* a, const Vector3* b) {
  *out = {a->x - b->x, a->y - b->y, a->z - b->z};
  return out;
}
inline Vector3* Vec3Scale(Vector3* out, const Vector3* v, float s) {
  *out = {v->x * s, v->y * s, v->z * s};
  return out;
}
inline Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float s) {
  *out = {a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z)};
  return out;
}
inline Vector3* Vec3Minimize(Vector3* out, const Vector3* a, const Vector3* b) {
  *out = {a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z};
  return out;
}
inline Vector3* Vec3Maximize(Vector3* out, const Vector3* a, const Vector3* b) {
  *out = {a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z};
  return out;
}
inline Vector3* Vec3Normalize(Vector3* out, const Vector3* v) {  // zero stays zero
  float len = Vec3Length(v);
  if (len == 0.0f) *out = {0.0f, 0.0f, 0.0f};
  else *out = {v->x / len, v->y / len, v->z / len};
  return out;
}
// (x, y, z, 1) x M.
inline Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix* m) {
  float x = v->x, y = v->y, z = v->z;
  *out = {x * m->_11 + y * m->_21 + z * m->_31 + m->_41,
          x * m->_12 + y * m->_22 + z * m->_32 + m->_42,
          x * m->_13 + y * m->_23 + z * m->_33 + m->_43,
          x * m->_14 + y * m->_24 + z * m->_34 + m->_44};
  return out;
}
// (x, y, z, 1) x M, divided by the resulting w.
inline Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* m) {
  float x = v->x, y = v->y, z = v->z;
  float w = x * m->_14 + y * m->_24 + z * m->_34 + m->_44;
  *out = {(x * m->_11 + y * m->_21 + z * m->_31 + m->_41) / w,
          (x * m->_12 + y * m->_22 + z * m->_32 + m->_42) / w,
          (x * m->_13 + y * m->_23 + z * m->_33 + m->_43) / w};
  return out;
}
// (x, y, z, 0) x M: direction, no translation. Normals under non-uniform scaling want the
// inverse transpose.
inline Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix* m) {
  float x = v->x, y = v->y, z = v->z;
  *out = {x * m->_11 + y * m->_21 + z * m->_31, x * m->_12 + y * m->_22 + z * m->_32,
          x * m->_13 + y * m->_23 + z * m->_33};
  return out;
}
// Strided arrays (strides in bytes), for vertex buffers.
Vector3* Vec3TransformCoordArray(Vector3* out, size_t outStride, const Vector3* in,
                                 size_t inStride, const Matrix* m, size_t count);
Vector3* Vec3TransformNormalArray(Vector3* out, size_t outStride, const Vector3* in,
                                  size_t inStride, const Matrix* m, size_t count);
Vector4* Vec3TransformArray(Vector4* out, size_t outStride, const Vector3* in, size_t inStride,
                            const Matrix* m, size_t count);
// Object space to screen: world x view x projection (a null matrix counts as identity), then
// x = X + W (1 + x) / 2, y = Y + H (1 - y) / 2, z = MinZ + z (MaxZ - MinZ).
Vector3* Vec3Project(Vector3* out, const Vector3* v, const Viewport* viewport,
                     const Matrix* projection, const Matrix* view, const Matrix* world);
// The inverse of Vec3Project; null when world x view x projection is singular.
Vector3* Vec3Unproject(Vector3* out, const Vector3* v, const Viewport* viewport,
                       const Matrix* projection, const Matrix* view, const Matrix* world);
inline Vector3* Vec3BaryCentric(Vector3* out, const Vector3* v1, const Vector3* v2,
                                const Vector3* v3, float f, float g) {
  *out = {v1->x + f * (v2->x - v1->x) + g * (v3->x - v1->x),
          v1->y + f * (v2->y - v1->y) + g * (v3->y - v1->y),
          v1->z + f * (v2->z - v1->z) + g * (v3->z - v1->z)};
  return out;
}
// 0.5 (2 v1 + (v2 - v0) s + (2 v0 - 5 v1 + 4 v2 - v3) s^2 + (3 v1 - v0 - 3 v2 + v3) s^3).
Vector3* Vec3CatmullRom(Vector3* out, const Vector3* v0, const Vector3* v1, const Vector3* v2,
                        const Vector3* v3, float s);
// (2s^3 - 3s^2 + 1) v1 + (s^3 - 2s^2 + s) t1 + (-2s^3 + 3s^2) v2 + (s^3 - s^2) t2.
Vector3* Vec3Hermite(Vector3* out, const Vector3* v1, const Vector3* t1, const Vector3* v2,
                     const Vector3* t2, float s);

// ---- Vector4 ---------------------------------------------------------------------------------
inline float Vec4LengthSq(const Vector4* v) {
  return v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w;
}
inline float Vec4Length(const Vector4* v) { return std::sqrt(Vec4LengthSq(v)); }
inline float Vec4Dot(const Vector4* a, const Vector4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline Vector4* Vec4Add(Vector4* out, const Vector4* a, const Vector4* b) {
  *out = {a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w};
  return out;
}
inline Vector4* Vec4Subtract(Vector4* out, const Vector4* a, const Vector4* b) {
  *out = {a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w};
  return out;
}
inline Vector4* Vec4Scale(Vector4* out, const Vector4* v, float s) {
  *out = {v->x * s, v->y * s, v->z * s, v->w * s};
  return out;
}
inline Vector4* Vec4Lerp(Vector4* out, const Vector4* a, const Vector4* b, float s) {
  *out = {a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z),
          a->w + s * (b->w - a->w)};
  return out;
}
inline Vector4* Vec4Minimize(Vector4* out, const Vector4* a, const Vector4* b) {
  *out = {a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z,
          a->w < b->w ? a->w : b->w};
  return out;
}
inline Vector4* Vec4Maximize(Vector4* out, const Vector4* a, const Vector4* b) {
  *out = {a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z,
          a->w > b->w ? a->w : b->w};
  return out;
}
inline Vector4* Vec4Normalize(Vector4* out, const Vector4* v) {  // zero stays zero
  float len = Vec4Length(v);
  if (len == 0.0f) *out = {0.0f, 0.0f, 0.0f, 0.0f};
  else *out = {v->x / len, v->y / len, v->z / len, v->w / len};
  return out;
}
inline Vector4* Vec4Transform(Vector4* out, const Vector4* v, const Matrix* m) {
  float x = v->x, y = v->y, z = v->z, w = v->w;
  *out = {x * m->_11 + y * m->_21 + z * m->_31 + w * m->_41,
          x * m->_12 + y * m->_22 + z * m->_32 + w * m->_42,
          x * m->_13 + y * m->_23 + z * m->_33 + w * m->_43,
          x * m->_14 + y * m->_24 + z * m->_34 + w * m->_44};
  return out;
}
Vector4* Vec4TransformArray(Vector4* out, size_t outStride, const Vector4* in, size_t inStride,
                            const Matrix* m, size_t count);
// The four-dimensional cross product: a vector orthogonal to a, b and c.
Vector4* Vec4Cross(Vector4* out, const Vector4* a, const Vector4* b, const Vector4* c);
inline Vector4* Vec4BaryCentric(Vector4* out, const Vector4* v1, const Vector4* v2,
                                const Vector4* v3, float f, float g) {
  *out = {v1->x + f * (v2->x - v1->x) + g * (v3->x - v1->x),
          v1->y + f * (v2->y - v1->y) + g * (v3->y - v1->y),
          v1->z + f * (v2->z - v1->z) + g * (v3->z - v1->z),
          v1->w + f * (v2->w - v1->w) + g * (v3->w - v1->w)};
  return out;
}
Vector4* Vec4CatmullRom(Vector4* out, const Vector4* v0, const Vector4* v1, const Vector4* v2,
                        const Vector4* v3, float s);
Vector4* Vec4Hermite(Vector4* out, const Vector4* v1, const Vector4* t1, const Vector4* v2,
                     const Vector4* t2, float s);

// ---- Matrices --------------------------------------------------------------------------------
inline Matrix* MatrixIdentity(Matrix* out) {
  *out = {};
  out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
  return out;
}
inline bool MatrixIsIdentity(const Matrix* m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m->m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}
// a x b: a's transform first, then b's.
inline Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) {
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    float a0 = a->m[i][0], a1 = a->m[i][1], a2 = a->m[i][2], a3 = a->m[i][3];
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a0 * b->m[0][j] + a1 * b->m[1][j] + a2 * b->m[2][j] + a3 * b->m[3][j];
  }
  *out = r;
  return out;
}
inline Matrix* MatrixTranspose(Matrix* out, const Matrix* m) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}
// Transpose(a x b), the layout shader constant registers want.
inline Matrix* MatrixMultiplyTranspose(Matrix* out, const Matrix* a, const Matrix* b) {
  return MatrixTranspose(out, MatrixMultiply(out, a, b));
}
float MatrixDeterminant(const Matrix* m);
// General inverse. `determinant` (may be null) receives the determinant; a singular matrix
// (determinant 0) returns null and leaves `out` unwritten.
Matrix* MatrixInverse(Matrix* out, float* determinant, const Matrix* m);

inline Matrix* MatrixScaling(Matrix* out, float sx, float sy, float sz) {
  *out = {};
  out->_11 = sx;
  out->_22 = sy;
  out->_33 = sz;
  out->_44 = 1.0f;
  return out;
}
inline Matrix* MatrixTranslation(Matrix* out, float x, float y, float z) {
  MatrixIdentity(out);
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}
// Rows (1,0,0), (0,c,s), (0,-s,c): 90 degrees sends (0,0,1) to (0,-1,0).
inline Matrix* MatrixRotationX(Matrix* out, float angle) {
  float s = std::sin(angle), c = std::cos(angle);
  MatrixIdentity(out);
  out->_22 = c;
  out->_23 = s;
  out->_32 = -s;
  out->_33 = c;
  return out;
}
// Rows (c,0,-s), (0,1,0), (s,0,c): 90 degrees sends (0,0,1) to (1,0,0).
inline Matrix* MatrixRotationY(Matrix* out, float angle) {
  float s = std::sin(angle), c = std::cos(angle);
  MatrixIdentity(out);
  out->_11 = c;
  out->_13 = -s;
  out->_31 = s;
  out->_33 = c;
  return out;
}
// Rows (c,s,0), (-s,c,0), (0,0,1): 90 degrees sends (1,0,0) to (0,1,0).
inline Matrix* MatrixRotationZ(Matrix* out, float angle) {
  float s = std::sin(angle), c = std::cos(angle);
  MatrixIdentity(out);
  out->_11 = c;
  out->_12 = s;
  out->_21 = -s;
  out->_22 = c;
  return out;
}
// Rotation about an axis through the origin; the axis is normalised first.
Matrix* MatrixRotationAxis(Matrix* out, const Vector3* axis, float angle);
Matrix* MatrixRotationQuaternion(Matrix* out, const Quaternion* q);
// Rz(roll) x Rx(pitch) x Ry(yaw): roll first, then pitch, then yaw.
Matrix* MatrixRotationYawPitchRoll(Matrix* out, float yaw, float pitch, float roll);

// Projections. Depth runs 0 (near) .. 1 (far). LH: _34 = 1; RH: _34 = -1.
// FovLH: yScale = cot(fovY/2), xScale = yScale/aspect, _33 = zf/(zf-zn), _43 = -zn zf/(zf-zn).
Matrix* MatrixPerspectiveFovLH(Matrix* out, float fovY, float aspect, float zn, float zf);
Matrix* MatrixPerspectiveFovRH(Matrix* out, float fovY, float aspect, float zn, float zf);
// w and h: the view volume's size at the near plane.
Matrix* MatrixPerspectiveLH(Matrix* out, float w, float h, float zn, float zf);
Matrix* MatrixPerspectiveRH(Matrix* out, float w, float h, float zn, float zf);
Matrix* MatrixPerspectiveOffCenterLH(Matrix* out, float l, float r, float b, float t, float zn,
                                     float zf);
Matrix* MatrixPerspectiveOffCenterRH(Matrix* out, float l, float r, float b, float t, float zn,
                                     float zf);
Matrix* MatrixOrthoLH(Matrix* out, float w, float h, float zn, float zf);
Matrix* MatrixOrthoRH(Matrix* out, float w, float h, float zn, float zf);
Matrix* MatrixOrthoOffCenterLH(Matrix* out, float l, float r, float b, float t, float zn,
                               float zf);
Matrix* MatrixOrthoOffCenterRH(Matrix* out, float l, float r, float b, float t, float zn,
                               float zf);
// View matrices: LH looks down +z, RH down -z.
Matrix* MatrixLookAtLH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up);
Matrix* MatrixLookAtRH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up);
// Mirror through a plane (normalised first).
Matrix* MatrixReflect(Matrix* out, const Plane* plane);
// Flattens geometry onto a plane as seen from a light: (x,y,z,0) a directional light coming from
// that direction, (x,y,z,1) a point light. The plane is normalised first.
Matrix* MatrixShadow(Matrix* out, const Vector4* light, const Plane* plane);
// Scale x rotation x translation -> its parts (any output may be null). Fails (returns false)
// when a scale factor is zero.
bool MatrixDecompose(Vector3* scale, Quaternion* rotation, Vector3* translation, const Matrix* m);
// Scale x Rotation about `rotationCenter` x Translation; null arguments are identities.
Matrix* MatrixAffineTransformation(Matrix* out, float scaling, const Vector3* rotationCenter,
                                   const Quaternion* rotation, const Vector3* translation);
// Full form: scaling about a centre along an oriented frame, then rotation about a centre, then
// translation; null arguments are identities.
Matrix* MatrixTransformation(Matrix* out, const Vector3* scalingCenter,
                             const Quaternion* scalingRotation, const Vector3* scaling,
                             const Vector3* rotationCenter, const Quaternion* rotation,
                             const Vector3* translation);

// ---- Planes (a x + b y + c z + d = 0) ----------------------------------------------------------
inline float PlaneDot(const Plane* p, const Vector4* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w;
}
inline float PlaneDotCoord(const Plane* p, const Vector3* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
inline float PlaneDotNormal(const Plane* p, const Vector3* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z;
}
inline Plane* PlaneScale(Plane* out, const Plane* p, float s) {
  *out = {p->a * s, p->b * s, p->c * s, p->d * s};
  return out;
}
// Divides all four by |(a, b, c)|; a zero normal gives the zero plane.
inline Plane* PlaneNormalize(Plane* out, const Plane* p) {
  float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  if (len == 0.0f) *out = {0.0f, 0.0f, 0.0f, 0.0f};
  else *out = {p->a / len, p->b / len, p->c / len, p->d / len};
  return out;
}
// d = -point . normal; the normal is used as given.
inline Plane* PlaneFromPointNormal(Plane* out, const Vector3* point, const Vector3* normal) {
  *out = {normal->x, normal->y, normal->z, -Vec3Dot(point, normal)};
  return out;
}
// Normal = normalise((p2 - p1) x (p3 - p1)): clockwise points seen from the front in LH.
Plane* PlaneFromPoints(Plane* out, const Vector3* p1, const Vector3* p2, const Vector3* p3);
// The plane as a row 4-vector times m. To move a plane by a transform, pass the inverse
// transpose of that transform.
inline Plane* PlaneTransform(Plane* out, const Plane* p, const Matrix* m) {
  float a = p->a, b = p->b, c = p->c, d = p->d;
  *out = {a * m->_11 + b * m->_21 + c * m->_31 + d * m->_41,
          a * m->_12 + b * m->_22 + c * m->_32 + d * m->_42,
          a * m->_13 + b * m->_23 + c * m->_33 + d * m->_43,
          a * m->_14 + b * m->_24 + c * m->_34 + d * m->_44};
  return out;
}
// Where the infinite line through v1 and v2 meets the plane; null when it is parallel.
Vector3* PlaneIntersectLine(Vector3* out, const Plane* p, const Vector3* v1, const Vector3* v2);

// ---- Quaternions (x, y, z, w) -----------------------------------------------------------------
inline Quaternion* QuaternionIdentity(Quaternion* out) {
  *out = {0.0f, 0.0f, 0.0f, 1.0f};
  return out;
}
inline bool QuaternionIsIdentity(const Quaternion* q) {
  return q->x == 0.0f && q->y == 0.0f && q->z == 0.0f && q->w == 1.0f;
}
inline float QuaternionDot(const Quaternion* a, const Quaternion* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline float QuaternionLengthSq(const Quaternion* q) { return QuaternionDot(q, q); }
inline float QuaternionLength(const Quaternion* q) { return std::sqrt(QuaternionLengthSq(q)); }
inline Quaternion* QuaternionConjugate(Quaternion* out, const Quaternion* q) {
  *out = {-q->x, -q->y, -q->z, q->w};
  return out;
}
inline Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q) {  // zero stays zero
  float len = QuaternionLength(q);
  if (len == 0.0f) *out = {0.0f, 0.0f, 0.0f, 0.0f};
  else *out = {q->x / len, q->y / len, q->z / len, q->w / len};
  return out;
}
// Conjugate / length^2; the zero quaternion stays zero.
Quaternion* QuaternionInverse(Quaternion* out, const Quaternion* q);
// The rotation of a followed by the rotation of b, matching MatrixMultiply of their matrices.
inline Quaternion* QuaternionMultiply(Quaternion* out, const Quaternion* a, const Quaternion* b) {
  // Hamilton product b * a.
  float x = b->w * a->x + b->x * a->w + b->y * a->z - b->z * a->y;
  float y = b->w * a->y - b->x * a->z + b->y * a->w + b->z * a->x;
  float z = b->w * a->z + b->x * a->y - b->y * a->x + b->z * a->w;
  float w = b->w * a->w - b->x * a->x - b->y * a->y - b->z * a->z;
  *out = {x, y, z, w};
  return out;
}
// Axis normalised first.
Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle);
// From the rotation part of m (rows assumed orthonormal).
Quaternion* QuaternionRotationMatrix(Quaternion* out, const Matrix* m);
// Same rotation as MatrixRotationYawPitchRoll.
Quaternion* QuaternionRotationYawPitchRoll(Quaternion* out, float yaw, float pitch, float roll);
void QuaternionToAxisAngle(const Quaternion* q, Vector3* axis, float* angle);
// Spherical blend along the shorter arc (b is negated when a . b < 0); nearly equal inputs
// blend linearly, and the result is not renormalised.
Quaternion* QuaternionSlerp(Quaternion* out, const Quaternion* a, const Quaternion* b, float t);
// Slerp(Slerp(q1, c, t), Slerp(a, b, t), 2t(1 - t)).
Quaternion* QuaternionSquad(Quaternion* out, const Quaternion* q1, const Quaternion* a,
                            const Quaternion* b, const Quaternion* c, float t);
// q1 + f (q2 - q1) + g (q3 - q1) done as slerps.
Quaternion* QuaternionBaryCentric(Quaternion* out, const Quaternion* q1, const Quaternion* q2,
                                  const Quaternion* q3, float f, float g);
// Logarithm and exponential of unit / pure quaternions.
Quaternion* QuaternionLn(Quaternion* out, const Quaternion* q);
Quaternion* QuaternionExp(Quaternion* out, const Quaternion* q);

// ---- Colours (float r, g, b, a; packed 0xAARRGGBB) ----------------------------------------------
inline ColorValue ColorFromArgb(Color c) {
  constexpr float k = 1.0f / 255.0f;
  return {float((c >> 16) & 0xFF) * k, float((c >> 8) & 0xFF) * k, float(c & 0xFF) * k,
          float(c >> 24) * k};
}
// Each channel clamped to 0..1 and rounded to the nearest of 256 steps.
inline Color ColorToArgb(const ColorValue* c) {
  auto q = [](float f) -> uint32_t {
    return f >= 1.0f ? 255u : f <= 0.0f ? 0u : uint32_t(f * 255.0f + 0.5f);
  };
  return (q(c->a) << 24) | (q(c->r) << 16) | (q(c->g) << 8) | q(c->b);
}
inline ColorValue* ColorAdd(ColorValue* out, const ColorValue* a, const ColorValue* b) {
  *out = {a->r + b->r, a->g + b->g, a->b + b->b, a->a + b->a};
  return out;
}
inline ColorValue* ColorSubtract(ColorValue* out, const ColorValue* a, const ColorValue* b) {
  *out = {a->r - b->r, a->g - b->g, a->b - b->b, a->a - b->a};
  return out;
}
inline ColorValue* ColorScale(ColorValue* out, const ColorValue* c, float s) {
  *out = {c->r * s, c->g * s, c->b * s, c->a * s};
  return out;
}
inline ColorValue* ColorModulate(ColorValue* out, const ColorValue* a, const ColorValue* b) {
  *out = {a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a};
  return out;
}
inline ColorValue* ColorLerp(ColorValue* out, const ColorValue* a, const ColorValue* b, float s) {
  *out = {a->r + s * (b->r - a->r), a->g + s * (b->g - a->g), a->b + s * (b->b - a->b),
          a->a + s * (b->a - a->a)};
  return out;
}
// 1 - r, 1 - g, 1 - b; alpha kept.
inline ColorValue* ColorNegative(ColorValue* out, const ColorValue* c) {
  *out = {1.0f - c->r, 1.0f - c->g, 1.0f - c->b, c->a};
  return out;
}
// grey + s (c - grey), grey = 0.2125 r + 0.7154 g + 0.0721 b; alpha kept.
inline ColorValue* ColorAdjustSaturation(ColorValue* out, const ColorValue* c, float s) {
  float grey = c->r * 0.2125f + c->g * 0.7154f + c->b * 0.0721f;
  *out = {grey + s * (c->r - grey), grey + s * (c->g - grey), grey + s * (c->b - grey), c->a};
  return out;
}
// 0.5 + k (c - 0.5); alpha kept.
inline ColorValue* ColorAdjustContrast(ColorValue* out, const ColorValue* c, float k) {
  *out = {0.5f + k * (c->r - 0.5f), 0.5f + k * (c->g - 0.5f), 0.5f + k * (c->b - 0.5f), c->a};
  return out;
}

// ---- Half floats (IEEE binary16, rounded to nearest even) --------------------------------------
uint16_t Float32To16(float f);
float Float16To32(uint16_t h);
void Float32To16Array(uint16_t* out, const float* in, size_t count);
void Float16To32Array(float* out, const uint16_t* in, size_t count);

// ---- Intersection and bounds --------------------------------------------------------------------
// Ray against triangle (p0, p1, p2), both sides. Hit when u >= 0, v >= 0, u + v <= 1 and t >= 0,
// where the hit point is p0 + u (p1 - p0) + v (p2 - p0) = rayPos + t rayDir; t is therefore in
// units of rayDir's length. Any output may be null.
bool IntersectTri(const Vector3* p0, const Vector3* p1, const Vector3* p2, const Vector3* rayPos,
                  const Vector3* rayDir, float* u, float* v, float* dist);
// Half-line against an axis-aligned box (slabs); an origin inside the box is a hit.
bool BoxBoundProbe(const Vector3* boxMin, const Vector3* boxMax, const Vector3* rayPos,
                   const Vector3* rayDir);
// Half-line against a sphere; an origin inside the sphere is a hit.
bool SphereBoundProbe(const Vector3* center, float radius, const Vector3* rayPos,
                      const Vector3* rayDir);
// Bounds of `count` positions `stride` bytes apart. Fail (return false) for a null pointer or a
// zero count.
bool ComputeBoundingBox(const Vector3* first, size_t count, size_t stride, Vector3* outMin,
                        Vector3* outMax);
// Centre = mean of the positions, radius = the largest distance from it.
bool ComputeBoundingSphere(const Vector3* first, size_t count, size_t stride, Vector3* center,
                           float* radius);

}  // namespace platform::gfxutil

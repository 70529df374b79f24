// The larger maths functions: inverses, projections, quaternion blends, splines, intersection.
#include "platform/gfxutil/maths.h"

#include <cstring>

namespace platform::gfxutil {
namespace {

// Splines work component-wise; vectors of 2, 3 and 4 floats are laid out as plain arrays.
template <typename V>
V* CatmullRomN(V* out, const V* v0, const V* v1, const V* v2, const V* v3, float s) {
  // The component count comes from the vector's size, so V must hold nothing but consecutive
  // floats starting at x: a 12-byte Vector3 gives 3.
  constexpr int n = sizeof(V) / sizeof(float);
  const float* a = &v0->x;
  const float* b = &v1->x;
  const float* c = &v2->x;
  const float* d = &v3->x;
  float s2 = s * s, s3 = s2 * s;
  // Building the result in a local lets out be the same vector as one of the control points.
  // Writing through out directly would change a component that a later read might still need.
  V r;
  float* o = &r.x;
  // The curve runs from v1 at s = 0 to v2 at s = 1; v0 and v3 only shape the tangents. At s = 1
  // the v1 terms sum to 2 - 5 + 3 = 0 and the v2 terms to 1 + 4 - 3 = 2, which the factor 0.5
  // turns into exactly v2.
  for (int i = 0; i < n; ++i)
    o[i] = 0.5f * (2.0f * b[i] + (c[i] - a[i]) * s + (2.0f * a[i] - 5.0f * b[i] + 4.0f * c[i] - d[i]) * s2 +
                   (3.0f * b[i] - a[i] - 3.0f * c[i] + d[i]) * s3);
  *out = r;
  return out;
}

// Cubic between two points with explicit tangents. It relies on the same plain float layout as
// CatmullRomN and also builds its result in a local, so out may be one of the inputs.
template <typename V>
V* HermiteN(V* out, const V* v1, const V* t1, const V* v2, const V* t2, float s) {
  constexpr int n = sizeof(V) / sizeof(float);
  float s2 = s * s, s3 = s2 * s;
  // h1 and h2 weight the end points and add up to 1; h3 and h4 weight the tangents and vanish at
  // both ends. At s = 0.5 they are 0.5, 0.5, 0.125 and -0.125.
  float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
  float h2 = -2.0f * s3 + 3.0f * s2;
  float h3 = s3 - 2.0f * s2 + s;
  float h4 = s3 - s2;
  const float* a = &v1->x;
  const float* ta = &t1->x;
  const float* b = &v2->x;
  const float* tb = &t2->x;
  V r;
  float* o = &r.x;
  for (int i = 0; i < n; ++i) o[i] = h1 * a[i] + h3 * ta[i] + h2 * b[i] + h4 * tb[i];
  *out = r;
  return out;
}

// Shared loop behind the array transforms. The caller passes the per-element function, and this
// template handles only the byte strides and the copies in and out.
template <typename In, typename Out, typename Fn>
Out* TransformArray(Out* out, size_t outStride, const In* in, size_t inStride, size_t count, Fn fn) {
  // Strides count bytes, so the pointers must step as bytes; adding a stride to a typed pointer
  // would multiply it by the element size.
  auto* dst = reinterpret_cast<unsigned char*>(out);
  auto* src = reinterpret_cast<const unsigned char*>(in);
  for (size_t i = 0; i < count; ++i) {
    In v;
    // Copying through locals removes any alignment demand on the stride, so positions may sit at
    // odd offsets inside a vertex. Each element is read whole before its result is written, so
    // working in place is fine when both strides are equal and have room for an Out.
    std::memcpy(&v, src + i * inStride, sizeof v);
    Out r;
    fn(&r, &v);
    std::memcpy(dst + i * outStride, &r, sizeof r);
  }
  return out;
}

// Joins up to three matrices into one object-to-clip transform, shared by Vec3Project and
// Vec3Unproject so that both directions use the same product and the same treatment of null.
Matrix WorldViewProjection(const Matrix* projection, const Matrix* view, const Matrix* world) {
  Matrix m;
  MatrixIdentity(&m);
  if (world) m = *world;
  // With row vectors the first transform stands on the left, so the order must be world, view,
  // projection. Using m as both input and output is allowed because MatrixMultiply builds its
  // product in a local.
  if (view) MatrixMultiply(&m, &m, view);
  if (projection) MatrixMultiply(&m, &m, projection);
  return m;
}

// The three rows of a view matrix (columns of its rotation part) and the eye.
Matrix* ViewFromAxes(Matrix* out, const Vector3& xa, const Vector3& ya, const Vector3& za,
                     const Vector3* eye) {
  *out = {};
  // The axes go into columns, so a row vector times this matrix yields its dot product with xa, ya
  // and za, which are its coordinates along the camera axes.
  out->_11 = xa.x; out->_12 = ya.x; out->_13 = za.x;
  out->_21 = xa.y; out->_22 = ya.y; out->_23 = za.y;
  out->_31 = xa.z; out->_32 = ya.z; out->_33 = za.z;
  // The fourth row cancels the eye position: the eye itself maps to (eye . xa - eye . xa, ...) =
  // (0, 0, 0).
  out->_41 = -Vec3Dot(&xa, eye);
  out->_42 = -Vec3Dot(&ya, eye);
  out->_43 = -Vec3Dot(&za, eye);
  out->_44 = 1.0f;
  return out;
}

}  // namespace

// ---- Vectors ---------------------------------------------------------------------------------
Vector2* Vec2CatmullRom(Vector2* out, const Vector2* v0, const Vector2* v1, const Vector2* v2,
                        const Vector2* v3, float s) {
  return CatmullRomN(out, v0, v1, v2, v3, s);
}
Vector2* Vec2Hermite(Vector2* out, const Vector2* v1, const Vector2* t1, const Vector2* v2,
                     const Vector2* t2, float s) {
  return HermiteN(out, v1, t1, v2, t2, s);
}
Vector3* Vec3CatmullRom(Vector3* out, const Vector3* v0, const Vector3* v1, const Vector3* v2,
                        const Vector3* v3, float s) {
  return CatmullRomN(out, v0, v1, v2, v3, s);
}
Vector3* Vec3Hermite(Vector3* out, const Vector3* v1, const Vector3* t1, const Vector3* v2,
                     const Vector3* t2, float s) {
  return HermiteN(out, v1, t1, v2, t2, s);
}
Vector4* Vec4CatmullRom(Vector4* out, const Vector4* v0, const Vector4* v1, const Vector4* v2,
                        const Vector4* v3, float s) {
  return CatmullRomN(out, v0, v1, v2, v3, s);
}
Vector4* Vec4Hermite(Vector4* out, const Vector4* v1, const Vector4* t1, const Vector4* v2,
                     const Vector4* t2, float s) {
  return HermiteN(out, v1, t1, v2, t2, s);
}

Vector3* Vec3TransformCoordArray(Vector3* out, size_t outStride, const Vector3* in,
                                 size_t inStride, const Matrix* m, size_t count) {
  // The lambda holds the matrix by pointer, so m is read again for each element and must not lie
  // inside the output range.
  return TransformArray(out, outStride, in, inStride, count,
                        [m](Vector3* o, const Vector3* v) { Vec3TransformCoord(o, v, m); });
}
Vector3* Vec3TransformNormalArray(Vector3* out, size_t outStride, const Vector3* in,
                                  size_t inStride, const Matrix* m, size_t count) {
  return TransformArray(out, outStride, in, inStride, count,
                        [m](Vector3* o, const Vector3* v) { Vec3TransformNormal(o, v, m); });
}
Vector4* Vec3TransformArray(Vector4* out, size_t outStride, const Vector3* in, size_t inStride,
                            const Matrix* m, size_t count) {
  // Each result is a four-float vector made from a three-float one, so outStride must be at least
  // sizeof(Vector4) or neighbouring results overwrite each other.
  return TransformArray(out, outStride, in, inStride, count,
                        [m](Vector4* o, const Vector3* v) { Vec3Transform(o, v, m); });
}
Vector4* Vec4TransformArray(Vector4* out, size_t outStride, const Vector4* in, size_t inStride,
                            const Matrix* m, size_t count) {
  return TransformArray(out, outStride, in, inStride, count,
                        [m](Vector4* o, const Vector4* v) { Vec4Transform(o, v, m); });
}

Vector3* Vec3Project(Vector3* out, const Vector3* v, const Viewport* vp, const Matrix* projection,
                     const Matrix* view, const Matrix* world) {
  // After the divide by w, x and y inside the view run from -1 to 1. The y term is flipped because
  // screen y grows downwards. With an 800 x 600 viewport at (0, 0), a projected (0.5, 0.5) lands
  // at x = 800 * 1.5 / 2 = 600 and y = 600 * 0.5 / 2 = 150.
  Matrix m = WorldViewProjection(projection, view, world);
  Vector3 p;
  Vec3TransformCoord(&p, v, &m);
  *out = {float(vp->x) + float(vp->width) * (1.0f + p.x) * 0.5f,
          float(vp->y) + float(vp->height) * (1.0f - p.y) * 0.5f,
          vp->minZ + p.z * (vp->maxZ - vp->minZ)};
  return out;
}

Vector3* Vec3Unproject(Vector3* out, const Vector3* v, const Viewport* vp,
                       const Matrix* projection, const Matrix* view, const Matrix* world) {
  Matrix m = WorldViewProjection(projection, view, world);
  // Inverting in place works because MatrixInverse writes its output last. Returning here leaves
  // out untouched.
  if (!MatrixInverse(&m, nullptr, &m)) return nullptr;
  // Undoes the viewport step before the inverse matrix is applied: in an 800 x 600 viewport at (0,
  // 0), pixel (600, 150) goes back to (0.5, 0.5). The viewport needs a non-zero width, height and
  // depth range, since each is a divisor.
  Vector3 p = {2.0f * (v->x - float(vp->x)) / float(vp->width) - 1.0f,
               1.0f - 2.0f * (v->y - float(vp->y)) / float(vp->height),
               (v->z - vp->minZ) / (vp->maxZ - vp->minZ)};
  // The divide by w inside Vec3TransformCoord is needed here too, because the inverse of a
  // perspective matrix gives a w other than 1.
  return Vec3TransformCoord(out, &p, &m);
}

Vector4* Vec4Cross(Vector4* out, const Vector4* a, const Vector4* b, const Vector4* c) {
  // Cofactors of the 3x4 matrix with rows a, b, c.
  float zw = b->z * c->w - b->w * c->z;
  // The six 2x2 minors of b and c are named after the columns they use. Each output component then
  // combines the three that avoid its own column, with alternating signs. For a, b, c equal to the
  // x, y and z unit vectors, yz is 1 and the result is (0, 0, 0, -1).
  float yw = b->y * c->w - b->w * c->y;
  float yz = b->y * c->z - b->z * c->y;
  float xw = b->x * c->w - b->w * c->x;
  float xz = b->x * c->z - b->z * c->x;
  float xy = b->x * c->y - b->y * c->x;
  *out = {a->y * zw - a->z * yw + a->w * yz, -(a->x * zw - a->z * xw + a->w * xz),
          a->x * yw - a->y * xw + a->w * xy, -(a->x * yz - a->y * xz + a->z * xy)};
  return out;
}

// ---- Matrices --------------------------------------------------------------------------------
float MatrixDeterminant(const Matrix* m) {
  const float(*a)[4] = m->m;
  // The s values are the 2x2 minors of rows 0 and 1, the c values those of rows 2 and 3. Equal
  // total column coverage decides the pairing: s0 uses columns 0 and 1, so it multiplies c5, which
  // uses columns 2 and 3. For diag(2, 3, 4, 5) only s0 = 6 and c5 = 20 survive, giving 120.
  float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

Matrix* MatrixInverse(Matrix* out, float* determinant, const Matrix* m) {
  // Laplace expansion by 2x2 minors of the top and bottom row pairs.
  const float(*a)[4] = m->m;
  // These are the same twelve minors as in MatrixDeterminant. They are kept here because the
  // inverse's elements reuse them; a change to the numbering must be carried through every line
  // below.
  float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // The determinant is stored before the singularity test, so a caller receives it even when the
  // function returns null.
  if (determinant) *determinant = det;
  // Only an exact zero counts as singular, so a nearly singular matrix still gets an inverse, with
  // large elements. An infinite or NaN determinant is refused as well.
  if (det == 0.0f || !std::isfinite(det)) return nullptr;
  float k = 1.0f / det;
  // The result stays in a local until every element is done, since the formulas keep reading a,
  // which may be the same matrix as out.
  Matrix r;
  float(*b)[4] = r.m;
  // Adjugate divided by the determinant. Columns 0 and 1 of the result use the lower-row minors c,
  // columns 2 and 3 the upper-row minors s, because each cofactor leaves out one row of its own
  // pair and keeps the other pair whole.
  b[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
  b[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
  b[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
  b[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
  b[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
  b[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
  b[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
  b[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
  b[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
  b[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
  b[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
  b[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
  b[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
  b[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
  b[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
  b[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
  *out = r;
  return out;
}

Matrix* MatrixRotationAxis(Matrix* out, const Vector3* axis, float angle) {
  Vector3 n;
  // The formula below holds for a unit axis only. A zero axis stays zero through the normalise and
  // leaves cos(angle) times the identity in the 3x3 part, so callers need a real direction.
  Vec3Normalize(&n, axis);
  float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
  MatrixIdentity(out);
  // Axis-angle formula laid out for row vectors, which puts the plus sign of the sine term in _12,
  // _23 and _31. About (0, 0, 1) by 90 degrees, _12 = 1 and _21 = -1, agreeing with
  // MatrixRotationZ.
  out->_11 = t * n.x * n.x + c;
  out->_12 = t * n.x * n.y + s * n.z;
  out->_13 = t * n.x * n.z - s * n.y;
  out->_21 = t * n.y * n.x - s * n.z;
  out->_22 = t * n.y * n.y + c;
  out->_23 = t * n.y * n.z + s * n.x;
  out->_31 = t * n.z * n.x + s * n.y;
  out->_32 = t * n.z * n.y - s * n.x;
  out->_33 = t * n.z * n.z + c;
  return out;
}

Matrix* MatrixRotationQuaternion(Matrix* out, const Quaternion* q) {
  // The quaternion must have unit length: the 1 - 2(...) diagonal assumes it, and another length
  // gives a matrix that is not a rotation. For (0, 0, 0.7071, 0.7071), _11 becomes 0 and _12
  // becomes 1, a 90 degree turn about z.
  float x = q->x, y = q->y, z = q->z, w = q->w;
  MatrixIdentity(out);
  out->_11 = 1.0f - 2.0f * (y * y + z * z);
  out->_12 = 2.0f * (x * y + z * w);
  out->_13 = 2.0f * (x * z - y * w);
  out->_21 = 2.0f * (x * y - z * w);
  out->_22 = 1.0f - 2.0f * (x * x + z * z);
  out->_23 = 2.0f * (y * z + x * w);
  out->_31 = 2.0f * (x * z + y * w);
  out->_32 = 2.0f * (y * z - x * w);
  out->_33 = 1.0f - 2.0f * (x * x + y * y);
  return out;
}

Matrix* MatrixRotationYawPitchRoll(Matrix* out, float yaw, float pitch, float roll) {
  float sy = std::sin(yaw), cy = std::cos(yaw);
  float sp = std::sin(pitch), cp = std::cos(pitch);
  float sr = std::sin(roll), cr = std::cos(roll);
  // Rz(roll) x Rx(pitch) x Ry(yaw), multiplied out.
  MatrixIdentity(out);
  // Signs and places follow from the multiplication order given above, so changing the order means
  // deriving all nine terms again. QuaternionRotationYawPitchRoll must be changed with it to keep
  // describing the same rotation.
  out->_11 = cr * cy + sr * sp * sy;
  out->_12 = sr * cp;
  out->_13 = sr * sp * cy - cr * sy;
  out->_21 = cr * sp * sy - sr * cy;
  out->_22 = cr * cp;
  out->_23 = sr * sy + cr * sp * cy;
  out->_31 = cp * sy;
  out->_32 = -sp;
  out->_33 = cp * cy;
  return out;
}

Matrix* MatrixPerspectiveFovLH(Matrix* out, float fovY, float aspect, float zn, float zf) {
  // The cotangent of half the vertical angle: at 90 degrees it is 1, so a point as high as it is
  // far away lands on the top edge. The angle is in radians.
  float ys = 1.0f / std::tan(fovY * 0.5f);
  *out = {};
  out->_11 = ys / aspect;
  out->_22 = ys;
  // _33 and _43 work together so that depth after the divide by w is 0 at zn and 1 at zf. With zn
  // = 1 and zf = 101 they are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives (102.01 - 1.01) /
  // 101 = 1. zn and zf must differ.
  out->_33 = zf / (zf - zn);
  out->_34 = 1.0f;
  out->_43 = -zn * zf / (zf - zn);
  return out;
}

Matrix* MatrixPerspectiveFovRH(Matrix* out, float fovY, float aspect, float zn, float zf) {
  float ys = 1.0f / std::tan(fovY * 0.5f);
  *out = {};
  out->_11 = ys / aspect;
  out->_22 = ys;
  // Visible points have negative z here, so _33 changes sign against the left-handed form and _34
  // = -1 makes w = -z positive. _43 has the same value in both forms.
  out->_33 = zf / (zn - zf);
  out->_34 = -1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

Matrix* MatrixPerspectiveLH(Matrix* out, float w, float h, float zn, float zf) {
  *out = {};
  // At the near plane w equals zn, so x = w/2 gives (2 zn / w)(w / 2) / zn = 1, the right edge of
  // the view.
  out->_11 = 2.0f * zn / w;
  out->_22 = 2.0f * zn / h;
  out->_33 = zf / (zf - zn);
  out->_34 = 1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

Matrix* MatrixPerspectiveRH(Matrix* out, float w, float h, float zn, float zf) {
  *out = {};
  out->_11 = 2.0f * zn / w;
  out->_22 = 2.0f * zn / h;
  // The depth terms match MatrixPerspectiveFovRH; the two functions differ only in how the x and y
  // scales are obtained.
  out->_33 = zf / (zn - zf);
  out->_34 = -1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

Matrix* MatrixPerspectiveOffCenterLH(Matrix* out, float l, float r, float b, float t, float zn,
                                     float zf) {
  *out = {};
  out->_11 = 2.0f * zn / (r - l);
  out->_22 = 2.0f * zn / (t - b);
  // The third row shifts x and y in proportion to depth, and the divide by w turns that into a
  // constant offset centring the window. With l = -r and b = -t both terms are 0 and the result
  // equals MatrixPerspectiveLH.
  out->_31 = (l + r) / (l - r);
  out->_32 = (t + b) / (b - t);
  out->_33 = zf / (zf - zn);
  out->_34 = 1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

Matrix* MatrixPerspectiveOffCenterRH(Matrix* out, float l, float r, float b, float t, float zn,
                                     float zf) {
  *out = {};
  out->_11 = 2.0f * zn / (r - l);
  out->_22 = 2.0f * zn / (t - b);
  // These offsets have the opposite sign to the left-handed ones because they are multiplied by a
  // negative z.
  out->_31 = (l + r) / (r - l);
  out->_32 = (t + b) / (t - b);
  out->_33 = zf / (zn - zf);
  out->_34 = -1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

Matrix* MatrixOrthoLH(Matrix* out, float w, float h, float zn, float zf) {
  // Starting from the identity keeps _44 = 1 and _34 = 0, so w stays 1 and size does not change
  // with distance.
  MatrixIdentity(out);
  out->_11 = 2.0f / w;
  out->_22 = 2.0f / h;
  // Depth is linear here, (z - zn) / (zf - zn): with zn = 1 and zf = 101, z = 51 gives 0.5.
  out->_33 = 1.0f / (zf - zn);
  out->_43 = zn / (zn - zf);
  return out;
}

Matrix* MatrixOrthoRH(Matrix* out, float w, float h, float zn, float zf) {
  MatrixIdentity(out);
  out->_11 = 2.0f / w;
  out->_22 = 2.0f / h;
  // Only _33 changes sign for the right-handed case, since z = -zn must give 0 and z = -zf must
  // give 1; _43 is the same as in MatrixOrthoLH.
  out->_33 = 1.0f / (zn - zf);
  out->_43 = zn / (zn - zf);
  return out;
}

Matrix* MatrixOrthoOffCenterLH(Matrix* out, float l, float r, float b, float t, float zn,
                               float zf) {
  MatrixIdentity(out);
  out->_11 = 2.0f / (r - l);
  out->_22 = 2.0f / (t - b);
  out->_33 = 1.0f / (zf - zn);
  // The offset sits in the fourth row because w is constant. With l = 0 and r = 800, _11 = 0.0025
  // and _41 = -1, so x = 0 maps to -1 and x = 800 to 1.
  out->_41 = (l + r) / (l - r);
  out->_42 = (t + b) / (b - t);
  out->_43 = zn / (zn - zf);
  return out;
}

Matrix* MatrixOrthoOffCenterRH(Matrix* out, float l, float r, float b, float t, float zn,
                               float zf) {
  // The two orthographic forms share everything but the sign of _33, so this one patches the
  // left-handed result; a change there carries over to this function.
  MatrixOrthoOffCenterLH(out, l, r, b, t, zn, zf);
  out->_33 = 1.0f / (zn - zf);
  return out;
}

Matrix* MatrixLookAtLH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up) {
  Vector3 xa, ya, za;
  // The forward axis points from the eye to the target. The two must be different points, and up
  // must not be parallel to the line between them, or a cross product vanishes and leaves a zero
  // axis.
  Vec3Subtract(&za, at, eye);
  Vec3Normalize(&za, &za);
  Vec3Cross(&xa, up, &za);
  Vec3Normalize(&xa, &xa);
  // No normalise is needed: za and xa are already unit length and perpendicular, so their cross
  // product is a unit vector.
  Vec3Cross(&ya, &za, &xa);
  return ViewFromAxes(out, xa, ya, za, eye);
}

Matrix* MatrixLookAtRH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up) {
  Vector3 xa, ya, za;
  // The subtraction is the other way round from MatrixLookAtLH, so the camera's z axis points away
  // from the target and visible points get negative z. The remaining steps are identical.
  Vec3Subtract(&za, eye, at);
  Vec3Normalize(&za, &za);
  Vec3Cross(&xa, up, &za);
  Vec3Normalize(&xa, &xa);
  Vec3Cross(&ya, &za, &xa);
  return ViewFromAxes(out, xa, ya, za, eye);
}

Matrix* MatrixReflect(Matrix* out, const Plane* plane) {
  Plane p;
  PlaneNormalize(&p, plane);
  // A point p maps to p - 2 (n . p + d) n. Row 3 carries d and so becomes the translation, while
  // column 3 stays that of the identity to keep w = 1. For the plane y = 2, (0, 1, 0, -2), _22 =
  // -1 and _42 = 4, so y = 5 goes to -1.
  float n[4] = {p.a, p.b, p.c, p.d};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = (i == j ? 1.0f : 0.0f) - (j < 3 ? 2.0f * n[i] * n[j] : 0.0f);
  return out;
}

Matrix* MatrixShadow(Matrix* out, const Vector4* light, const Plane* plane) {
  // p' = (P.L) p - (P.p) L, as a row-vector matrix: m[i][j] = (P.L) [i == j] - P_i L_j.
  Plane p;
  PlaneNormalize(&p, plane);
  // For a directional light, w = 0 drops the plane's d, and every point ends with w equal to this
  // value. For a point light the resulting w varies by point, so a divide by w is needed
  // afterwards.
  float dot = PlaneDot(&p, light);
  float n[4] = {p.a, p.b, p.c, p.d};
  float l[4] = {light->x, light->y, light->z, light->w};
  // With the plane y = 0 and light (1, 1, 0, 0) the dot is 1, _21 = -1 and _22 = 0: the point (3,
  // 5, 7) drops to (-2, 0, 7).
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = (i == j ? dot : 0.0f) - n[i] * l[j];
  return out;
}

bool MatrixDecompose(Vector3* scale, Quaternion* rotation, Vector3* translation, const Matrix* m) {
  Vector3 rows[3] = {{m->_11, m->_12, m->_13}, {m->_21, m->_22, m->_23}, {m->_31, m->_32, m->_33}};
  // Under row vectors each scale factor multiplies a whole row, so the row lengths give the
  // factors back. The rows must be perpendicular for the remainder to be a rotation.
  Vector3 s = {Vec3Length(&rows[0]), Vec3Length(&rows[1]), Vec3Length(&rows[2])};
  // Translation does not depend on the scale, so it is written before the zero test and is filled
  // in even when the function returns false; scale and rotation are not.
  if (translation) *translation = {m->_41, m->_42, m->_43};
  if (s.x == 0.0f || s.y == 0.0f || s.z == 0.0f) return false;
  // A mirrored frame keeps a proper rotation by carrying the mirror in the x scale.
  Vector3 c;
  Vec3Cross(&c, &rows[1], &rows[2]);
  // A negative triple product means the matrix mirrors. Which axis was mirrored cannot be
  // recovered: diag(1, -1, 1) comes back as scale (-1, 1, 1) with a 180 degree turn about z.
  if (Vec3Dot(&rows[0], &c) < 0.0f) s.x = -s.x;
  if (scale) *scale = s;
  if (rotation) {
    Matrix r;
    MatrixIdentity(&r);
    // The signed s.x is used here, so the mirror is divided out of row 0 and
    // QuaternionRotationMatrix receives a proper rotation.
    const float inv[3] = {1.0f / s.x, 1.0f / s.y, 1.0f / s.z};
    for (int i = 0; i < 3; ++i) {
      r.m[i][0] = (&rows[i].x)[0] * inv[i];
      r.m[i][1] = (&rows[i].x)[1] * inv[i];
      r.m[i][2] = (&rows[i].x)[2] * inv[i];
    }
    QuaternionRotationMatrix(rotation, &r);
  }
  return true;
}

namespace {
// The end of both transformation builders: a rotation about a centre (none: the origin), then a
// translation; each part is skipped when its argument is null.
void RotateAboutAndTranslate(Matrix* m, const Vector3* centre, const Quaternion* rotation,
                             const Vector3* translation) {
  // Without a rotation the centre has no effect, so it is ignored. Otherwise the centre is moved
  // to the origin, the turn applied, and the centre moved back; t can be reused because each
  // product is finished before t is refilled.
  if (rotation) {
    Matrix t;
    if (centre) MatrixMultiply(m, m, MatrixTranslation(&t, -centre->x, -centre->y, -centre->z));
    MatrixMultiply(m, m, MatrixRotationQuaternion(&t, rotation));
    if (centre) MatrixMultiply(m, m, MatrixTranslation(&t, centre->x, centre->y, centre->z));
  }
  if (translation) {
    // Adding to the fourth row equals multiplying by a translation matrix on the right only while
    // column 3 of m is (0, 0, 0, 1). Both callers pass matrices of that kind.
    m->_41 += translation->x;
    m->_42 += translation->y;
    m->_43 += translation->z;
  }
}
}  // namespace

Matrix* MatrixAffineTransformation(Matrix* out, float scaling, const Vector3* rotationCenter,
                                   const Quaternion* rotation, const Vector3* translation) {
  Matrix m;
  // Scaling comes first and is about the origin; rotationCenter plays no part in it, so it is
  // given in already scaled coordinates.
  MatrixScaling(&m, scaling, scaling, scaling);
  RotateAboutAndTranslate(&m, rotationCenter, rotation, translation);
  *out = m;
  return out;
}

Matrix* MatrixTransformation(Matrix* out, const Vector3* scalingCenter,
                             const Quaternion* scalingRotation, const Vector3* scaling,
                             const Vector3* rotationCenter, const Quaternion* rotation,
                             const Vector3* translation) {
  Matrix m, t;
  MatrixIdentity(&m);
  // scalingCenter and scalingRotation matter only together with a scaling; when scaling is null
  // both are ignored.
  if (scaling) {
    // Into the scaling frame, scale, and back out.
    Matrix sr, srInv;
    MatrixIdentity(&sr);
    if (scalingRotation) MatrixRotationQuaternion(&sr, scalingRotation);
    // The transpose stands in for the inverse, which holds only for a pure rotation, so
    // scalingRotation must be a unit quaternion.
    MatrixTranspose(&srInv, &sr);
    // This replaces the identity in m rather than multiplying, which is correct because it is the
    // first factor of the product.
    if (scalingCenter) MatrixTranslation(&m, -scalingCenter->x, -scalingCenter->y, -scalingCenter->z);
    MatrixMultiply(&m, &m, &srInv);
    MatrixMultiply(&m, &m, MatrixScaling(&t, scaling->x, scaling->y, scaling->z));
    MatrixMultiply(&m, &m, &sr);
    // Moves the scaling centre back to its place. Scaling x by 2 about x = 1 takes 3 to 2, then 4,
    // then 5, while 1 stays at 1.
    if (scalingCenter) {
      MatrixTranslation(&t, scalingCenter->x, scalingCenter->y, scalingCenter->z);
      MatrixMultiply(&m, &m, &t);
    }
  }
  RotateAboutAndTranslate(&m, rotationCenter, rotation, translation);
  *out = m;
  return out;
}

// ---- Planes ----------------------------------------------------------------------------------
Plane* PlaneFromPoints(Plane* out, const Vector3* p1, const Vector3* p2, const Vector3* p3) {
  Vector3 e1, e2, n;
  Vec3Subtract(&e1, p2, p1);
  Vec3Subtract(&e2, p3, p1);
  // Swapping two of the points reverses the normal. Points on one line give a zero cross product,
  // which stays zero through the normalise and ends as a plane with no direction.
  Vec3Cross(&n, &e1, &e2);
  Vec3Normalize(&n, &n);
  return PlaneFromPointNormal(out, p1, &n);
}

Vector3* PlaneIntersectLine(Vector3* out, const Plane* p, const Vector3* v1, const Vector3* v2) {
  Vector3 d;
  Vec3Subtract(&d, v2, v1);
  float denom = PlaneDotNormal(p, &d);
  // Catches a line lying in the plane and two identical points as well as a parallel line, since
  // each makes the dot product zero.
  if (denom == 0.0f) return nullptr;
  // Solves plane(v1 + t d) = 0. The plane need not be normalised because its scale cancels in the
  // quotient, and t is not limited to 0..1: for z = 2 with points at z = 0 and z = 1, t = 2 and
  // the hit lies beyond v2.
  float t = -PlaneDotCoord(p, v1) / denom;
  *out = {v1->x + t * d.x, v1->y + t * d.y, v1->z + t * d.z};
  return out;
}

// ---- Quaternions -----------------------------------------------------------------------------
Quaternion* QuaternionInverse(Quaternion* out, const Quaternion* q) {
  // Dividing by the squared length makes q times its inverse the identity for non-unit quaternions
  // too; at unit length the result is just the conjugate.
  float n = QuaternionLengthSq(q);
  if (n == 0.0f) {
    *out = {0.0f, 0.0f, 0.0f, 0.0f};
    return out;
  }
  *out = {-q->x / n, -q->y / n, -q->z / n, q->w / n};
  return out;
}

Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle) {
  Vector3 n;
  Vec3Normalize(&n, axis);
  // Quaternions store half the angle: 90 degrees about z gives (0, 0, 0.7071, 0.7071).
  float s = std::sin(angle * 0.5f);
  *out = {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
  return out;
}

Quaternion* QuaternionRotationMatrix(Quaternion* out, const Matrix* m) {
  // For a unit quaternion 1 + trace equals 4 w^2, and the other three square roots give 4 x^2, 4
  // y^2 and 4 z^2 in the same way. The branches pick a component that is large enough to divide
  // by, because s is four times that component and a small one would magnify rounding errors.
  float trace = m->_11 + m->_22 + m->_33;
  Quaternion q;
  if (trace > 0.0f) {
    float s = 2.0f * std::sqrt(trace + 1.0f);
    q = {(m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s};
  } else if (m->_11 > m->_22 && m->_11 > m->_33) {
    float s = 2.0f * std::sqrt(1.0f + m->_11 - m->_22 - m->_33);
    q = {0.25f * s, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s};
  } else if (m->_22 > m->_33) {
    float s = 2.0f * std::sqrt(1.0f + m->_22 - m->_11 - m->_33);
    q = {(m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s};
  } else {
    // A 180 degree turn about z, diag(-1, -1, 1), has trace -1 and arrives here: s = 4 and the
    // result is (0, 0, 1, 0). Dividing by w would have failed, as w is 0.
    float s = 2.0f * std::sqrt(1.0f + m->_33 - m->_11 - m->_22);
    q = {(m->_13 + m->_31) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s};
  }
  *out = q;
  return out;
}

Quaternion* QuaternionRotationYawPitchRoll(Quaternion* out, float yaw, float pitch, float roll) {
  // Roll about z, then pitch about x, then yaw about y.
  Quaternion qz = {0.0f, 0.0f, std::sin(roll * 0.5f), std::cos(roll * 0.5f)};
  Quaternion qx = {std::sin(pitch * 0.5f), 0.0f, 0.0f, std::cos(pitch * 0.5f)};
  Quaternion qy = {0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)};
  Quaternion q;
  // QuaternionMultiply applies its first argument first, so the calls follow the rotation order
  // directly.
  QuaternionMultiply(&q, &qz, &qx);
  QuaternionMultiply(out, &q, &qy);
  return out;
}

void QuaternionToAxisAngle(const Quaternion* q, Vector3* axis, float* angle) {
  // The axis is the raw vector part, not normalised: for a unit quaternion its length is sin(angle
  // / 2), and it is zero for the identity.
  if (axis) *axis = {q->x, q->y, q->z};
  if (angle) {
    // Rounding can push w of a unit quaternion slightly past 1 in size, where acos would return
    // NaN. The returned angle lies between 0 and 2 pi.
    float w = q->w > 1.0f ? 1.0f : q->w < -1.0f ? -1.0f : q->w;
    *angle = 2.0f * std::acos(w);
  }
}

Quaternion* QuaternionSlerp(Quaternion* out, const Quaternion* a, const Quaternion* b, float t) {
  float dot = QuaternionDot(a, b);
  float sign = 1.0f;
  if (dot < 0.0f) {  // -b is the same rotation and lies on the shorter arc
    dot = -dot;
    sign = -1.0f;
  }
  float wa = 1.0f - t, wb = t;
  // Close to dot = 1 the sine of the angle tends to 0 and the division would break down, so the
  // linear weights stand. The same test keeps a dot product rounded above 1 away from acos.
  if (dot < 0.9999f) {
    float theta = std::acos(dot);
    float s = std::sin(theta);
    // Inputs are expected to have unit length. For quaternions at right angles (dot = 0) and t =
    // 0.5, both weights are sin(45 degrees) = 0.7071.
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  // The sign goes on the weight, which has the same effect as negating b without needing a copy of
  // it.
  wb *= sign;
  *out = {wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z,
          wa * a->w + wb * b->w};
  return out;
}

Quaternion* QuaternionSquad(Quaternion* out, const Quaternion* q1, const Quaternion* a,
                            const Quaternion* b, const Quaternion* c, float t) {
  Quaternion outer, inner;
  QuaternionSlerp(&outer, q1, c, t);
  QuaternionSlerp(&inner, a, b, t);
  // The inner blend has weight 0 at both ends and at most 0.5, at t = 0.5. The curve therefore
  // passes through q1 and the rotation c, while a and b only bend the path between them.
  return QuaternionSlerp(out, &outer, &inner, 2.0f * t * (1.0f - t));
}

Quaternion* QuaternionBaryCentric(Quaternion* out, const Quaternion* q1, const Quaternion* q2,
                                  const Quaternion* q3, float f, float g) {
  float fg = f + g;
  // Guards the division g / fg. It is also taken when f and g cancel, as with f = 1 and g = -1,
  // and then returns q1.
  if (fg == 0.0f) {
    *out = *q1;
    return out;
  }
  Quaternion a, b;
  QuaternionSlerp(&a, q1, q2, fg);
  QuaternionSlerp(&b, q1, q3, fg);
  // The sum sets how far to leave q1, and the share of g picks between the q2 and q3 directions.
  // For f = 1 and g = 0, a is q2's rotation and the last blend weight is 0, so the result is that
  // rotation.
  return QuaternionSlerp(out, &a, &b, g / fg);
}

Quaternion* QuaternionLn(Quaternion* out, const Quaternion* q) {
  float w = q->w > 1.0f ? 1.0f : q->w < -1.0f ? -1.0f : q->w;
  // theta is half the rotation angle. A unit quaternion (n sin theta, cos theta) becomes (n theta,
  // 0), so the vector part is scaled by theta / sin theta; the identity has a zero sine and keeps
  // its zero vector through k = 1.
  float theta = std::acos(w);
  float s = std::sin(theta);
  float k = s == 0.0f ? 1.0f : theta / s;
  *out = {q->x * k, q->y * k, q->z * k, 0.0f};
  return out;
}

Quaternion* QuaternionExp(Quaternion* out, const Quaternion* q) {
  // Reverses QuaternionLn: the vector's length is taken as theta and q's own w is not read. A zero
  // vector gives k = 1 and cos(0) = 1, which is the identity.
  float theta = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
  float k = theta == 0.0f ? 1.0f : std::sin(theta) / theta;
  *out = {q->x * k, q->y * k, q->z * k, std::cos(theta)};
  return out;
}

// ---- Half floats -----------------------------------------------------------------------------
uint16_t Float32To16(float f) {
  uint32_t x;
  // memcpy reads the float's bits without breaking the aliasing rules. The sign is moved to bit 15
  // and kept apart, so the comparisons below work on magnitude as plain integers.
  std::memcpy(&x, &f, 4);
  uint32_t sign = (x >> 16) & 0x8000u;
  uint32_t absx = x & 0x7FFFFFFFu;
  // These halves have no infinity or NaN: exponent 31 is an ordinary exponent, so the largest
  // magnitude is 131008, and whatever rounds past it (infinities and NaNs too) saturates there.
  if (absx >= 0x47FFF000u) return uint16_t(sign | 0x7FFFu);
  if (absx < 0x38800000u) {                                 // below the smallest normal half
    if (absx < 0x33000000u) return uint16_t(sign);          // under half the smallest subnormal
    // Makes the float's hidden leading 1 explicit, since a subnormal half has none, then shifts
    // the value into units of 2^-24.
    uint32_t mant = (absx & 0x7FFFFFu) | 0x800000u;
    int shift = 126 - int(absx >> 23);  // 14..24
    uint32_t half = mant >> shift;
    uint32_t rest = mant & ((1u << shift) - 1u);
    uint32_t mid = 1u << (shift - 1);
    // Rounds to nearest, with ties going to the even value. A carry out of 0x3FF gives 0x400,
    // which is the encoding of the smallest normal half, so no special case is needed.
    if (rest > mid || (rest == mid && (half & 1u))) ++half;
    return uint16_t(sign | half);
  }
  // Subtracting 112 from the exponent field changes the bias from 127 to 15, and the shift drops
  // 13 mantissa bits. For 1.0, 0x3F800000 becomes 0x07800000 and then 0x3C00.
  uint32_t h = ((absx - 0x38000000u) >> 13);
  uint32_t rest = absx & 0x1FFFu;
  // A carry from the mantissa runs into the exponent and gives the next power of two, as it
  // should. It cannot reach the sign bit because larger magnitudes were saturated above.
  if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
  return uint16_t(sign | h);
}

float Float16To32(uint16_t h) {
  uint32_t sign = uint32_t(h & 0x8000u) << 16;
  uint32_t exp = (h >> 10) & 0x1Fu;
  uint32_t mant = h & 0x3FFu;
  uint32_t x;
  if (exp != 0) {  // 31 included: 0x7C00 reads 65536
    // Adding 112 restores the float bias: 0x3C00 has exponent 15, which becomes 127, the exponent
    // of 1.0.
    x = sign | ((exp + 112u) << 23) | (mant << 13);
  } else if (mant == 0) {
    x = sign;
  } else {  // subnormal: renormalise
    int e = -1;
    // Shifts until the leading 1 reaches bit 10, then drops it as the hidden bit. For mant = 1
    // that takes ten shifts, e ends at 9 and the exponent is 103, which is 2^-24. The loop ends
    // because mant is not zero here.
    do {
      ++e;
      mant <<= 1;
    } while ((mant & 0x400u) == 0);
    x = sign | (uint32_t(112 - e) << 23) | ((mant & 0x3FFu) << 13);
  }
  float f;
  std::memcpy(&f, &x, 4);
  return f;
}

void Float32To16Array(uint16_t* out, const float* in, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = Float32To16(in[i]);
}
void Float16To32Array(float* out, const uint16_t* in, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = Float16To32(in[i]);
}

// ---- Intersection and bounds -----------------------------------------------------------------
bool IntersectTri(const Vector3* p0, const Vector3* p1, const Vector3* p2, const Vector3* rayPos,
                  const Vector3* rayDir, float* u, float* v, float* dist) {
  Vector3 e1, e2, pv, tv, qv;
  Vec3Subtract(&e1, p1, p0);
  Vec3Subtract(&e2, p2, p0);
  // Solves for u, v and t by Cramer's rule with shared cross products, the Moller-Trumbore method,
  // so no plane equation is needed. The sign of det depends on which side the ray comes from and
  // is not tested, so both sides count.
  Vec3Cross(&pv, rayDir, &e2);
  float det = Vec3Dot(&e1, &pv);
  if (det == 0.0f) return false;  // ray parallel to the triangle, or a degenerate triangle
  float inv = 1.0f / det;
  Vec3Subtract(&tv, rayPos, p0);
  float bu = Vec3Dot(&tv, &pv) * inv;
  // Written as a negated range test so that a NaN is rejected too; the plain form (bu < 0 || bu >
  // 1) would let it through.
  if (!(bu >= 0.0f && bu <= 1.0f)) return false;
  Vec3Cross(&qv, &tv, &e1);
  float bv = Vec3Dot(rayDir, &qv) * inv;
  if (!(bv >= 0.0f && bu + bv <= 1.0f)) return false;
  // For the triangle (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25, 0.25, -1) along +z, det is
  // -1, u and v are 0.25 and t is 1.
  float t = Vec3Dot(&e2, &qv) * inv;
  if (!(t >= 0.0f)) return false;
  // The outputs are written only after the last test, so a miss leaves the caller's values
  // unchanged.
  if (u) *u = bu;
  if (v) *v = bv;
  if (dist) *dist = t;
  return true;
}

bool BoxBoundProbe(const Vector3* boxMin, const Vector3* boxMax, const Vector3* rayPos,
                   const Vector3* rayDir) {
  // Slabs with IEEE division: a zero direction component gives +-inf, and an origin lying on the
  // slab plane gives NaN, which no comparison below rejects.
  const float* lo = &boxMin->x;
  const float* hi = &boxMax->x;
  const float* o = &rayPos->x;
  const float* d = &rayDir->x;
  // Starting at 0 rather than minus infinity makes this a half-line: a box wholly behind the
  // origin gives a tmax below 0 and fails.
  float tmin = 0.0f, tmax = INFINITY;
  for (int i = 0; i < 3; ++i) {
    float inv = 1.0f / d[i];
    float t0 = (lo[i] - o[i]) * inv;
    float t1 = (hi[i] - o[i]) * inv;
    // A negative direction meets the far plane first, so the two distances are swapped to keep t0
    // as entry and t1 as exit. Testing inv also covers a direction of -0, whose inverse is minus
    // infinity.
    if (inv < 0.0f) {
      float s = t0;
      t0 = t1;
      t1 = s;
    }
    // Keeps the latest entry and the earliest exit; the line hits while entry does not pass exit.
    // For a box from -1 to 1 and a ray from (-3, 0, 0) along +x, the x slab gives 2..4 and the
    // other two set no limit.
    if (t0 > tmin) tmin = t0;
    if (t1 < tmax) tmax = t1;
    if (tmin > tmax) return false;
  }
  return true;
}

bool SphereBoundProbe(const Vector3* center, float radius, const Vector3* rayPos,
                      const Vector3* rayDir) {
  Vector3 oc;
  Vec3Subtract(&oc, rayPos, center);
  float c = Vec3LengthSq(&oc) - radius * radius;
  if (c <= 0.0f) return true;  // the origin is inside
  float a = Vec3LengthSq(rayDir);
  // b is half the linear coefficient of a t^2 + 2 b t + c = 0, so the discriminant test is b^2 - a
  // c without a factor 4. Since c > 0 here, a hit ahead needs b < 0.
  float b = Vec3Dot(&oc, rayDir);
  if (a == 0.0f || b >= 0.0f) return false;  // no direction, or heading away
  // rayDir need not be unit length, because a scales both terms alike. From (0, 0, -5) along +z at
  // a unit sphere in the origin, a = 1, b = -5 and c = 24: 25 - 24 = 1, a hit.
  return b * b - a * c >= 0.0f;
}

bool ComputeBoundingBox(const Vector3* first, size_t count, size_t stride, Vector3* outMin,
                        Vector3* outMax) {
  if (!first || count == 0 || !outMin || !outMax) return false;
  auto* p = reinterpret_cast<const unsigned char*>(first);
  Vector3 lo, hi;
  // Seeds both corners from the first position, so no artificial start values are needed and a
  // single point gives a box of zero size. The copies allow positions at unaligned offsets.
  std::memcpy(&lo, p, sizeof lo);
  hi = lo;
  for (size_t i = 1; i < count; ++i) {
    Vector3 v;
    std::memcpy(&v, p + i * stride, sizeof v);
    Vec3Minimize(&lo, &lo, &v);
    Vec3Maximize(&hi, &hi, &v);
  }
  *outMin = lo;
  *outMax = hi;
  return true;
}

bool ComputeBoundingSphere(const Vector3* first, size_t count, size_t stride, Vector3* center,
                           float* radius) {
  if (!first || count == 0 || !center || !radius) return false;
  auto* p = reinterpret_cast<const unsigned char*>(first);
  Vector3 sum = {0.0f, 0.0f, 0.0f};
  // The positions are read twice: the mean must be complete before distances to it can be
  // measured.
  for (size_t i = 0; i < count; ++i) {
    Vector3 v;
    std::memcpy(&v, p + i * stride, sizeof v);
    Vec3Add(&sum, &sum, &v);
  }
  Vector3 c;
  Vec3Scale(&c, &sum, 1.0f / float(count));
  float r2 = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    Vector3 v, d;
    std::memcpy(&v, p + i * stride, sizeof v);
    // Compares squared distances and takes one root at the end. The sphere holds the points up to
    // rounding but need not be the smallest: x values 0, 0 and 3 give centre 1 and radius 2,
    // though 1.5 would do.
    float l = Vec3LengthSq(Vec3Subtract(&d, &v, &c));
    if (l > r2) r2 = l;
  }
  *center = c;
  *radius = std::sqrt(r2);
  return true;
}

}  // namespace platform::gfxutil

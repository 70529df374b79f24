// Maths against values worked out by hand from the row-vector, left-handed definitions.
#include "platform/gfxutil/maths.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>

namespace gu = platform::gfxutil;
using gu::Matrix;
using gu::Plane;
using gu::Quaternion;
using gu::Vector2;
using gu::Vector3;
using gu::Vector4;

namespace {

constexpr float kEps = 1e-5f;
const float k90 = gu::ToRadian(90.0f);

// Each component has its own check, so a failure names the axis. The tolerance is absolute;
// callers with longer chains of arithmetic pass a larger one.
void ExpectVec3(const Vector3& v, float x, float y, float z, float eps = kEps) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

void ExpectMatrixNear(const Matrix& a, const Matrix& b, float eps = kEps) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "at " << i << "," << j;
}

// Takes v by value so that a braced literal can be passed, then uses its address. The result is
// already divided by w, so projection tests see normalised device coordinates.
Vector3 Coord(const Matrix& m, Vector3 v) {
  Vector3 r;
  gu::Vec3TransformCoord(&r, &v, &m);
  return r;
}

}  // namespace

TEST(Maths, RotationsMoveAxesAsDefined) {
  struct Case {
    const char* name;
    Matrix m;
    Vector3 in, out;
  };
  Matrix rx, ry, rz, ax, ay, ypr1, ypr2;
  gu::MatrixRotationX(&rx, k90);
  gu::MatrixRotationY(&ry, k90);
  gu::MatrixRotationZ(&rz, k90);
  Vector3 xAxis2 = {2, 0, 0}, yAxis = {0, 1, 0};
  gu::MatrixRotationAxis(&ax, &xAxis2, k90);  // axis normalised first
  gu::MatrixRotationAxis(&ay, &yAxis, k90);
  // Pitch carries +y to +z, and yaw then carries +z to +x. The opposite order would leave +y
  // unmoved by the yaw and end at +z, so the case tells the orders apart.
  gu::MatrixRotationYawPitchRoll(&ypr1, k90, k90, 0);  // pitch first, then yaw
  // Roll carries +x to +y, then pitch carries +y to +z, which is the expected result for the "ypr
  // pitch+roll" case.
  gu::MatrixRotationYawPitchRoll(&ypr2, 0, k90, k90);  // roll first, then pitch
  const Case cases[] = {
      {"Rx z", rx, {0, 0, 1}, {0, -1, 0}}, {"Rx y", rx, {0, 1, 0}, {0, 0, 1}},
      {"Rx (x,y,z)", rx, {1, 2, 3}, {1, -3, 2}}, {"Ry z", ry, {0, 0, 1}, {1, 0, 0}},
      {"Ry x", ry, {1, 0, 0}, {0, 0, -1}}, {"Rz x", rz, {1, 0, 0}, {0, 1, 0}},
      {"axis x", ax, {0, 0, 1}, {0, -1, 0}}, {"axis y", ay, {0, 0, 1}, {1, 0, 0}},
      {"ypr yaw+pitch", ypr1, {0, 1, 0}, {1, 0, 0}}, {"ypr pitch+roll", ypr2, {1, 0, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVec3(Coord(c.m, c.in), c.out.x, c.out.y, c.out.z);
  }
}

TEST(Maths, YawPitchRollIsRollThenPitchThenYaw) {
  Matrix ypr, rz, rx, ry, product;
  gu::MatrixRotationYawPitchRoll(&ypr, 0.3f, -1.1f, 2.0f);
  gu::MatrixRotationZ(&rz, 2.0f);
  gu::MatrixRotationX(&rx, -1.1f);
  gu::MatrixRotationY(&ry, 0.3f);
  // MatrixMultiply returns its output pointer, which allows nesting. The product is both output
  // and left input of the outer call, so the function must cope with aliasing.
  gu::MatrixMultiply(&product, gu::MatrixMultiply(&product, &rz, &rx), &ry);
  ExpectMatrixNear(ypr, product);
}

TEST(Maths, MultiplyAppliesLeftFirstAndTranslationSitsInRowFour) {
  Matrix s, t, st, ts;
  gu::MatrixScaling(&s, 2, 2, 2);
  gu::MatrixTranslation(&t, 1, 0, 0);
  EXPECT_EQ(t._41, 1.0f);
  gu::MatrixMultiply(&st, &s, &t);
  gu::MatrixMultiply(&ts, &t, &s);
  // With row vectors the left matrix acts first: x = 1 is scaled to 2 and moved to 3. In the other
  // order it is moved to 2 and then scaled to 4.
  ExpectVec3(Coord(st, {1, 0, 0}), 3, 0, 0);
  ExpectVec3(Coord(ts, {1, 0, 0}), 4, 0, 0);
  // In place.
  gu::MatrixMultiply(&s, &s, &t);
  ExpectMatrixNear(s, st);
}

TEST(Maths, PerspectiveAndOrthoMapNearToZeroAndFarToOne) {
  Matrix fov, fovRh, persp, ortho, orthoRh, offCentre;
  gu::MatrixPerspectiveFovLH(&fov, k90, 1.0f, 1.0f, 100.0f);
  EXPECT_NEAR(fov._11, 1.0f, kEps);  // cot(45 degrees)
  EXPECT_NEAR(fov._33, 100.0f / 99.0f, kEps);
  EXPECT_EQ(fov._34, 1.0f);
  // Together with _33 this puts z = 1 at (100 - 100) / 99 = 0. At z = 50 the depth is 4900 / 99
  // divided by w = 50, or 98/99, the value in the "fov corner" case.
  EXPECT_NEAR(fov._43, -100.0f / 99.0f, kEps);
  EXPECT_EQ(fov._44, 0.0f);
  gu::MatrixPerspectiveFovRH(&fovRh, k90, 2.0f, 1.0f, 100.0f);
  // A 2x2 window at distance 1 has a half height of 1, which is the tangent of 45 degrees, so it
  // matches the 90 degree field of view.
  gu::MatrixPerspectiveLH(&persp, 2.0f, 2.0f, 1.0f, 100.0f);  // same volume as fov
  gu::MatrixOrthoLH(&ortho, 4.0f, 2.0f, 1.0f, 11.0f);
  gu::MatrixOrthoRH(&orthoRh, 4.0f, 2.0f, 1.0f, 11.0f);
  // The window runs from 0 to 2 in x and 0 to 1 in y on the near plane, so the view axis (0, 0, 1)
  // lands on its left bottom corner, (-1, -1).
  gu::MatrixPerspectiveOffCenterLH(&offCentre, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, 100.0f);
  struct Case {
    const char* name;
    Matrix m;
    Vector3 in, out;
  } cases[] = {
      {"fov near", fov, {0, 0, 1}, {0, 0, 0}},
      {"fov far", fov, {0, 0, 100}, {0, 0, 1}},
      {"fov corner", fov, {50, -50, 50}, {1, -1, 98.0f / 99.0f}},
      {"fovRH near", fovRh, {0, 0, -1}, {0, 0, 0}},
      {"fovRH far", fovRh, {0, 0, -100}, {0, 0, 1}},
      {"fovRH aspect", fovRh, {2, 1, -1}, {1, 1, 0}},
      {"persp corner", persp, {1, 1, 1}, {1, 1, 0}},
      {"persp far", persp, {0, 0, 100}, {0, 0, 1}},
      {"ortho near", ortho, {2, 1, 1}, {1, 1, 0}},
      {"ortho far", ortho, {-2, -1, 11}, {-1, -1, 1}},
      {"orthoRH far", orthoRh, {0, 0, -11}, {0, 0, 1}},
      {"off-centre left bottom", offCentre, {0, 0, 1}, {-1, -1, 0}},
      {"off-centre right top", offCentre, {2, 1, 1}, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector3 r = Coord(c.m, c.in);
    EXPECT_NEAR(r.x, c.out.x, 1e-4f);
    EXPECT_NEAR(r.y, c.out.y, 1e-4f);
    EXPECT_NEAR(r.z, c.out.z, 1e-4f);
  }
}

TEST(Maths, LookAtPutsTheTargetAheadOnZ) {
  Matrix lh, rh;
  Vector3 eye = {0, 0, -5}, at = {0, 0, 0}, up = {0, 1, 0};
  gu::MatrixLookAtLH(&lh, &eye, &at, &up);
  // The eye sits 5 behind the origin, so the target appears at z = +5. The right-handed view below
  // looks down -z, which turns the same distance into -5.
  ExpectVec3(Coord(lh, {0, 0, 0}), 0, 0, 5);
  ExpectVec3(Coord(lh, {1, 2, 0}), 1, 2, 5);
  Vector3 eyeRh = {0, 0, 5};
  gu::MatrixLookAtRH(&rh, &eyeRh, &at, &up);
  ExpectVec3(Coord(rh, {0, 0, 0}), 0, 0, -5);
  ExpectVec3(Coord(rh, {1, 2, 0}), 1, 2, -5);
  // Looking along +x from the origin: +x is ahead, +z is to the left (-x in view).
  Vector3 origin = {0, 0, 0}, alongX = {1, 0, 0};
  // The right axis is up cross forward, (0, 1, 0) x (1, 0, 0) = (0, 0, -1), so a point at +z comes
  // out at x = -1.
  gu::MatrixLookAtLH(&lh, &origin, &alongX, &up);
  ExpectVec3(Coord(lh, {3, 0, 0}), 0, 0, 3);
  ExpectVec3(Coord(lh, {0, 0, 1}), -1, 0, 0);
}

TEST(Maths, InverseDeterminantAndSingularMatrices) {
  Matrix s, r, t, m, inv, product, identity;
  gu::MatrixScaling(&s, 2, 3, 4);
  EXPECT_NEAR(gu::MatrixDeterminant(&s), 24.0f, kEps);
  gu::MatrixRotationYawPitchRoll(&r, 0.4f, 0.2f, -0.7f);
  gu::MatrixTranslation(&t, 5, -6, 7);
  gu::MatrixMultiply(&m, gu::MatrixMultiply(&m, &s, &r), &t);
  m._14 = 0.25f;  // not affine, to exercise the general path
  float det = 0;
  // Success is signalled by returning the output pointer, and the determinant is handed back
  // through the second argument.
  ASSERT_EQ(gu::MatrixInverse(&inv, &det, &m), &inv);
  EXPECT_NEAR(det, gu::MatrixDeterminant(&m), 1e-3f);
  gu::MatrixMultiply(&product, &m, &inv);
  ExpectMatrixNear(product, *gu::MatrixIdentity(&identity), 1e-4f);
  // Covers two things at once: the determinant pointer may be null, and the output may be the
  // input matrix.
  ASSERT_TRUE(gu::MatrixInverse(&t, nullptr, &t));
  EXPECT_EQ(t._41, -5.0f);

  Matrix singular;
  gu::MatrixScaling(&singular, 1, 0, 1);
  Matrix untouched;
  // Filling the output with a known byte lets memcmp detect even a partial write. On a singular
  // matrix the call returns null and leaves the output alone, yet still sets the determinant, so
  // the 7 becomes 0.
  std::memset(&untouched, 0x5A, sizeof untouched);
  Matrix out = untouched;
  det = 7;
  EXPECT_EQ(gu::MatrixInverse(&out, &det, &singular), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
}

TEST(Maths, TransposeAndIdentity) {
  Matrix m, t;
  // Numbers the elements 0 to 15 in row order, so no two are equal and a misplaced one is noticed:
  // _12 holds 1 and _21 holds 4.
  for (int i = 0; i < 16; ++i) (&m._11)[i] = float(i);
  gu::MatrixTranspose(&t, &m);
  EXPECT_EQ(t._12, m._21);
  EXPECT_EQ(t._43, m._34);
  gu::MatrixTranspose(&m, &m);
  EXPECT_EQ(std::memcmp(&m, &t, sizeof m), 0);
  EXPECT_TRUE(gu::MatrixIsIdentity(gu::MatrixIdentity(&m)));
  // The identity test is exact. Even 1e-7 in one element makes it fail, so a matrix built up by
  // arithmetic may not pass.
  m._42 = 1e-7f;
  EXPECT_FALSE(gu::MatrixIsIdentity(&m));
}

TEST(Maths, ReflectShadowDecomposeAffine) {
  Matrix m;
  // The first plane has a normal of length 2 and must be normalised by the function. Used as it
  // stands, it would send y = 2 to 2 - 2 * 2 * 4 = -14 instead of -2.
  Plane floorTimesTwo = {0, 2, 0, 0}, yIsOne = {0, 1, 0, -1};
  gu::MatrixReflect(&m, &floorTimesTwo);
  ExpectVec3(Coord(m, {1, 2, 3}), 1, -2, 3);
  gu::MatrixReflect(&m, &yIsOne);
  ExpectVec3(Coord(m, {0, 3, 0}), 0, -1, 0);

  Plane ground = {0, 1, 0, 0};
  // The fourth component picks the kind of light: 0 makes the vector a direction, 1 makes it a
  // position.
  Vector4 sun = {0, 1, 0, 0}, lamp = {0, 10, 0, 1};
  gu::MatrixShadow(&m, &sun, &ground);
  ExpectVec3(Coord(m, {1, 5, 2}), 1, 0, 2);
  gu::MatrixShadow(&m, &lamp, &ground);
  // The line from (0, 10, 0) through (1, 5, 2) falls 5 in its first step and reaches y = 0 after
  // twice that step, at (2, 0, 4).
  ExpectVec3(Coord(m, {1, 5, 2}), 2, 0, 4);  // along the line from the lamp

  Matrix s, r, t;
  gu::MatrixScaling(&s, 2, 3, 4);
  gu::MatrixRotationY(&r, gu::ToRadian(30));
  gu::MatrixTranslation(&t, 1, 2, 3);
  gu::MatrixMultiply(&m, gu::MatrixMultiply(&m, &s, &r), &t);
  Vector3 scale, trans;
  Quaternion rot, expected;
  Vector3 yAxis = {0, 1, 0};
  ASSERT_TRUE(gu::MatrixDecompose(&scale, &rot, &trans, &m));
  ExpectVec3(scale, 2, 3, 4);
  ExpectVec3(trans, 1, 2, 3);
  gu::QuaternionRotationAxis(&expected, &yAxis, gu::ToRadian(30));
  // A quaternion and its negative are the same rotation, so the absolute dot product is compared
  // with 1 instead of the components.
  EXPECT_NEAR(std::fabs(gu::QuaternionDot(&rot, &expected)), 1.0f, kEps);
  gu::MatrixScaling(&s, 1, 0, 1);
  EXPECT_FALSE(gu::MatrixDecompose(&scale, &rot, &trans, &s));

  // Scale 2, rotate 90 degrees about z around (1,0,0), then move by (0,0,5).
  Vector3 centre = {1, 0, 0}, move = {0, 0, 5}, zAxis = {0, 0, 1};
  Quaternion qz;
  gu::QuaternionRotationAxis(&qz, &zAxis, k90);
  gu::MatrixAffineTransformation(&m, 2.0f, &centre, &qz, &move);
  // Scaling is about the origin, not the centre: (2, 0, 0) becomes (4, 0, 0), lies 3 from the
  // centre, turns to (1, 3, 0) and moves to (1, 3, 5).
  ExpectVec3(Coord(m, {2, 0, 0}), 1, 3, 5);
  // The three null arguments leave scaling out, so the point is 1 from the centre and ends at y =
  // 1.
  gu::MatrixTransformation(&m, nullptr, nullptr, nullptr, &centre, &qz, &move);
  ExpectVec3(Coord(m, {2, 0, 0}), 1, 1, 5);
}

TEST(Maths, VectorBasics) {
  Vector3 zero = {0, 0, 0}, n;
  // Normalising a zero vector has to give zero, not the NaN that dividing by its length would
  // produce. The two- and four-component versions follow the same rule.
  ExpectVec3(*gu::Vec3Normalize(&n, &zero), 0, 0, 0);
  Vector3 v = {3, 0, 4};
  EXPECT_FLOAT_EQ(gu::Vec3Length(&v), 5.0f);
  ExpectVec3(*gu::Vec3Normalize(&n, &v), 0.6f, 0, 0.8f);
  Vector2 z2 = {0, 0}, n2;
  gu::Vec2Normalize(&n2, &z2);
  EXPECT_EQ(n2.x, 0.0f);
  Vector4 z4 = {0, 0, 0, 0}, n4;
  gu::Vec4Normalize(&n4, &z4);
  EXPECT_EQ(n4.w, 0.0f);

  Vector3 x = {1, 0, 0}, y = {0, 1, 0}, c;
  ExpectVec3(*gu::Vec3Cross(&c, &x, &y), 0, 0, 1);
  Vector3 a = {1, 5, -2}, b = {3, 2, 0}, lo, hi, l;
  ExpectVec3(*gu::Vec3Minimize(&lo, &a, &b), 1, 2, -2);
  ExpectVec3(*gu::Vec3Maximize(&hi, &a, &b), 3, 5, 0);
  ExpectVec3(*gu::Vec3Lerp(&l, &a, &b, 0.5f), 2, 3.5f, -1);
  EXPECT_FLOAT_EQ(gu::Vec3Dot(&a, &b), 13.0f);

  // The four-dimensional cross product is orthogonal to its three inputs.
  Vector4 p = {1, 2, 3, 4}, q = {-1, 0, 2, 1}, r = {0, 3, -1, 2}, o;
  gu::Vec4Cross(&o, &p, &q, &r);
  EXPECT_NEAR(gu::Vec4Dot(&o, &p), 0, 1e-4f);
  EXPECT_NEAR(gu::Vec4Dot(&o, &q), 0, 1e-4f);
  EXPECT_NEAR(gu::Vec4Dot(&o, &r), 0, 1e-4f);
  // A zero vector would pass the three orthogonality checks above, so the length is tested as
  // well.
  EXPECT_GT(gu::Vec4Length(&o), 1.0f);
}

TEST(Maths, TransformsCoordNormalAndArrays) {
  Matrix m;
  gu::MatrixTranslation(&m, 10, 20, 30);
  m._44 = 2.0f;  // w = 2 halves the coordinate
  Vector3 v = {2, 4, 6}, r;
  // (2 + 10) / 2 = 6 in x. Vec3Transform below does no divide and keeps x = 12 with w = 2, while
  // the normal version ignores the translation row.
  ExpectVec3(*gu::Vec3TransformCoord(&r, &v, &m), 6, 12, 18);
  ExpectVec3(*gu::Vec3TransformNormal(&r, &v, &m), 2, 4, 6);  // no translation
  Vector4 r4;
  gu::Vec3Transform(&r4, &v, &m);
  EXPECT_FLOAT_EQ(r4.w, 2.0f);
  EXPECT_FLOAT_EQ(r4.x, 12.0f);
  Vector2 v2 = {2, 4}, r2;
  gu::Vec2TransformCoord(&r2, &v2, &m);
  EXPECT_FLOAT_EQ(r2.x, 6.0f);
  EXPECT_FLOAT_EQ(r2.y, 12.0f);

  // A strided vertex array: position then a colour word.
  struct Vertex {
    Vector3 p;
    uint32_t colour;
  } verts[3] = {{{1, 0, 0}, 1}, {{0, 1, 0}, 2}, {{0, 0, 1}, 3}};
  gu::MatrixTranslation(&m, 1, 1, 1);
  // Input and output are the same array, stepped by the full vertex size. The colour after each
  // position must stay as it was, which a wrong stride would break.
  gu::Vec3TransformCoordArray(&verts[0].p, sizeof(Vertex), &verts[0].p, sizeof(Vertex), &m, 3);
  ExpectVec3(verts[2].p, 1, 1, 2);
  EXPECT_EQ(verts[2].colour, 3u);
}

TEST(Maths, ProjectAndUnprojectThroughAViewport) {
  gu::Viewport vp = {10, 20, 640, 480, 0.0f, 1.0f};
  Vector3 in = {0, 0, 0}, out;
  // A null matrix counts as identity, so the point is taken as already projected. The centre lands
  // at 10 + 640 / 2 = 330 and 20 + 480 / 2 = 260.
  gu::Vec3Project(&out, &in, &vp, nullptr, nullptr, nullptr);
  ExpectVec3(out, 330, 260, 0);
  Vector3 corner = {1, 1, 0.5f};
  gu::Vec3Project(&out, &corner, &vp, nullptr, nullptr, nullptr);
  // Screen y grows downwards, so y = +1 maps to the top edge at 20, while x = +1 maps to 10 + 640
  // = 650.
  ExpectVec3(out, 650, 20, 0.5f);

  Matrix proj, view, world;
  gu::MatrixPerspectiveFovLH(&proj, gu::ToRadian(60), 4.0f / 3.0f, 1.0f, 100.0f);
  Vector3 eye = {1, 2, -10}, at = {0, 0, 0}, up = {0, 1, 0};
  gu::MatrixLookAtLH(&view, &eye, &at, &up);
  gu::MatrixRotationY(&world, 0.5f);
  Vector3 p = {1.5f, -0.5f, 2.0f}, screen, back;
  gu::Vec3Project(&screen, &p, &vp, &proj, &view, &world);
  ASSERT_TRUE(gu::Vec3Unproject(&back, &screen, &vp, &proj, &view, &world));
  ExpectVec3(back, p.x, p.y, p.z, 1e-3f);
  Matrix flat;
  // A z scale of 0 cannot be inverted, so there is no way back from the screen and the call
  // returns null.
  gu::MatrixScaling(&flat, 1, 1, 0);
  EXPECT_EQ(gu::Vec3Unproject(&back, &screen, &vp, &flat, nullptr, nullptr), nullptr);
}

TEST(Maths, SplinesAndBarycentric) {
  Vector3 v0 = {0, 0, 0}, v1 = {1, 10, 0}, v2 = {2, 20, 0}, v3 = {3, 30, 0}, r;
  ExpectVec3(*gu::Vec3CatmullRom(&r, &v0, &v1, &v2, &v3, 0.0f), 1, 10, 0);
  ExpectVec3(*gu::Vec3CatmullRom(&r, &v0, &v1, &v2, &v3, 1.0f), 2, 20, 0);
  ExpectVec3(*gu::Vec3CatmullRom(&r, &v0, &v1, &v2, &v3, 0.5f), 1.5f, 15, 0);
  // Uneven: 0.5 (2*1 + (4-0) s + (0 - 5 + 16 - 9) s^2 + (3 - 0 - 12 + 9) s^3) at s = 0.5.
  Vector3 a = {0, 0, 0}, b = {1, 0, 0}, c = {4, 0, 0}, d = {9, 0, 0};
  // The points are squares, 0, 1, 4, 9, and the cubic term cancels, so the curve gives 1.5 squared
  // = 2.25.
  ExpectVec3(*gu::Vec3CatmullRom(&r, &a, &b, &c, &d, 0.5f), 0.5f * (2 + 2 + 0.5f), 0, 0);

  // Hermite weights at s = 0.5: v1 0.5, v2 0.5, t1 0.125, t2 -0.125.
  Vector3 p1 = {0, 0, 0}, t1 = {8, 0, 0}, p2 = {2, 4, 0}, t2 = {0, 8, 0};
  // In x, 0.5 * 2 + 0.125 * 8 = 2; in y, 0.5 * 4 - 0.125 * 8 = 1. At s = 1 the tangents drop out
  // and the second point is hit exactly.
  ExpectVec3(*gu::Vec3Hermite(&r, &p1, &t1, &p2, &t2, 0.5f), 1 + 1, 2 - 1, 0);
  ExpectVec3(*gu::Vec3Hermite(&r, &p1, &t1, &p2, &t2, 1.0f), 2, 4, 0);

  Vector2 q1 = {0, 0}, q2 = {4, 0}, q3 = {0, 8}, r2;
  gu::Vec2BaryCentric(&r2, &q1, &q2, &q3, 0.25f, 0.5f);
  // The weights belong to the second and third points: 0.25 * (4, 0) + 0.5 * (0, 8) = (1, 4).
  EXPECT_FLOAT_EQ(r2.x, 1.0f);
  EXPECT_FLOAT_EQ(r2.y, 4.0f);
}

TEST(Maths, Planes) {
  Vector3 p1 = {0, 0, 5}, p2 = {1, 0, 5}, p3 = {0, 1, 5};
  Plane p;
  // The order of the points sets the side the normal faces: (p2 - p1) x (p3 - p1) is x cross y, or
  // +z. Swapping two points would flip c and d.
  gu::PlaneFromPoints(&p, &p1, &p2, &p3);
  EXPECT_NEAR(p.c, 1.0f, kEps);
  EXPECT_NEAR(p.d, -5.0f, kEps);
  Vector3 above = {3, 4, 7};
  EXPECT_NEAR(gu::PlaneDotCoord(&p, &above), 2.0f, kEps);
  // DotNormal leaves d out, so it gives 7 where DotCoord gives 7 - 5 = 2, the distance above the
  // plane.
  EXPECT_NEAR(gu::PlaneDotNormal(&p, &above), 7.0f, kEps);

  Vector3 a = {0, 0, 0}, b = {0, 0, 10}, hit;
  ASSERT_TRUE(gu::PlaneIntersectLine(&hit, &p, &a, &b));
  ExpectVec3(hit, 0, 0, 5);
  Vector3 c = {1, 0, 0};
  EXPECT_EQ(gu::PlaneIntersectLine(&hit, &p, &a, &c), nullptr);

  Plane big = {0, 0, 2, 4}, n;
  gu::PlaneNormalize(&n, &big);
  EXPECT_FLOAT_EQ(n.c, 1.0f);
  // Normalising divides d by the normal's length too; otherwise the plane would move.
  EXPECT_FLOAT_EQ(n.d, 2.0f);

  Vector3 point = {1, 2, 3}, normal = {0, 1, 0};
  gu::PlaneFromPointNormal(&n, &point, &normal);
  EXPECT_FLOAT_EQ(n.d, -2.0f);

  // Moving the plane z = 5 by +3 along z: transform by the inverse transpose.
  Matrix t, it;
  gu::MatrixTranslation(&t, 0, 0, 3);
  gu::MatrixInverse(&it, nullptr, &t);
  gu::MatrixTranspose(&it, &it);
  // The inverse holds -3 in _43 and the transpose brings it to _34, so d becomes 1 * -3 - 5 = -8,
  // which is the plane z = 8.
  gu::PlaneTransform(&n, &p, &it);
  EXPECT_NEAR(n.c, 1.0f, kEps);
  EXPECT_NEAR(n.d, -8.0f, kEps);
}

TEST(Maths, QuaternionsAgreeWithMatrices) {
  Vector3 zAxis = {0, 0, 1};
  Quaternion q;
  Matrix fromQ, rz;
  gu::QuaternionRotationAxis(&q, &zAxis, k90);
  ExpectMatrixNear(*gu::MatrixRotationQuaternion(&fromQ, &q), *gu::MatrixRotationZ(&rz, k90));

  // Back from matrices, through each branch of the extraction (trace > 0 and the 180s).
  Matrix rots[4];
  gu::MatrixRotationYawPitchRoll(&rots[0], 0.3f, 0.2f, 0.1f);
  gu::MatrixRotationX(&rots[1], gu::kPi);
  gu::MatrixRotationY(&rots[2], gu::kPi);
  gu::MatrixRotationZ(&rots[3], gu::kPi * 0.99f);
  for (const Matrix& m : rots) {
    Quaternion e;
    Matrix back;
    gu::QuaternionRotationMatrix(&e, &m);
    EXPECT_NEAR(gu::QuaternionLength(&e), 1.0f, 1e-5f);
    // The rebuilt matrix is compared, not the quaternion, because extraction may return either
    // sign for the same rotation.
    ExpectMatrixNear(*gu::MatrixRotationQuaternion(&back, &e), m, 1e-5f);
  }

  // Multiply(a, b) applies a first, as matrices do.
  Vector3 xAxis = {1, 0, 0}, yAxis = {0, 1, 0};
  Quaternion qa, qb, ab;
  Matrix ma, mb, mab, expected;
  gu::QuaternionRotationAxis(&qa, &xAxis, 0.7f);
  gu::QuaternionRotationAxis(&qb, &yAxis, -1.2f);
  gu::QuaternionMultiply(&ab, &qa, &qb);
  // The axes and angles differ, so the two rotations do not commute and a reversed product would
  // fail.
  gu::MatrixMultiply(&expected, gu::MatrixRotationQuaternion(&ma, &qa),
                     gu::MatrixRotationQuaternion(&mb, &qb));
  ExpectMatrixNear(*gu::MatrixRotationQuaternion(&mab, &ab), expected);

  Quaternion ypr;
  Matrix mypr;
  gu::QuaternionRotationYawPitchRoll(&ypr, 0.3f, -1.1f, 2.0f);
  gu::MatrixRotationYawPitchRoll(&mypr, 0.3f, -1.1f, 2.0f);
  ExpectMatrixNear(*gu::MatrixRotationQuaternion(&mab, &ypr), mypr);

  Quaternion inv, id;
  gu::QuaternionInverse(&inv, &qa);
  gu::QuaternionMultiply(&id, &qa, &inv);
  EXPECT_NEAR(id.w, 1.0f, kEps);
  Vector3 axis;
  float angle;
  gu::QuaternionToAxisAngle(&qa, &axis, &angle);
  EXPECT_NEAR(angle, 0.7f, kEps);
}

TEST(Maths, SlerpTakesTheShortArc) {
  Vector3 zAxis = {0, 0, 1};
  Quaternion a, b, r;
  gu::QuaternionIdentity(&a);
  gu::QuaternionRotationAxis(&b, &zAxis, k90);
  Quaternion negB = {-b.x, -b.y, -b.z, -b.w};  // the same rotation, the other way round
  // Half of a 90 degree turn is 45 degrees, and a quaternion stores half the angle, hence 22.5.
  float s = std::sin(gu::ToRadian(22.5f)), c = std::cos(gu::ToRadian(22.5f));
  for (const Quaternion& target : {b, negB}) {
    gu::QuaternionSlerp(&r, &a, &target, 0.5f);
    EXPECT_NEAR(r.z, s, kEps);
    EXPECT_NEAR(r.w, c, kEps);
  }
  // Even at the end of the arc the result is b and not negB: the target's sign was flipped to take
  // the short way.
  gu::QuaternionSlerp(&r, &a, &negB, 1.0f);
  EXPECT_NEAR(r.w, b.w, kEps);

  // Nearly equal inputs blend linearly and stay unnormalised.
  Quaternion near1 = {0, 0, 0, 1}, near2 = {0.001f, 0, 0, 1};
  gu::QuaternionSlerp(&r, &near1, &near2, 0.5f);
  EXPECT_FLOAT_EQ(r.x, 0.0005f);
  EXPECT_FLOAT_EQ(r.w, 1.0f);

  Quaternion ln, ex;
  gu::QuaternionExp(&ex, gu::QuaternionLn(&ln, &b));
  EXPECT_NEAR(ex.z, b.z, kEps);
  EXPECT_NEAR(ex.w, b.w, kEps);
  gu::QuaternionSquad(&r, &a, &a, &b, &b, 0.0f);
  EXPECT_NEAR(r.w, 1.0f, kEps);
}

TEST(Maths, ColourHelpers) {
  gu::ColorValue cv = gu::ColorFromArgb(0x80FF4000u);
  EXPECT_FLOAT_EQ(cv.r, 1.0f);
  EXPECT_FLOAT_EQ(cv.g, 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(cv.a, 128.0f / 255.0f);
  // The packed colour must survive the trip through floats unchanged, which needs rounding to
  // nearest and not truncation.
  EXPECT_EQ(gu::ColorToArgb(&cv), 0x80FF4000u);
  gu::ColorValue wild = {2.0f, -1.0f, 0.5f, 1.0f};
  // 2.0 is clamped to 255, -1.0 to 0, and 0.5 gives 127.5, which rounds up to 0x80.
  EXPECT_EQ(gu::ColorToArgb(&wild), 0xFFFF0080u);
  gu::ColorValue grey, neg;
  gu::ColorAdjustSaturation(&grey, &cv, 0.0f);
  EXPECT_FLOAT_EQ(grey.r, grey.b);
  gu::ColorNegative(&neg, &cv);
  EXPECT_FLOAT_EQ(neg.r, 0.0f);
  EXPECT_FLOAT_EQ(neg.a, cv.a);
}

TEST(Maths, HalfFloats) {
  // 65520 lies midway between 65504 (0x7BFF) and 65536 (0x7C00) and rounds up. The smallest entry,
  // 2 to the power -24, is the lowest denormal.
  struct Case {
    float f;
    uint16_t h;
  } cases[] = {{1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.5f, 0x3800}, {65504.0f, 0x7BFF},
               {65520.0f, 0x7C00}, {5.9604645e-8f, 0x0001}, {0.0f, 0x0000}, {1.0009765625f, 0x3C01},
               // No infinities or NaNs: exponent 31 counts on, and the rest saturates.
               {65536.0f, 0x7C00}, {131008.0f, 0x7FFF}, {131039.0f, 0x7FFF}, {1e30f, 0x7FFF},
               {INFINITY, 0x7FFF}, {-INFINITY, 0xFFFF}, {-131008.0f, 0xFFFF}};
  for (const Case& c : cases) EXPECT_EQ(gu::Float32To16(c.f), c.h) << c.f;
  EXPECT_EQ(gu::Float16To32(0x7C00), 65536.0f);
  EXPECT_EQ(gu::Float16To32(0x7FFF), 131008.0f);
  EXPECT_EQ(gu::Float16To32(0xFC00), -65536.0f);
  // Every half, exponent 31 included, comes back from its float.
  for (uint32_t h = 0; h < 0x10000; ++h) ASSERT_EQ(gu::Float32To16(gu::Float16To32(uint16_t(h))), h);
}

TEST(Maths, IntersectTriIsTwoSidedAndMeasuresInDirectionLengths) {
  Vector3 p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {0, 1, 0};
  struct Case {
    const char* name;
    Vector3 pos, dir;
    bool hit;
    float u, v, t;
  } cases[] = {
      {"front", {0.25f, 0.25f, -1}, {0, 0, 1}, true, 0.25f, 0.25f, 1},
      {"back", {0.25f, 0.25f, 1}, {0, 0, -1}, true, 0.25f, 0.25f, 1},
      {"weights", {0.75f, 0.1f, -2}, {0, 0, 1}, true, 0.75f, 0.1f, 2},
      {"long direction", {0.25f, 0.25f, -1}, {0, 0, 2}, true, 0.25f, 0.25f, 0.5f},
      {"past the hypotenuse", {0.6f, 0.6f, -1}, {0, 0, 1}, false, 0, 0, 0},
      {"past an edge", {-0.1f, 0.5f, -1}, {0, 0, 1}, false, 0, 0, 0},
      {"behind the origin", {0.25f, 0.25f, 1}, {0, 0, 1}, false, 0, 0, 0},
      {"parallel", {0.25f, 0.25f, -1}, {1, 0, 0}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float u = -1, v = -1, t = -1;
    // u and v weight p1 and p2, and t counts lengths of dir: a direction of length 2 covers
    // distance 1 at t = 0.5. A point such as (0.6, 0.6) misses because its weights add to 1.2.
    ASSERT_EQ(gu::IntersectTri(&p0, &p1, &p2, &c.pos, &c.dir, &u, &v, &t), c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(u, c.u, kEps);
    EXPECT_NEAR(v, c.v, kEps);
    EXPECT_NEAR(t, c.t, kEps);
  }
}

TEST(Maths, BoxAndSphereProbes) {
  Vector3 lo = {-1, -1, -1}, hi = {1, 1, 1};
  struct Case {
    const char* name;
    Vector3 pos, dir;
    bool hit;
  } boxes[] = {
      {"towards", {-5, 0, 0}, {1, 0, 0}, true},     {"away", {-5, 0, 0}, {-1, 0, 0}, false},
      {"inside", {0.5f, 0, 0}, {0, -1, 0}, true},   {"beside", {-5, 2, 0}, {1, 0, 0}, false},
      {"diagonal", {-5, -5, -5}, {1, 1, 1}, true},  {"grazing a face", {-5, 1, 0}, {1, 0, 0}, true},
      {"diagonal miss", {-5, -5, 0}, {1, -1, 0}, false},
  };
  for (const Case& c : boxes) {
    SCOPED_TRACE(c.name);
    // A ray running exactly along a face counts as a hit, and so does one starting inside. A box
    // lying behind the start does not.
    EXPECT_EQ(gu::BoxBoundProbe(&lo, &hi, &c.pos, &c.dir), c.hit);
  }
  Vector3 centre = {0, 0, 10};
  Case spheres[] = {
      {"towards", {0, 0, 0}, {0, 0, 1}, true},  {"away", {0, 0, 0}, {0, 0, -1}, false},
      {"beside", {2, 0, 0}, {0, 0, 1}, false},  {"inside", {0, 0, 10.5f}, {1, 0, 0}, true},
  };
  for (const Case& c : spheres) {
    SCOPED_TRACE(c.name);
    // The "beside" ray passes 2 from the centre, more than the radius of 1. The "inside" start is
    // 0.5 from the centre, so it hits in any direction.
    EXPECT_EQ(gu::SphereBoundProbe(&centre, 1.0f, &c.pos, &c.dir), c.hit);
  }
}

TEST(Maths, BoundingBoxAndSphere) {
  struct Vertex {
    Vector3 p;
    float u, v;
  } verts[] = {{{-1, 0, 2}, 0, 0}, {{3, -2, 0}, 0, 0}, {{1, 4, 1}, 0, 0}, {{1, 2, 1}, 0, 0}};
  Vector3 lo, hi, centre;
  float radius;
  ASSERT_TRUE(gu::ComputeBoundingBox(&verts[0].p, 4, sizeof(Vertex), &lo, &hi));
  ExpectVec3(lo, -1, -2, 0);
  ExpectVec3(hi, 3, 4, 2);
  ASSERT_TRUE(gu::ComputeBoundingSphere(&verts[0].p, 4, sizeof(Vertex), &centre, &radius));
  // For these four points the average and the middle of the box are both (1, 1, 1).
  ExpectVec3(centre, 1, 1, 1);
  // The offset from the centre is (2, -3, -1), and 4 + 9 + 1 = 14.
  EXPECT_NEAR(radius, std::sqrt(14.0f), kEps);  // (3,-2,0) is the farthest
  EXPECT_FALSE(gu::ComputeBoundingBox(&verts[0].p, 0, sizeof(Vertex), &lo, &hi));
}

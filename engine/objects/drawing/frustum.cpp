/*
 * Builds six-plane culling volumes in the shared array g_Frusta and tests points, spheres, boxes
 * and triangles against them. The camera's volume is taken from the combined view and projection
 * matrix and goes to slot 0; a portal's volume is spanned from the eye through four corners and
 * may inherit sides from the slot before it. Slot 0 therefore has to be built first, then the
 * portal slots in rising order. The tests read the array and reject a shape once a single plane
 * has it outside.
 */
#include "engine/objects/drawing/frustum.h"

#include "engine/objects/records/object_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

// Zeroed planes give distance 0, which counts as inside, so a slot that was not built yet lets
// everything through.
Frustum g_Frusta[kFrustumCount] = {};

namespace {

float Distance(const Plane& plane, const Vector3& p) { return gu::PlaneDotCoord(&plane, &p); }

bool ValidFrustum(int32_t frustum) { return frustum >= 0 && frustum < kFrustumCount; }

// Column j of m as a plane (m1j, m2j, m3j, m4j).
Plane Column(const Matrix& m, int j) { return {m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]}; }

Plane Sum(const Plane& a, const Plane& b, float sign) {
  return {a.a + sign * b.a, a.b + sign * b.b, a.c + sign * b.c, a.d + sign * b.d};
}

}  // namespace

void BuildViewFrustumFromMatrices(const Matrix& view, const Matrix& projection, float farDistance) {
  Matrix p = projection;
  if (farDistance != 0.0f) {
    // The near distance has to be read before _33 is overwritten. With near 1 and far 100 the
    // projection holds _33 = 1.0101 and _43 = -1.0101, giving near 1; a new far of 50 then makes
    // them 1.0204 and -1.0204.
    const float nearDistance = -p._43 / p._33;
    p._33 = farDistance / (farDistance - nearDistance);
    p._43 = -nearDistance * p._33;
  }
  Matrix m;
  gu::MatrixMultiply(&m, &view, &p);
  const Plane c1 = Column(m, 0), c2 = Column(m, 1), c3 = Column(m, 2), c4 = Column(m, 3);
  Plane* planes = g_Frusta[0].Planes;
  planes[kFrustumNear] = Sum(c3, c4, 1.0f);
  planes[kFrustumFar] = Sum(c4, c3, -1.0f);
  planes[kFrustumLeft] = Sum(c4, c1, 1.0f);
  planes[kFrustumRight] = Sum(c4, c1, -1.0f);
  planes[kFrustumTop] = Sum(c4, c2, -1.0f);
  planes[kFrustumBottom] = Sum(c4, c2, 1.0f);
  // Unit normals turn plane results into world distances, which the sphere margin and the 0.01
  // tolerances rely on.
  for (int i = 0; i < 6; ++i) gu::PlaneNormalize(&planes[i], &planes[i]);
}

bool BuildViewFrustum(float farDistance) {
  if (!g_ObjectDevice) return false;
  Matrix view, projection;
  g_ObjectDevice->GetTransform(platform::gfx::kTsView, &view);
  g_ObjectDevice->GetTransform(platform::gfx::kTsProjection, &projection);
  BuildViewFrustumFromMatrices(view, projection, farDistance);
  return true;
}

bool BuildPortalFrustum(int32_t n, const Vector3& eye, const Vector3& c1, const Vector3& c2,
                        const Vector3& c3, const Vector3& c4, bool firstLevel) {
  if (n < 1 || n >= kFrustumCount) return false;
  Frustum& f = g_Frusta[n];
  gu::PlaneFromPoints(&f.Planes[0], &c1, &c2, &c3);
  // Shares the camera's far plane, so slot 0 must be current.
  f.Planes[1] = g_Frusta[0].Planes[kFrustumFar];
  gu::PlaneFromPoints(&f.Planes[2], &eye, &c2, &c3);
  gu::PlaneFromPoints(&f.Planes[3], &eye, &c4, &c1);
  gu::PlaneFromPoints(&f.Planes[4], &eye, &c1, &c2);
  gu::PlaneFromPoints(&f.Planes[5], &eye, &c3, &c4);
  f.PortalPoints[0] = c1;
  f.PortalPoints[2] = c2;
  f.PortalPoints[3] = c4;
  f.PortalPoints[4] = c1;
  f.PortalPoints[5] = c3;
  if (n > 1 || firstLevel) {
    // A side whose reference point lies a whole unit or more outside the previous frustum's
    // side keeps the previous side: the new frustum never widens the old one.
    const Frustum& previous = g_Frusta[n - 1];
    for (int i = 0; i < 6; ++i) {
      if (i == 1) continue;
      // The cast truncates towards zero: -0.9 becomes 0 and keeps the new side, -1.2 becomes -1
      // and takes the previous one.
      if (int32_t(Distance(previous.Planes[i], f.PortalPoints[i])) < 0)
        f.Planes[i] = previous.Planes[i];
    }
  }
  return true;
}

bool PointInFrustum(float x, float y, float z) {
  const Vector3 p = {x, y, z};
  for (const Plane& plane : g_Frusta[0].Planes)
    if (Distance(plane, p) < 0.0f) return false;
  return true;
}

bool PointInFrustumSides(int32_t frustum, const Vector3& point) {
  if (!ValidFrustum(frustum)) return false;
  for (int i = kFrustumLeft; i <= kFrustumBottom; ++i)
    if (Distance(g_Frusta[frustum].Planes[i], point) < 0.0f) return false;
  return true;
}

bool SphereInFrustum(float x, float y, float z, float radius) {
  const Vector3 centre = {x, y, z};
  // A radius of 10 lets the centre lie 12.5 behind a plane, a quarter more than the sphere
  // reaches.
  const float margin = -1.25f * radius;
  for (const Plane& plane : g_Frusta[0].Planes)
    if (Distance(plane, centre) < margin) return false;
  return true;
}

bool BoxInFrustum(int32_t frustum, float cx, float cy, float cz, float hx, float hy, float hz) {
  if (!ValidFrustum(frustum)) return false;
  for (const Plane& plane : g_Frusta[frustum].Planes) {
    int behind = 0;
    for (int corner = 0; corner < 8; ++corner) {
      const Vector3 p = {cx + ((corner & 1) ? hx : -hx), cy + ((corner & 2) ? hy : -hy),
                         cz + ((corner & 4) ? hz : -hz)};
      if (Distance(plane, p) < -0.01f) ++behind;
    }
    // Corners may fail different planes; only all eight behind the same one prove the box is
    // outside, so a box near an edge can pass unseen.
    if (behind == 8) return false;
  }
  return true;
}

bool TriangleInFrustum(int32_t frustum, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
  if (!ValidFrustum(frustum)) return false;
  for (const Plane& plane : g_Frusta[frustum].Planes)
    if (Distance(plane, p1) < -0.01f && Distance(plane, p2) < -0.01f &&
        Distance(plane, p3) < -0.01f)
      return false;
  return true;
}

}  // namespace engine::objects

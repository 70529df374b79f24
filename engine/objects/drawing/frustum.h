// Door: the static world culls areas with these frusta through this header.
//
// View frusta: frustum 0 is the current camera's, rebuilt every pass; frusta 1 to 19 are the
// portal frusta the static world builds while it walks through portals, each narrowing the one
// before. A plane (a, b, c, d) has a.x + b.y + c.z + d >= 0 on its inside.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace engine::objects {

using platform::gfx::Matrix;
using platform::gfx::Plane;
using platform::gfx::Vector3;

constexpr int32_t kFrustumCount = 20;
enum FrustumPlane : int32_t {
  kFrustumNear = 0,  // for a portal frustum: the portal's own plane
  kFrustumFar = 1,
  kFrustumLeft = 2,
  kFrustumRight = 3,
  kFrustumTop = 4,
  kFrustumBottom = 5,
};

struct Frustum {
  Plane Planes[6];
  Vector3 PortalPoints[6];  // one reference point per plane, for narrowing
};

extern Frustum g_Frusta[kFrustumCount];

// From the device's view and projection; far 0 keeps the projection's own far distance.
bool BuildViewFrustum(float farDistance);
void BuildViewFrustumFromMatrices(const Matrix& view, const Matrix& projection, float farDistance);
// Frustum numbers outside 1..19 are refused (false).
bool BuildPortalFrustum(int32_t n, const Vector3& eye, const Vector3& c1, const Vector3& c2,
                        const Vector3& c3, const Vector3& c4, bool firstLevel);

bool PointInFrustum(float x, float y, float z);
bool PointInFrustumSides(int32_t frustum, const Vector3& point);
bool SphereInFrustum(float x, float y, float z, float radius);
bool BoxInFrustum(int32_t frustum, float centreX, float centreY, float centreZ, float halfX,
                  float halfY, float halfZ);
bool TriangleInFrustum(int32_t frustum, const Vector3& p1, const Vector3& p2, const Vector3& p3);

}  // namespace engine::objects

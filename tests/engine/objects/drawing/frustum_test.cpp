// View frustum planes from a camera's matrices, portal frusta, and the visibility tests.
#include "engine/objects/drawing/frustum.h"

#include <gtest/gtest.h>

#include "platform/gfxutil/maths.h"

namespace {

using namespace engine::objects;
namespace gu = platform::gfxutil;

// A camera at the origin looking along +z: 90 degree field of view, square aspect, range 1..100.
void BuildTestFrustum(float farDistance) {
  Matrix view, projection;
  const Vector3 eye = {0, 0, 0}, at = {0, 0, 1}, up = {0, 1, 0};
  gu::MatrixLookAtLH(&view, &eye, &at, &up);
  gu::MatrixPerspectiveFovLH(&projection, gu::kPi / 2, 1.0f, 1.0f, 100.0f);
  BuildViewFrustumFromMatrices(view, projection, farDistance);
}

TEST(Frustum, PlanesOfAKnownCameraClassifyPoints) {
  BuildTestFrustum(0);
  struct Case {
    Vector3 p;
    bool inside;
  };
  for (const Case& c :
       {Case{{0, 0, 50}, true}, Case{{0, 0, 0.5f}, false}, Case{{0, 0, 101}, false},
        Case{{-9, 0, 10}, true}, Case{{-11, 0, 10}, false}, Case{{0, 11, 10}, false},
        Case{{0, -9.5f, 10}, true}, Case{{0, 0, -5}, false}}) {
    EXPECT_EQ(PointInFrustum(c.p.x, c.p.y, c.p.z), c.inside)
        << c.p.x << " " << c.p.y << " " << c.p.z;
  }
  // Normalised planes, in the order near, far, left, right, top, bottom.
  const Plane* planes = g_Frusta[0].Planes;
  EXPECT_NEAR(planes[kFrustumNear].c, 1.0f, 1e-5f);
  // The near plane is the third column plus the fourth: it lies at zn q / (q + 1) with
  // q = zf / (zf - zn), a little nearer than the projection's own near distance.
  const float q = 100.0f / 99.0f;
  EXPECT_NEAR(planes[kFrustumNear].d, -q / (q + 1), 1e-5f);
  EXPECT_NEAR(planes[kFrustumFar].c, -1.0f, 1e-5f);
  EXPECT_NEAR(planes[kFrustumFar].d, 100.0f, 1e-2f);
  EXPECT_GT(planes[kFrustumLeft].a, 0.0f);
  EXPECT_LT(planes[kFrustumRight].a, 0.0f);
  EXPECT_LT(planes[kFrustumTop].b, 0.0f);
  EXPECT_GT(planes[kFrustumBottom].b, 0.0f);
  // The sides alone do not care about depth.
  EXPECT_TRUE(PointInFrustumSides(0, {0, 0, 500}));
}

TEST(Frustum, AFarDistanceMovesOnlyTheFarPlane) {
  BuildTestFrustum(50);
  EXPECT_FALSE(PointInFrustum(0, 0, 60));
  EXPECT_TRUE(PointInFrustum(0, 0, 40));
  const float q = 50.0f / 49.0f;  // the near distance is kept, the far one replaced
  EXPECT_NEAR(g_Frusta[0].Planes[kFrustumNear].d, -q / (q + 1), 1e-5f);
  EXPECT_NEAR(g_Frusta[0].Planes[kFrustumFar].d, 50.0f, 1e-3f);
  BuildTestFrustum(0);
  EXPECT_TRUE(PointInFrustum(0, 0, 60));
}

// The edge cases against one plane: z >= 0 inside, the others far away.
void BuildHalfSpace() {
  for (Plane& p : g_Frusta[0].Planes) p = {0, 0, 1, 1000};
  g_Frusta[0].Planes[kFrustumNear] = {0, 0, 1, 0};
}

TEST(Frustum, EdgesOfTheTests) {
  BuildHalfSpace();
  EXPECT_TRUE(PointInFrustum(0, 0, 0));  // on the plane is inside
  EXPECT_FALSE(PointInFrustum(0, 0, -0.001f));
  // Spheres get a quarter more radius.
  EXPECT_TRUE(SphereInFrustum(0, 0, -1.2f, 1));
  EXPECT_FALSE(SphereInFrustum(0, 0, -1.3f, 1));
  // A box whose nearest corner is 0.005 behind is visible; all eight corners behind are not.
  EXPECT_TRUE(BoxInFrustum(0, 0, 0, -1.005f, 1, 1, 1));
  EXPECT_FALSE(BoxInFrustum(0, 0, 0, -1.02f, 1, 1, 1));
  EXPECT_TRUE(BoxInFrustum(0, 0, 0, 0, 1, 1, 1));  // straddling
  EXPECT_TRUE(TriangleInFrustum(0, {0, 0, -5}, {1, 0, -5}, {0, 0, 5}));
  EXPECT_FALSE(TriangleInFrustum(0, {0, 0, -5}, {1, 0, -5}, {0, 0, -0.02f}));
  EXPECT_TRUE(TriangleInFrustum(0, {0, 0, -5}, {1, 0, -5}, {0, 0, -0.005f}));
  // Frustum numbers outside the table are refused.
  EXPECT_FALSE(BoxInFrustum(20, 0, 0, 0, 1, 1, 1));
  EXPECT_FALSE(BoxInFrustum(-1, 0, 0, 0, 1, 1, 1));
  EXPECT_FALSE(PointInFrustumSides(99, {0, 0, 0}));
}

TEST(Frustum, PortalFrustaNarrowTheOneBefore) {
  BuildTestFrustum(0);
  const Vector3 eye = {0, 0, 0};
  // A 2 by 2 portal 10 ahead, corners counter-clockwise as seen from the eye.
  ASSERT_TRUE(BuildPortalFrustum(1, eye, {-1, 1, 10}, {-1, -1, 10}, {1, -1, 10}, {1, 1, 10}, true));
  EXPECT_TRUE(PointInFrustumSides(1, {0, 0, 20}));
  EXPECT_FALSE(PointInFrustumSides(1, {5, 0, 20}));
  EXPECT_TRUE(BoxInFrustum(1, 0, 0, 20, 0.5f, 0.5f, 0.5f));
  EXPECT_FALSE(BoxInFrustum(1, 0, 0, 5, 0.5f, 0.5f, 0.5f));  // in front of the portal

  // A wider portal further on keeps the narrower sides of frustum 1.
  ASSERT_TRUE(BuildPortalFrustum(2, eye, {-10, 10, 20}, {-10, -10, 20}, {10, -10, 20}, {10, 10, 20},
                                 false));
  for (int side = kFrustumLeft; side <= kFrustumBottom; ++side) {
    EXPECT_EQ(g_Frusta[2].Planes[side].a, g_Frusta[1].Planes[side].a) << side;
    EXPECT_EQ(g_Frusta[2].Planes[side].d, g_Frusta[1].Planes[side].d) << side;
  }
  EXPECT_FALSE(PointInFrustumSides(2, {5, 0, 30}));
  EXPECT_FALSE(BuildPortalFrustum(0, eye, eye, eye, eye, eye, true));
  EXPECT_FALSE(BuildPortalFrustum(20, eye, eye, eye, eye, eye, true));
}

}  // namespace

// Objects drawn by the real engine in camera 0's pass: the lit colour, culling, the late phase's
// order, and the state cache's cull, count and failure rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/objects/placement/object_transform.h"
#include "tests/engine/objects/engine_fixture.h"

namespace {

using namespace objects_test;

using ObjectDrawing = EngineTest;

float Channel(uint32_t colour, int shift) { return float((colour >> shift) & 0xFF) / 255.0f; }

int ToByte(float value) { return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

TEST_F(ObjectDrawing, AQuadFacingTheCameraHasTheLitColourOfItsMaterial) {
  MeshRecord* mesh = MakeFacingQuad(1, 10.0f);
  ASSERT_NE(mesh, nullptr);
  mesh->UseMaterial = 1;
  mesh->Material = {};
  mesh->Material.diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
  mesh->Material.ambient = {1.0f, 0.5f, 0.25f, 1.0f};
  ApiPositionCamera(0, 0.0f, 0.0f, -50.0f);
  ApiRotateCamera(0, 0.0f, 0.0f, 0.0f);
  ApiSync();
  ApiSync();
  ASSERT_EQ(g_EngineError, 0);

  // Light 0 is the directional white light the object module sets at start-up.
  gfx::Device* device = g_ObjectDevice;
  gfx::Light light = {};
  ASSERT_TRUE(gfx::Succeeded(device->GetLight(0, &light)));
  int32_t enabled = 0;
  device->GetLightEnable(0, &enabled);
  EXPECT_NE(enabled, 0);
  EXPECT_EQ(light.type, gfx::kLightDirectional);
  EXPECT_FLOAT_EQ(light.direction.y, -0.7f);
  uint32_t ambient = 0;
  device->GetRenderState(gfx::kRsAmbient, &ambient);

  // Direct3D's formula: global ambient x material ambient + light ambient x material ambient +
  // max(0, N.L) x light diffuse x material diffuse, with L towards the light.
  const float length = std::sqrt(light.direction.x * light.direction.x +
                                 light.direction.y * light.direction.y +
                                 light.direction.z * light.direction.z);
  const float nDotL =
      std::max(0.0f, (0.0f * -light.direction.x + 0.0f * -light.direction.y +
                      -1.0f * -light.direction.z) / length);  // the normal is (0, 0, -1)
  const gfx::Material& m = mesh->Material;
  const Rgb expected = {
      ToByte(Channel(ambient, 16) * m.ambient.r + light.ambient.r * m.ambient.r +
             nDotL * light.diffuse.r * m.diffuse.r),
      ToByte(Channel(ambient, 8) * m.ambient.g + light.ambient.g * m.ambient.g +
             nDotL * light.diffuse.g * m.diffuse.g),
      ToByte(Channel(ambient, 0) * m.ambient.b + light.ambient.b * m.ambient.b +
             nDotL * light.diffuse.b * m.diffuse.b)};
  EXPECT_TRUE(ColourNear(Pixel(320, 240), expected));
  EXPECT_TRUE(ColourNear(Pixel(300, 250), expected));
  EXPECT_EQ(g_CoreData.MeshesDrawn, 1);
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 2);

  // Beyond the quad's edge (10 units at distance 50 is about 80 pixels) lies the backdrop.
  const Rgb backdrop = Pixel(10, 10);
  EXPECT_TRUE(ColourNear(Pixel(320 + 150, 240), backdrop));
  EXPECT_FALSE(ColourNear(backdrop, expected, 10));
}

TEST_F(ObjectDrawing, ObjectsBehindTheCameraOrOutsideTheFrustumAreNotDrawn) {
  ASSERT_NE(MakeFacingQuad(1, 2.0f), nullptr);
  ASSERT_NE(MakeFacingQuad(2, 2.0f), nullptr);
  ASSERT_NE(MakeFacingQuad(3, 2.0f), nullptr);
  ASSERT_NE(MakeFacingQuad(4, 2.0f), nullptr);
  ApiPositionObject(2, 0.0f, 0.0f, -100.0f);  // behind the camera
  ApiPositionObject(3, 400.0f, 0.0f, 0.0f);   // far to the right
  ApiPositionObject(4, 0.0f, 0.0f, 6000.0f);  // beyond the far range
  ApiPositionCamera(0, 0.0f, 0.0f, -50.0f);
  ApiSync();
  EXPECT_EQ(g_ObjectManager.GetVisibleObjectCount(), 1);
  EXPECT_EQ(g_ObjectManager.GetVisibleObjectList()[0], ObjectAt(1));
  EXPECT_EQ(g_CoreData.MeshesDrawn, 1);
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 2);

  // A culling radius of 0 is never culled; an object whose camera bit is clear is not drawn.
  ObjectAt(3)->Collision.CullRadius = 0.0f;
  ObjectAt(1)->CameraMask = ~1u;
  ApiSync();
  EXPECT_EQ(g_ObjectManager.GetVisibleObjectCount(), 2);
  EXPECT_EQ(g_CoreData.MeshesDrawn, 1);  // object 3, off screen but not culled
}

TEST_F(ObjectDrawing, BlendedObjectsAreDrawnAfterTheSolidOnesFarthestFirst) {
  // Solid red behind, then green and blue half-transparent quads in front of it, created
  // nearest first so that creation order is the wrong drawing order.
  ASSERT_NE(MakeColouredQuad(1, 5.0f, 0x800000FFu), nullptr);  // blue, nearest
  ASSERT_NE(MakeColouredQuad(2, 5.0f, 0x8000FF00u), nullptr);  // green
  ASSERT_NE(MakeColouredQuad(3, 5.0f, 0xFFFF0000u), nullptr);  // solid red, farthest
  ApiPositionObject(1, 0.0f, 0.0f, 0.0f);
  ApiPositionObject(2, 0.0f, 0.0f, 5.0f);
  ApiPositionObject(3, 0.0f, 0.0f, 10.0f);
  for (int32_t n : {1, 2}) {
    SetObjectTransparencyFlags(ObjectAt(n), 2);
    ObjectAt(n)->RootFrame->Mesh->Transparency = 1;
  }
  ApiPositionCamera(0, 0.0f, 0.0f, -50.0f);
  ApiSync();
  ASSERT_EQ(g_CoreData.MeshesDrawn, 3);
  // Red, then green over it, then blue over that: each blend keeps about half of what was
  // there (alpha 0x80).
  const float a = 128.0f / 255.0f;
  const float r = (1.0f - a) * (1.0f - a), g = a * (1.0f - a), b = a;
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {ToByte(r), ToByte(g), ToByte(b)}, 3));
}

TEST_F(ObjectDrawing, AMirroredPassTurnsEveryCullModeRound) {
  MeshRecord* mesh = MakeFacingQuad(1, 2.0f);
  ASSERT_NE(mesh, nullptr);
  ApiSync();
  ASSERT_NE(mesh->DrawBuffer, nullptr);
  gfx::Device* device = g_ObjectDevice;
  ObjectManager& manager = g_ObjectManager;
  struct Case {
    bool mirrored;
    uint8_t culling;
    int32_t cullMode;
    uint32_t expected;
  };
  for (const Case& c : {Case{false, 1, 0, gfx::kCullCcw}, Case{true, 1, 0, gfx::kCullCw},
                        Case{false, 1, 2, gfx::kCullCcw}, Case{true, 1, 2, gfx::kCullCw},
                        Case{false, 1, 3, gfx::kCullCw}, Case{true, 1, 3, gfx::kCullCcw},
                        Case{true, 0, 0, gfx::kCullNone}}) {
    manager.SetMirroredPass(c.mirrored);
    manager.ClearDrawStateCache();
    ASSERT_TRUE(manager.ResetRenderStateCache());
    mesh->Culling = c.culling;
    mesh->CullMode = c.cullMode;
    ASSERT_TRUE(manager.ApplyMeshRenderStates(mesh));
    uint32_t mode = 0;
    device->GetRenderState(gfx::kRsCullMode, &mode);
    EXPECT_EQ(mode, c.expected) << c.mirrored << " " << int(c.culling) << " " << c.cullMode;
  }
  manager.SetMirroredPass(false);

  // A camera that mirrors its view makes the pass mirrored.
  ApiSetCameraClip(0, 2, 0.0f, 0.0f, 20.0f, 0.0f, 0.0f, -1.0f);
  ApiSync();
  EXPECT_TRUE(manager.PassIsMirrored());
  ApiSetCameraClip(0, 0, 0, 0, 0, 0, 0, 0);
  ApiSync();
  EXPECT_FALSE(manager.PassIsMirrored());
}

TEST_F(ObjectDrawing, ARefusedDrawIsNotCountedAsDrawn) {
  MeshRecord* mesh = MakeFacingQuad(1, 2.0f);
  ASSERT_NE(mesh, nullptr);
  ApiSync();
  ASSERT_NE(mesh->DrawBuffer, nullptr);
  ObjectManager& manager = g_ObjectManager;
  manager.ClearDrawStateCache();
  ASSERT_TRUE(manager.ResetRenderStateCache());
  g_CoreData.MeshesDrawn = g_CoreData.PolygonsDrawn = 0;
  ASSERT_TRUE(manager.DrawMesh(mesh));
  EXPECT_EQ(g_CoreData.MeshesDrawn, 1);
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 2);

  // Indices beyond the index buffer: the device refuses the draw.
  const uint32_t start = mesh->DrawBuffer->StartIndex;
  mesh->DrawBuffer->StartIndex = 0x7FFFFFF0u;
  EXPECT_FALSE(manager.DrawMesh(mesh));
  mesh->DrawBuffer->StartIndex = start;
  EXPECT_EQ(g_CoreData.MeshesDrawn, 1);
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 2);
}

TEST_F(ObjectDrawing, PrimitivesAppearWithTheirShapes) {
  // The game's road: a white cube and a sphere, textured with image 0.
  ApiCreateCubeObject(1, 10.0f);
  ApiCreateSphereObjectDefault(2, 10.0f);
  ApiPositionObject(1, -12.0f, 0.0f, 0.0f);
  ApiPositionObject(2, 12.0f, 0.0f, 0.0f);
  ApiPositionCamera(0, 0.0f, 0.0f, -50.0f);
  ApiRotateCamera(0, 0.0f, 0.0f, 0.0f);
  ApiSync();
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_EQ(g_CoreData.MeshesDrawn, 2);
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 12 + 310);
  const Rgb backdrop = Pixel(5, 5);
  // The cube's front face is lit white by the default material, the sphere's centre too.
  const Rgb cube = Pixel(320 - 100, 240), sphere = Pixel(320 + 100, 240);
  EXPECT_FALSE(ColourNear(cube, backdrop, 20));
  EXPECT_FALSE(ColourNear(sphere, backdrop, 20));
  EXPECT_EQ(cube.r, cube.g);
  EXPECT_EQ(cube.g, cube.b);
  EXPECT_TRUE(ColourNear(Pixel(320, 240), backdrop));  // between the two
}

}  // namespace

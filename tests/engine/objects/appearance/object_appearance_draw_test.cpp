// What the colour, material and render-switch commands lead to on the device: the states and
// material a drawn mesh leaves and the lit colour on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/objects/object_api.h"
#include "engine/scene/light_api.h"
#include "tests/engine/objects/engine_fixture.h"

namespace {

using namespace objects_test;

using ObjectAppearanceDrawing = EngineTest;

int ToByte(float value) { return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// Light 0's diffuse share on a quad facing the camera (normal (0, 0, -1)).
float FacingShare() {
  gfx::Light light = {};
  g_ObjectDevice->GetLight(0, &light);
  const gfx::Vector3 d = light.direction;
  return std::max(0.0f, d.z / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
}

// The states the object manager gives the device for the mesh (as when it draws it).
void ApplyMeshStates(MeshRecord* mesh) {
  ASSERT_TRUE(g_ObjectManager.ResetRenderStateCache());
  ASSERT_TRUE(g_ObjectManager.ApplyMeshRenderStates(mesh));
}

uint32_t DeviceState(gfx::RenderState state) {
  uint32_t value = 0xDEADBEEFu;
  g_ObjectDevice->GetRenderState(state, &value);
  return value;
}

TEST_F(ObjectAppearanceDrawing, AColouredObjectDrawsItsMaterialAndTheAmbientSwitchCounts) {
  MeshRecord* mesh = MakeFacingQuad(1, 10.0f);
  ASSERT_NE(mesh, nullptr);
  ApiColorAmbientLight(0xFF404040u);
  const uint32_t globalAmbient = DeviceState(gfx::kRsAmbient);
  const uint32_t colour = 0xFFC08040u;
  ApiSetObjectColor(1, colour);
  ApiSetObjectSpecularPower(1, 255.0f);

  // The material the mesh is drawn with: the colour as diffuse, white ambient, the power.
  ApplyMeshStates(mesh);
  gfx::Material sent = {};
  g_ObjectDevice->GetMaterial(&sent);
  EXPECT_FLOAT_EQ(sent.diffuse.r, 0xC0 / 255.0f);
  EXPECT_FLOAT_EQ(sent.diffuse.b, 0x40 / 255.0f);
  EXPECT_FLOAT_EQ(sent.ambient.g, 1.0f);
  EXPECT_FLOAT_EQ(sent.specular.r, 0.0f);
  EXPECT_FLOAT_EQ(sent.power, 255.0f);
  EXPECT_EQ(DeviceState(gfx::kRsDiffuseMaterialSource), uint32_t(gfx::kMcsMaterial));
  EXPECT_EQ(DeviceState(gfx::kRsColorVertex), 0u);
  EXPECT_EQ(DeviceState(gfx::kRsAmbient), globalAmbient);

  const float share = FacingShare();
  auto lit = [&](uint32_t ambient) {
    auto channel = [&](int shift, int material) {
      return ToByte(float((ambient >> shift) & 0xFF) / 255.0f + share * material / 255.0f);
    };
    return Rgb{channel(16, 0xC0), channel(8, 0x80), channel(0, 0x40)};
  };
  ApiSync();
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_TRUE(ColourNear(Pixel(320, 240), lit(globalAmbient)));

  // Without ambient the untextured mesh is drawn with no ambient light at all.
  ApiSetObjectAmbient(1, 0);
  ApplyMeshStates(mesh);
  EXPECT_EQ(DeviceState(gfx::kRsAmbient), 0u);
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(320, 240), lit(0)));
  ApiColorAmbientLight(0);
}

TEST_F(ObjectAppearanceDrawing, ADeletedObjectIsDrawnNoMore) {
  ASSERT_NE(MakeFacingQuad(1, 10.0f), nullptr);
  ASSERT_NE(MakeFacingQuad(2, 10.0f), nullptr);
  ApiPositionObject(2, 25.0f, 0.0f, 0.0f);
  ApiSetObjectColor(1, 0xFFFFFFFFu);
  ApiSync();
  const Rgb drawn = Pixel(320, 240);
  const Rgb backdrop = Pixel(5, 5);
  ASSERT_FALSE(ColourNear(drawn, backdrop, 10));
  ApiDeleteObject3D(1);
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(320, 240), backdrop));
  EXPECT_EQ(g_CoreData.MeshesDrawn, 1);  // the other one is left
  EXPECT_EQ(g_EngineError, 0);
}

// SpecularOff reaches the objects: the object manager's per-frame states keep the switch
// instead of forcing specular on for every frame's objects.
TEST_F(ObjectAppearanceDrawing, SpecularOffStaysOffForTheObjectsOfEveryFrame) {
  MeshRecord* mesh = MakeFacingQuad(1, 10.0f);
  ASSERT_NE(mesh, nullptr);
  ApiSpecularOff();
  ApiSync();
  EXPECT_EQ(DeviceState(gfx::kRsSpecularEnable), 0u);  // as the objects were drawn
  ApplyMeshStates(mesh);
  EXPECT_EQ(DeviceState(gfx::kRsSpecularEnable), 0u);
  ApiSpecularOn();
  ApiSync();
  EXPECT_EQ(DeviceState(gfx::kRsSpecularEnable), 1u);
  EXPECT_EQ(g_EngineError, 0);
}

}  // namespace

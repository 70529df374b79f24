// Stencil shadows, the mirror and the screen quad as the engine draws them: the commands'
// bookkeeping, the shading of stencil counts, a shadow on a floor, a reflection, a full quad.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/importers/importer_api.h"
#include "engine/objects/shadows/shadow_volume.h"
#include "tests/engine/objects/engine_fixture.h"
#include "platform/gfxutil/maths.h"

namespace {

using namespace objects_test;
namespace gu = platform::gfxutil;

class StencilEffects : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ApiEnableStencilShadows();
    ApiSetShadowColour(0, 0, 0, 64);
    ApiSetShadowShadingSteps(1);
    ApiSetShadowClipping(0, 0.0f, 0.0f);
    ApiSetReflectionTint(0, 0, 0, 64);
    ApiColorBackdrop(0);
  }
  void TearDown() override {
    EngineTest::TearDown();
    ApiSetShadowLight(-1, 0.0f, 1000.0f, 0.0f);
    ApiSetShadowClipping(0, 0.0f, 0.0f);
    ApiEnableStencilShadows();
  }

  // A square of side 2h in the xz plane at height y, in one unlit colour, seen from both sides.
  static MeshRecord* MakeFloor(int32_t number, float h, float y, uint32_t argb) {
    MeshRecord* mesh = MakeColouredQuad(number, h, argb);
    if (!mesh) return nullptr;
    mesh->Culling = 0;
    ApiRotateObject(number, 90.0f, 0.0f, 0.0f);
    ApiPositionObject(number, 0.0f, y, 0.0f);
    return mesh;
  }

  // Where a world point lands in the back buffer with the view and projection of the pass.
  static std::pair<int, int> ScreenOf(float x, float y, float z) {
    const auto [sx, sy] = ProjectToScreen(x, y, z);
    return {int(std::lround(sx)), int(std::lround(sy))};
  }
  static Rgb PixelOf(float x, float y, float z) {
    const auto [sx, sy] = ScreenOf(x, y, z);
    return Pixel(sx, sy);
  }

  // Every second pixel of every second row that shows the grey floor (200) under the shadow.
  static std::vector<bool> ShadedFloor() {
    const int shaded = int(std::lround(200.0 * (1.0 - 64.0 / 255.0)));
    std::vector<bool> mask(640 * 480);
    for (int y = 0; y < 480; y += 2)
      for (int x = 0; x < 640; x += 2) mask[size_t(y) * 640 + x] = ColourNear(Pixel(x, y), {shaded, shaded, shaded});
    return mask;
  }
  // The pixels shaded under the one volume and not the other, against those under the first.
  static std::pair<int, int> DifferingPixels(const std::vector<bool>& cpu, const std::vector<bool>& gpu) {
    int covered = 0, differ = 0;
    for (size_t i = 0; i < cpu.size(); ++i) {
      covered += cpu[i];
      differ += cpu[i] != gpu[i];
    }
    return {differ, covered};
  }
};

// ---- Commands -----------------------------------------------------------------------------------

TEST_F(StencilEffects, ShadowSettersStoreTheirValues) {
  struct {
    int steps, stored;
  } steps[] = {{0, 1}, {1, 1}, {5, 5}, {64, 64}, {100, 64}, {-3, 1}};
  for (const auto& c : steps) {
    ApiSetShadowShadingSteps(c.steps);
    EXPECT_EQ(g_ObjectManager.shadowSteps, c.stored) << c.steps;
  }
  ApiSetReflectionTint(255, 0, 0, 64);
  EXPECT_EQ(g_ObjectManager.reflectionTint, 0x40FF0000u);
  ApiSetShadowColour(300, 2, 3, 99);  // each channel keeps its low byte
  EXPECT_EQ(g_ObjectManager.shadowColour, 0x002C0203u);
  EXPECT_EQ(g_ObjectManager.shadowAlpha, 99);

  ApiSetShadowLight(-1, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(g_ShadowLightIndex, -1);
  EXPECT_EQ(g_ShadowPoint.y, 2.0f);
  ApiSetShadowLight(2, 9.0f, 9.0f, 9.0f);  // a light: the point stays
  EXPECT_EQ(g_ShadowLightIndex, 2);
  EXPECT_EQ(g_ShadowPoint.x, 1.0f);
  ApiSetShadowClipping(1, -5.0f, 5.0f);
  EXPECT_EQ(g_ShadowClipMode, 1);
  EXPECT_EQ(g_ShadowClipMax, 5.0f);
}

TEST_F(StencilEffects, CastersAndMirrorsSetThePhaseAndAreCountedOnce) {
  ASSERT_TRUE(DeviceHasStencilBuffer());
  ApiCreateCubeObject(1, 4.0f);
  ApiCreateCubeObject(2, 4.0f);
  ObjectRecord* caster = ObjectAt(1);
  ApiEnableObjectStencilShadowDefault(1);
  ASSERT_EQ(g_EngineError, 0);
  MeshRecord* volume = caster->RootFrame->ShadowMesh;
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->ShadowRange, -1.0f);
  EXPECT_EQ(volume->ShadowEffectRange, -1.0f);
  EXPECT_NE(volume->DrawBuffer, nullptr);  // pooled
  EXPECT_EQ(caster->CastsShadow, 1);
  EXPECT_FLOAT_EQ(caster->Collision.CullRadius, caster->Collision.BoxRadius + 3000.0f);
  EXPECT_EQ(g_CoreData.StencilPhase, 1);
  EXPECT_EQ(g_CoreData.RenderPassCount, 1);

  // Built again, counted once. The effect form is extruded by the engine's own effect, with the
  // range given, or 1000 for -1.
  ApiEnableObjectStencilShadow(1, 0, 250, 1);
  ASSERT_NE(caster->RootFrame->ShadowMesh, nullptr);
  EXPECT_NE(caster->RootFrame->ShadowMesh->Effect, nullptr);
  EXPECT_EQ(caster->RootFrame->ShadowMesh->ShadowEffectRange, 250.0f);
  EXPECT_EQ(g_CoreData.ShadowCasterCount, 1);
  ApiEnableObjectStencilShadow(1, 0, -1, 1);
  EXPECT_EQ(caster->RootFrame->ShadowMesh->ShadowEffectRange, 1000.0f);
  EXPECT_EQ(g_CoreData.ShadowCasterCount, 1);

  // A mirror wins the phase; making the caster the mirror takes its volumes away.
  ApiEnableObjectReflection(2);
  EXPECT_EQ(g_CoreData.StencilPhase, 2);
  EXPECT_EQ(g_CoreData.RenderPassCount, 2);
  EXPECT_EQ(ObjectAt(2)->ReflectionClipPlane, 1);
  ApiEnableObjectReflection(1);
  EXPECT_EQ(caster->RootFrame->ShadowMesh, nullptr);
  EXPECT_EQ(caster->CastsShadow, 0);
  EXPECT_EQ(g_CoreData.ShadowCasterCount, 0);
  EXPECT_EQ(g_CoreData.ReflectorCount, 2);

  // Deleting the mirrors one by one: the phase holds while one is left, then ends.
  ApiEnableObjectStencilShadowDefault(1);  // 1 casts again, 2 still reflects
  EXPECT_EQ(g_CoreData.StencilPhase, 1);
  ApiDeleteObject3D(1);
  EXPECT_EQ(g_CoreData.StencilPhase, 2);
  EXPECT_EQ(g_CoreData.RenderPassCount, 2);
  ApiDisableObjectStencilEffects(2);
  EXPECT_EQ(g_CoreData.StencilPhase, 0);
  EXPECT_EQ(g_CoreData.RenderPassCount, 1);

  // A mesh of the list that does not exist changes nothing.
  ApiEnableObjectStencilShadow(2, 77, -1, 0);
  EXPECT_EQ(g_EngineError, kErrorMeshNotFound);
  EXPECT_EQ(ObjectAt(2)->CastsShadow, 0);

  // A mesh of the list gives the root frame its volume.
  g_EngineError = 0;
  ApiMakeMeshFromObject(5, 2);
  ApiEnableObjectStencilShadow(2, 5, 100, 0);
  ASSERT_EQ(g_EngineError, 0);
  ASSERT_NE(ObjectAt(2)->RootFrame->ShadowMesh, nullptr);
  EXPECT_EQ(ObjectAt(2)->RootFrame->ShadowMesh->ShadowRange, 100.0f);
  EXPECT_EQ(g_CoreData.StencilPhase, 1);
  ApiDeleteMesh(5);

  // An instance made a caster is switched off like any other object.
  ApiDisableObjectStencilEffects(2);
  ApiMakeObjectInstance(3, 2);
  ApiEnableObjectStencilShadowDefault(3);
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_EQ(ObjectAt(3)->CastsShadow, 1);
  EXPECT_EQ(g_CoreData.ShadowCasterCount, 1);
  ApiDisableObjectStencilEffects(3);
  EXPECT_EQ(g_EngineError, 0);
  EXPECT_EQ(ObjectAt(3)->CastsShadow, 0);
  EXPECT_EQ(g_CoreData.ShadowCasterCount, 0);
  EXPECT_EQ(g_CoreData.StencilPhase, 0);
}

// ---- Shading the stencil counts
// -------------------------------------------------------------------

TEST_F(StencilEffects, StencilCountsAreShadedStepByStep) {
  ApiSync();  // a scene is open after the sync
  gfx::Device* d = g_ObjectDevice;
  g_CoreData.StencilPhase = 1;
  struct Band {
    uint8_t stencil;
    int expected;  // white under alpha a of black: 255 x (1 - a / 255)
  };
  // Steps 4 and alpha 64: counts -4 to -1 get alphas 64, 48, 32 and 16; any other count but 0
  // gets the whole 64.
  const Band bands[] = {{252, 191}, {253, 207}, {254, 223}, {255, 239}, {1, 191}, {0, 255}};
  auto run = [&](int steps) {
    d->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearStencil, 0xFFFFFFFFu, 1.0f, 0);
    for (int b = 0; b < 6; ++b) {
      const gfx::Rect rect = {b * 100, 0, b * 100 + 100, 100};
      d->Clear(1, &rect, gfx::kClearStencil, 0, 1.0f, bands[b].stencil);
    }
    ApiSetShadowShadingSteps(steps);
    ApiSetShadowColour(0, 0, 0, 64);
    g_ObjectManager.EndStencilEffects();
  };
  run(4);
  for (int b = 0; b < 6; ++b)
    EXPECT_TRUE(ColourNear(Pixel(b * 100 + 50, 50),
                           {bands[b].expected, bands[b].expected, bands[b].expected}))
        << "stencil " << int(bands[b].stencil);
  // One step shades every count but 0 alike.
  run(1);
  for (int b = 0; b < 6; ++b) {
    const int expected = bands[b].stencil == 0 ? 255 : 191;
    EXPECT_TRUE(ColourNear(Pixel(b * 100 + 50, 50), {expected, expected, expected}));
  }
  g_CoreData.StencilPhase = 0;
}

// ---- A shadow on the floor --------------------------------------------------------------------

TEST_F(StencilEffects, AShadowDarkensTheFloorWhereItFalls) {
  ASSERT_NE(MakeFloor(1, 40.0f, 0.0f, 0xFFC8C8C8u), nullptr);
  ApiCreateCubeObject(2, 4.0f);
  ApiPositionObject(2, 0.0f, 5.0f, 0.0f);
  // The light up and to the right: the shadow falls to the left of the cube.
  ApiSetShadowLight(-1, 50.0f, 100.0f, 0.0f);
  ApiEnableObjectStencilShadowDefault(2);
  ApiPositionCamera(0, 0.0f, 60.0f, -1.0f);
  ApiPointCamera(0, 0.0f, 0.0f, 0.0f);
  ApiSync();
  ApiSync();
  ASSERT_EQ(g_EngineError, 0);

  const Rgb floor = {200, 200, 200};
  const int shaded = int(std::lround(200.0 * (1.0 - 64.0 / 255.0)));
  EXPECT_TRUE(
      ColourNear(PixelOf(-4.5f, 0.0f, 0.0f), {shaded, shaded, shaded}));  // under the shadow
  EXPECT_TRUE(ColourNear(PixelOf(-4.5f, 0.0f, 1.0f), {shaded, shaded, shaded}));
  EXPECT_TRUE(ColourNear(PixelOf(6.0f, 0.0f, 0.0f), floor));    // on the lit side
  EXPECT_TRUE(ColourNear(PixelOf(-4.5f, 0.0f, 8.0f), floor));   // beside the shadow
  EXPECT_TRUE(ColourNear(PixelOf(-20.0f, 0.0f, 0.0f), floor));  // beyond it

  // The shadow follows the object.
  ApiPositionObject(2, 0.0f, 5.0f, 10.0f);
  ApiSync();
  ApiSync();
  EXPECT_TRUE(ColourNear(PixelOf(-4.5f, 0.0f, 0.0f), floor));
  EXPECT_TRUE(ColourNear(PixelOf(-4.5f, 0.0f, 10.0f), {shaded, shaded, shaded}));

  // Clipped away by range, and switched off: no shadow.
  ApiSetShadowClipping(1, 100.0f, 200.0f);
  ApiSync();
  EXPECT_TRUE(ColourNear(PixelOf(-4.5f, 0.0f, 10.0f), floor));
  ApiSetShadowClipping(1, 0.0f, 20.0f);
  ApiSync();
  EXPECT_TRUE(ColourNear(PixelOf(-4.5f, 0.0f, 10.0f), {shaded, shaded, shaded}));
  ApiDisableStencilShadows();
  ApiSync();
  EXPECT_TRUE(ColourNear(PixelOf(-4.5f, 0.0f, 10.0f), floor));
}

// The volume the effect extrudes on the graphics card shades the floor where the CPU's does: the
// same pixels, up to the silhouette's edge, for the light above and to the side.
TEST_F(StencilEffects, AnEffectExtrudedShadowCoversWhatTheCpuShadowCovers) {
  ASSERT_NE(MakeFloor(1, 40.0f, 0.0f, 0xFFC8C8C8u), nullptr);
  ApiCreateCubeObject(2, 4.0f);
  ApiPositionObject(2, 3.0f, 5.0f, 2.0f);
  ApiRotateObject(2, 20.0f, 35.0f, 0.0f);
  ApiPositionCamera(0, 0.0f, 60.0f, -1.0f);
  ApiPointCamera(0, 0.0f, 0.0f, 0.0f);
  auto shadow = [&](int mode) {
    ApiEnableObjectStencilShadow(2, 0, 500, mode);
    ApiSync();
    ApiSync();
    EXPECT_EQ(g_EngineError, 0);
    return ShadedFloor();
  };
  for (const auto& light : {std::array<float, 3>{50.0f, 100.0f, 0.0f}, {-20.0f, 80.0f, 30.0f}, {30.0f, 60.0f, -40.0f}}) {
    ApiSetShadowLight(-1, light[0], light[1], light[2]);
    const std::vector<bool> cpu = shadow(0);
    const std::vector<bool> gpu = shadow(1);
    ASSERT_NE(ObjectAt(2)->RootFrame->ShadowMesh->Effect, nullptr);
    const auto [differ, covered] = DifferingPixels(cpu, gpu);
    EXPECT_GT(covered, 100) << light[0];  // every second pixel of every second row
    EXPECT_LT(differ, covered / 20 + 4) << differ << " of " << covered << " pixels differ, light x " << light[0];
  }
}

// A skinned model's volume, skinned by the bone palette and pushed out by the effect, shades the
// floor where the CPU's skinned volume does: the same pixels up to the silhouette's edge, in
// several poses (frames of the animation, or limbs turned where the model brings no frames to
// play), for a light above and one to the side.
TEST_F(StencilEffects, ASkinnedVolumeExtrudedByTheEffectCoversWhatTheCpuVolumeCovers) {
  const std::string models = "/usr/share/assimp/models/X/";
  if (!std::filesystem::exists(models + "anim_test.x")) GTEST_SKIP() << "no test models";
  ApiRegisterModelImporters();
  ASSERT_NE(MakeFloor(1, 40.0f, 0.0f, 0xFFC8C8C8u), nullptr);
  ApiPositionCamera(0, 0.0f, 50.0f, -40.0f);
  ApiPointCamera(0, 0.0f, 0.0f, 0.0f);
  const struct {
    const char* file;
    float turn;  // about z: the cylinder lies down, so the light above casts a long shadow
    std::vector<std::string> limbs;  // turned further in each pose
  } cases[] = {{"anim_test.x", 90.0f, {}},
               {"Testwuson.X", 0.0f, {"Neck", "Tail01", "ForeLeg_L_01", "HindLeg_R_01"}}};
  for (const auto& model : cases) {
    SCOPED_TRACE(model.file);
    ApiLoadObject((models + model.file).c_str(), 2);
    ASSERT_EQ(g_EngineError, 0);
    ObjectRecord* object = ObjectAt(2);
    const float percent = 900.0f / object->Collision.Radius;  // nine units from the middle
    ApiScaleObject(2, percent, percent, percent);
    ApiRotateObject(2, 0.0f, 0.0f, model.turn);
    ApiPositionObject(2, 0.0f, 11.0f, 0.0f);
    ApiSetObjectColor(2, 0xFFFFFFFFu);  // white: never the floor's shaded grey
    ApiSetObjectLight(2, 0);
    std::vector<int> limbs;
    for (const std::string& name : model.limbs)
      for (int32_t f = 0; f < object->FrameCount; ++f)
        if (name == object->Frames[f]->Name) limbs.push_back(f);
    ASSERT_EQ(limbs.size(), model.limbs.size());
    const float length = object->AnimationLength;
    ASSERT_TRUE(length > 1.0f || !limbs.empty());

    auto shadow = [&](int mode, int pose) {
      ApiEnableObjectStencilShadow(2, 0, 500, mode);
      ApiSetObjectAnimationFrame(2, 0.4f * float(pose) * length);
      for (int limb : limbs) ApiRotateLimb(2, limb, 25.0f * float(pose), 0.0f, 12.0f * float(pose));
      // A volume pushed out on the CPU while drawing reaches its buffer in the next sync.
      ApiSync();
      ApiSync();
      EXPECT_EQ(g_EngineError, 0);
      return ShadedFloor();
    };
    for (const auto& light : {std::array<float, 3>{0.0f, 100.0f, 0.0f}, {40.0f, 60.0f, 15.0f}}) {
      ApiSetShadowLight(-1, light[0], light[1], light[2]);
      std::vector<bool> first;
      for (int pose = 0; pose < 3; ++pose) {
        SCOPED_TRACE("light x " + std::to_string(light[0]) + ", pose " + std::to_string(pose));
        const std::vector<bool> cpu = shadow(0, pose);
        const std::vector<bool> gpu = shadow(1, pose);
        int skinnedByEffect = 0;
        for (int32_t f = 0; f < object->FrameCount; ++f) {
          const FrameRecord* frame = object->Frames[f];
          if (!frame->Mesh || frame->Mesh->BoneCount == 0 || !frame->ShadowMesh) continue;
          EXPECT_STREQ(frame->ShadowMesh->EffectFileName, "stencilshadowbone.fx");
          EXPECT_EQ(frame->ShadowMesh->ShadowEffectRange, 500.0f);
          skinnedByEffect += frame->ShadowMesh->Effect != nullptr && frame->ShadowMesh->SkinnedByEffect == 1;
        }
        EXPECT_GT(skinnedByEffect, 0);
        const auto [differ, covered] = DifferingPixels(cpu, gpu);
        EXPECT_GT(covered, 100);
        EXPECT_LT(differ, covered / 20 + 4) << differ << " of " << covered << " pixels differ";
        // The pose moves the shadow, or the poses would test one picture.
        if (first.empty())
          first = cpu;
        else
          EXPECT_GT(DifferingPixels(first, cpu).first, 0);
      }
    }
    // Without a range the effect is given 1000.
    ApiEnableObjectStencilShadow(2, 0, -1, 1);
    for (int32_t f = 0; f < object->FrameCount; ++f) {
      if (const MeshRecord* volume = object->Frames[f]->ShadowMesh) {
        EXPECT_NE(volume->Effect, nullptr);
        EXPECT_EQ(volume->ShadowEffectRange, 1000.0f);
      }
    }
    ApiDeleteObject3D(2);
  }
}

// The effect's palette holds 60 bones: a mesh with more would be skinned from past its end, so
// its volume is pushed out on the CPU instead.
TEST_F(StencilEffects, BonesBeyondTheEffectsPaletteLeaveTheVolumeToTheCpu) {
  for (const uint32_t boneCount : {4u, 60u, 61u}) {
    SCOPED_TRACE(boneCount);
    ApiCreateCubeObject(1, 4.0f);
    MeshRecord* mesh = ObjectAt(1)->RootFrame->Mesh;
    mesh->Bones = new BoneRecord[boneCount];
    mesh->BoneCount = boneCount;
    for (uint32_t b = 0; b < boneCount; ++b) {
      BoneRecord& bone = mesh->Bones[b];
      ConstructBoneRecord(&bone);
      gu::MatrixIdentity(&bone.OffsetMatrix);
      std::vector<uint32_t> vertices;
      for (uint32_t v = b; v < mesh->VertexCount; v += boneCount) vertices.push_back(v);
      bone.InfluenceCount = uint32_t(vertices.size());
      bone.VertexIndices = new uint32_t[vertices.size() + 1];
      bone.Weights = new float[vertices.size() + 1];
      for (size_t i = 0; i < vertices.size(); ++i) bone.VertexIndices[i] = vertices[i], bone.Weights[i] = 1.0f;
    }
    ApiEnableObjectStencilShadow(1, 0, -1, 1);
    ASSERT_EQ(g_EngineError, 0);
    const MeshRecord* volume = ObjectAt(1)->RootFrame->ShadowMesh;
    ASSERT_NE(volume, nullptr);
    const bool fits = boneCount <= 60;
    EXPECT_EQ(volume->Effect != nullptr, fits);
    EXPECT_EQ(volume->ShadowEffectRange, fits ? 1000.0f : -1.0f);
    ApiDeleteObject3D(1);
  }
}

// ---- The mirror ---------------------------------------------------------------------------------

TEST_F(StencilEffects, AMirrorShowsTheMirroredObjectUnderItsTint) {
  // A mirror behind the scene, facing the camera; a red cube to the right in front of it.
  MeshRecord* mirror = MakeColouredQuad(1, 30.0f, 0xFF00FF00u);
  ASSERT_NE(mirror, nullptr);
  mirror->Culling = 0;
  ApiRotateObject(1, 0.0f, 180.0f, 0.0f);  // its look vector towards the camera
  ApiPositionObject(1, 0.0f, 0.0f, 20.0f);
  MeshRecord* cube = MakeColouredQuad(2, 2.0f, 0xFFFF0000u);
  ASSERT_NE(cube, nullptr);
  cube->Culling = 0;
  ApiPositionObject(2, 8.0f, 0.0f, 0.0f);
  // Behind the mirror: hidden by it, and its image (which would lie in front) is clipped.
  MeshRecord* behind = MakeColouredQuad(3, 2.0f, 0xFFFFFF00u);
  ASSERT_NE(behind, nullptr);
  behind->Culling = 0;
  ApiPositionObject(3, -8.0f, 0.0f, 30.0f);
  ApiEnableObjectReflection(1);
  ASSERT_EQ(g_CoreData.RenderPassCount, 2);
  ApiPositionCamera(0, 0.0f, 0.0f, -50.0f);
  ApiPointCamera(0, 0.0f, 0.0f, 0.0f);
  ApiSync();
  ApiSync();
  ASSERT_EQ(g_EngineError, 0);

  // The mirror is never drawn in its own colour: its area is the mirror colour under the tint.
  const int tinted = int(std::lround(136.0 * (1.0 - 64.0 / 255.0)));
  EXPECT_TRUE(ColourNear(PixelOf(-8.0f, 0.0f, 20.0f), {0, 0, tinted}));
  EXPECT_TRUE(ColourNear(PixelOf(-8.0f, 0.0f, 30.0f), {0, 0, tinted}));
  EXPECT_TRUE(ColourNear(PixelOf(-8.0f, 0.0f, 10.0f), {0, 0, tinted}));
  // The cube itself, and its image behind the mirror's plane (as far behind as it is in front).
  EXPECT_TRUE(ColourNear(PixelOf(8.0f, 0.0f, 0.0f), {255, 0, 0}));
  const int red = int(std::lround(255.0 * (1.0 - 64.0 / 255.0)));
  EXPECT_TRUE(ColourNear(PixelOf(8.0f, 0.0f, 40.0f), {red, 0, 0}));
  // Outside the mirror, the backdrop.
  EXPECT_TRUE(ColourNear(PixelOf(45.0f, 0.0f, 20.0f), {0, 0, 0}));
  // The pass leaves the view as the camera has it.
  gfx::Matrix view;
  g_ObjectDevice->GetTransform(gfx::kTsView, &view);
  EXPECT_FLOAT_EQ(view._11, 1.0f);
  EXPECT_FALSE(g_ObjectManager.PassIsMirrored());

  // Without the mirror role, the quad is drawn as it is.
  ApiDisableObjectStencilEffects(1);
  ApiSync();
  EXPECT_TRUE(ColourNear(PixelOf(-8.0f, 0.0f, 20.0f), {0, 255, 0}));
}

// ---- The screen quad ----------------------------------------------------------------------------

TEST_F(StencilEffects, TheScreenQuadCoversTheWholeScreen) {
  // Camera 0 renders into no image: the commands make no quad.
  ApiTextureScreen(0, 1);
  EXPECT_EQ(ObjectScreenQuadHook(0), 0);

  ASSERT_TRUE(g_ObjectManager.CreateScreenQuad(0));
  ASSERT_NE(g_ObjectManager.screenQuadMesh, nullptr);
  ASSERT_NE(g_ObjectManager.screenQuadMesh->Effect, nullptr) << "VXquad.fx did not attach";
  EXPECT_EQ(ObjectScreenQuadHook(0), 1);
  ApiSync();
  g_ObjectDevice->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000u, 1.0f, 0);
  // An empty stage reads opaque white: the quad shows as white wherever it lies.
  EXPECT_EQ(ObjectScreenQuadHook(1), 1);
  for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}, {320, 240}})
    EXPECT_TRUE(ColourNear(Pixel(x, y), {255, 255, 255})) << x << "," << y;
  // The stage's image lies over the screen the right way up: a 2 x 2 texture's four texels
  // in the four corners.
  gfx::Texture* texture = nullptr;
  ASSERT_TRUE(gfx::Succeeded(g_ObjectDevice->CreateTexture(2, 2, 1, 0, gfx::kFmtA8R8G8B8,
                                                           gfx::kPoolManaged, &texture)));
  gfx::LockedRect locked = {};
  ASSERT_TRUE(gfx::Succeeded(texture->LockRect(0, &locked, nullptr, 0)));
  const uint32_t texels[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
  for (int row = 0; row < 2; ++row)
    std::memcpy(static_cast<uint8_t*>(locked.bits) + row * locked.pitch, texels[row], 8);
  texture->UnlockRect(0);
  g_ObjectManager.screenQuadMesh->TextureStages[0].OwnedTexture = texture;
  g_ObjectDevice->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000u, 1.0f, 0);
  ObjectScreenQuadHook(1);
  EXPECT_TRUE(ColourNear(Pixel(3, 3), {255, 0, 0}, 8));
  EXPECT_TRUE(ColourNear(Pixel(636, 3), {0, 255, 0}, 8));
  EXPECT_TRUE(ColourNear(Pixel(3, 476), {0, 0, 255}, 8));
  EXPECT_TRUE(ColourNear(Pixel(636, 476), {255, 255, 255}, 8));

  // A table effect must exist; 0 and below are ignored.
  EXPECT_FALSE(g_ObjectManager.SetScreenQuadEffect(0));
  EXPECT_EQ(g_EngineError, 0);
  EXPECT_FALSE(g_ObjectManager.SetScreenQuadEffect(5));
  EXPECT_EQ(g_EngineError, kErrorEffectNotFound);
  EXPECT_FALSE(g_ObjectManager.SetScreenQuadEffect(70000));
  EXPECT_EQ(g_EngineError, kErrorEffectNumberIllegal);
  EXPECT_NE(g_ObjectManager.screenQuadMesh->Effect, nullptr);  // the quad keeps its own
  DeleteMeshRecord(g_ObjectManager.screenQuadMesh);
  cSpecialEffect::LetGo(g_ObjectManager.screenQuadEffect);
  g_ObjectManager.screenQuadMesh = nullptr;
  g_ObjectManager.screenQuadEffect = nullptr;
}

// An image shown on the screen quad that goes away is taken off the quad: the quad then draws
// as with no image, not from the freed texture.
TEST_F(StencilEffects, AScreenQuadImageThatGoesIsNoLongerDrawn) {
  static gfx::Texture* shown = nullptr;
  ASSERT_TRUE(gfx::Succeeded(g_ObjectDevice->CreateTexture(2, 2, 1, 0, gfx::kFmtA8R8G8B8,
                                                           gfx::kPoolManaged, &shown)));
  gfx::LockedRect locked = {};
  ASSERT_TRUE(gfx::Succeeded(shown->LockRect(0, &locked, nullptr, 0)));
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 2; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + row * locked.pitch)[x] = 0xFFFF0000u;
  shown->UnlockRect(0);
  g_GetImageTextureFn = [](int image) -> gfx::BaseTexture* { return image == 5 ? shown : nullptr; };
  ASSERT_TRUE(g_ObjectManager.CreateScreenQuad(0));
  ASSERT_TRUE(g_ObjectManager.SetScreenQuadTexture(0, 5));
  ObjectScreenQuadHook(1);
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {255, 0, 0}, 8));

  // The image module's release hook, then the texture's end, as DeleteImage does.
  ApiClearObjectsOfTextureRef(shown);
  EXPECT_EQ(g_ObjectManager.screenQuadMesh->TextureStages[0].Texture, nullptr);
  EXPECT_EQ(shown->Release(), 0u);
  shown = nullptr;
  ApiSync();
  g_ObjectDevice->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000u, 1.0f, 0);
  ObjectScreenQuadHook(1);
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {255, 255, 255}, 8));  // an empty stage reads white
  g_GetImageTextureFn = nullptr;
  DeleteMeshRecord(g_ObjectManager.screenQuadMesh);
  cSpecialEffect::LetGo(g_ObjectManager.screenQuadEffect);
  g_ObjectManager.screenQuadMesh = nullptr;
  g_ObjectManager.screenQuadEffect = nullptr;
}

}  // namespace

// The engine started as the game starts it (window, device, display, camera, light, 3D-maths and
// object modules in the function table), for tests that draw objects with Sync and read the
// back buffer back.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/core/core.h"
#include "engine/core/core_data.h"
#include "engine/core/core_state.h"
#include "engine/core/module_entries.h"
#include "engine/objects/object_api.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "engine/scene/camera_api.h"
#include "platform/gfx/device.h"
#include "platform/gfxutil/maths.h"
#include "platform/win/window.h"

namespace objects_test {

using namespace engine::objects;
namespace gfx = platform::gfx;

// Runs the real engine for drawing tests: one window and device serve a whole suite, while
// objects, camera 0 and the error code are put back before each test. A test builds a quad, calls
// Sync, then compares back-buffer pixels with expected colours, using the projection helper to
// find where a world point was drawn. The engine's state is global, so tests share it and rely on
// the per-test reset. Derived fixtures that replace the suite or test hooks need to call these as
// well.
struct Rgb {
  int r, g, b;
};

// Inline, so all test files that include the header share one variable, whose address the engine
// is given at suite start.
inline int g_EngineError = 0;

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ResetCoreData();
    ModuleFunctionTable& table = g_ModuleFunctionTable;
    // Starts from an empty table, so no entry from an earlier suite outlives the fills below.
    table = ModuleFunctionTable{};
    FillDisplaySlots(table);
    FillCameraSlots(table);
    FillLightSlots(table);
    FillMaths3DSlots(table);
    FillObjectSlots(table);
    g_Sync = SyncState{};
    g_QuitRequested = 0;
    SetErrorVariable(&g_EngineError);
    ASSERT_EQ(CreateCoreWindow(1, 640, 480, 32, nullptr, "", 0, 0, 0), 0);
    ApiAutoCameraOff();
  }
  static void TearDownTestSuite() {
    // Read before the shutdown, since the handle is still needed after it to destroy the window.
    platform::win::Window* window = g_CoreData.WindowHandle;
    ShutdownCore();
    if (window) platform::win::DestroyWindow(window);
    platform::win::Message message;
    // A null window takes messages of any window of this thread, and removing each one is what
    // lets the loop end. The next suite then starts with an empty queue.
    while (platform::win::PeekMessage(&message, nullptr, 0, 0, platform::win::kPmRemove)) {
    }
    g_ModuleFunctionTable = ModuleFunctionTable{};
  }
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, which could not draw without a device.
    ASSERT_NE(g_ObjectDevice, nullptr);
    DeleteAllObjects();
    g_NewObjectsExclusive = 1;
    g_SortByTexture = 1;
    ApiPositionCamera(0, 0.0f, 0.0f, -50.0f);
    ApiRotateCamera(0, 0.0f, 0.0f, 0.0f);
    // Cleared last, so an error raised by the steps above is not blamed on the test.
    g_EngineError = 0;
  }
  void TearDown() override { DeleteAllObjects(); }

  static void DeleteAllObjects() {
    while (g_UsedObjectCount > 0) {
      const int32_t number = g_UsedObjectNumbers[g_UsedObjectCount - 1];
      // When the delete reports failure the number is dropped by hand; otherwise the count might
      // never reach zero and the loop would not end.
      if (!DeleteObjectCore(number)) RemoveUsedObjectNumber(number);
    }
    g_ObjectManager.RefreshBufferPools();
  }

  // A square of side 2h at z = 0 facing -z (towards the camera), FVF 0x112, two triangles.
  static MeshRecord* MakeFacingQuad(int32_t number, float h) {
    if (!AllocateObject(number, "quad")) return nullptr;
    MeshRecord* mesh = ObjectAt(number)->RootFrame->Mesh;
    if (!AllocateMeshForFVF(mesh, 0x112, 4, 6)) return nullptr;
    // Top left, top right, bottom right, bottom left. The indices below join them as 0-1-2 and
    // 2-3-0, both clockwise as seen from -z.
    const float corners[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
    for (uint32_t i = 0; i < 4; ++i)
      WriteVertexData(0x112, mesh->Vertices, i, corners[i][0], corners[i][1], 0.0f, 0.0f, 0.0f,
                      -1.0f, 0, 0.0f, 0.0f);
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    memcpy(mesh->Indices, indices, sizeof indices);
    mesh->PrimitiveType = gfx::kPtTriangleList;
    mesh->DrawVertexCount = 4;
    mesh->DrawPrimitiveCount = 2;
    // Comes after the vertices and counts are filled in, because the radius is taken from the
    // mesh's bounds.
    if (!FinaliseNewObject(number, kRadiusFromBounds)) return nullptr;
    return mesh;
  }

  // A quad whose vertices carry a colour with alpha (FVF 0x152), unlit.
  static MeshRecord* MakeColouredQuad(int32_t number, float h, uint32_t argb) {
    if (!AllocateObject(number, "quad")) return nullptr;
    MeshRecord* mesh = ObjectAt(number)->RootFrame->Mesh;
    if (!AllocateMeshForFVF(mesh, 0x152, 4, 6)) return nullptr;
    const float corners[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
    for (uint32_t i = 0; i < 4; ++i)
      WriteVertexData(0x152, mesh->Vertices, i, corners[i][0], corners[i][1], 0.0f, 0.0f, 0.0f,
                      -1.0f, argb, 0.0f, 0.0f);
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    memcpy(mesh->Indices, indices, sizeof indices);
    mesh->PrimitiveType = gfx::kPtTriangleList;
    mesh->DrawVertexCount = 4;
    mesh->DrawPrimitiveCount = 2;
    mesh->Lighting = 0;
    if (!FinaliseNewObject(number, kRadiusFromBounds)) return nullptr;
    return mesh;
  }

  // Where a world point lands in the back buffer with the view and projection of the last pass.
  static std::pair<float, float> ProjectToScreen(float x, float y, float z) {
    gfx::Device* d = g_ObjectDevice;
    gfx::Matrix view, projection;
    gfx::Viewport viewport;
    d->GetTransform(gfx::kTsView, &view);
    d->GetTransform(gfx::kTsProjection, &projection);
    d->GetViewport(&viewport);
    const gfx::Vector3 point = {x, y, z};
    gfx::Vector3 screen;
    // The null world matrix counts as identity, as the point is already in world space.
    platform::gfxutil::Vec3Project(&screen, &point, &viewport, &projection, &view, nullptr);
    return {screen.x, screen.y};
  }

  // The back buffer as this frame's Sync left it (presenting keeps it).
  static Rgb Pixel(int x, int y) {
    gfx::Surface* surface = g_CoreData.BackBufferSurface;
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_NE(surface, nullptr);
    if (!surface) return {-1, -1, -1};
    gfx::LockedRect locked = {};
    // Right and bottom are exclusive, so this locks one pixel and the returned bits start at it.
    gfx::Rect rect = {x, y, x + 1, y + 1};
    if (gfx::Failed(surface->LockRect(&locked, &rect, gfx::kLockReadOnly))) return {-1, -1, -1};
    const auto* bytes = static_cast<const uint8_t*>(locked.bits);
    // A 32-bit pixel lies in memory as blue, green, red, so the bytes are taken in reverse.
    const Rgb pixel = {bytes[2], bytes[1], bytes[0]};
    surface->UnlockRect();
    return pixel;
  }
};

// Each channel is compared on its own: with tolerance 2, 198 matches 200 but 197 does not.
inline ::testing::AssertionResult ColourNear(const Rgb& actual, const Rgb& expected,
                                             int tolerance = 2) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b
                                       << ") instead of (" << expected.r << ", " << expected.g
                                       << ", " << expected.b << ")";
}

}  // namespace objects_test

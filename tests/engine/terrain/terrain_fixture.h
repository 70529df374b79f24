// The whole engine started as the game starts it, for tests that make grids and particle
// systems on the real device, draw them with Sync and read the back buffer back.
// Each test starts without grids or particle systems.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/startup/kit.h"
#include "engine/image2d/image_api.h"
#include "engine/scene/camera_api.h"
#include "engine/terrain/matrix_api.h"
#include "engine/terrain/matrix_module.h"
#include "engine/terrain/particles_api.h"
#include "engine/terrain/particles_module.h"
#include "platform/gfx/device.h"
#include "platform/gfxutil/maths.h"
#include "platform/win/window.h"

namespace terrain_test {

using namespace engine::terrain;
namespace gfx = platform::gfx;

struct Rgb {
  int r, g, b;
};

inline ::testing::AssertionResult ColourNear(const Rgb& actual, const Rgb& expected,
                                             int tolerance = 3) {
  if (std::abs(actual.r - expected.r) <= tolerance &&
      std::abs(actual.g - expected.g) <= tolerance && std::abs(actual.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") instead of ("
         << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

class EngineTest : public ::testing::Test {
 protected:
  // The engine is started once for the program and shut down at its end (terrain_environment.cpp).
  static void SetUpTestSuite() {
    if (!g_CoreData.WindowHandle) {
      ASSERT_TRUE(StartKit());
    }
    ApiAutoCameraOff();
  }
  void SetUp() override {
    ASSERT_NE(g_MatrixDevice, nullptr);
    ASSERT_NE(g_ParticlesDevice, nullptr);
    DeleteAllMatrices();
    DeleteAllParticleSystems();
    ApiPositionCamera(0, 0.0f, 0.0f, -50.0f);
    ApiRotateCamera(0, 0.0f, 0.0f, 0.0f);
    g_KitErrorCode = 0;
  }
  void TearDown() override {
    DeleteAllMatrices();
    DeleteAllParticleSystems();
  }

  static gfx::Device* Device() { return g_MatrixDevice; }

  // The back buffer as this frame's Sync left it (presenting keeps it).
  static Rgb Pixel(int x, int y) {
    gfx::Surface* surface = g_CoreData.BackBufferSurface;
    EXPECT_NE(surface, nullptr);
    if (!surface) return {-1, -1, -1};
    gfx::LockedRect locked = {};
    gfx::Rect rect = {x, y, x + 1, y + 1};
    if (gfx::Failed(surface->LockRect(&locked, &rect, gfx::kLockReadOnly))) return {-1, -1, -1};
    const auto* bytes = static_cast<const uint8_t*>(locked.bits);
    const Rgb pixel = {bytes[2], bytes[1], bytes[0]};
    surface->UnlockRect();
    return pixel;
  }

  // Where a world point lands on the screen through camera 0 (640 x 480).
  static void Project(const gfx::Vector3& world, int* x, int* y) {
    gfx::Matrix view, projection;
    ApiGetCameraViewMatrix(&view, 0);
    ApiGetCameraProjectionMatrix(&projection, 0);
    gfx::Matrix viewProjection;
    platform::gfxutil::MatrixMultiply(&viewProjection, &view, &projection);
    gfx::Vector3 clip;
    platform::gfxutil::Vec3TransformCoord(&clip, &world, &viewProjection);
    *x = int(std::lround((clip.x + 1.0f) * 0.5f * 640.0f));
    *y = int(std::lround((1.0f - clip.y) * 0.5f * 480.0f));
  }

  // An image of 32-bit pixels from a function of (column, row).
  template <class Colour>
  static void MakeImage(int image, int width, int height, Colour colour) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column)
        pixels[size_t(row) * width + column] = colour(column, row);
    ApiMakeImageFromData(image, width, height, 32, reinterpret_cast<const uint8_t*>(pixels.data()));
  }

  static TerrainMatrixRecord* Grid(int number) {
    return static_cast<TerrainMatrixRecord*>(g_Matrices.Find(number));
  }
  static ParticleSystemRecord* System(int number) {
    return static_cast<ParticleSystemRecord*>(g_ParticleSystems.Find(number));
  }

  // The vertices of a grid's buffer, read back.
  static std::vector<MatrixVertex> Vertices(TerrainMatrixRecord* m) {
    std::vector<MatrixVertex> out(size_t(m->TileCount()) * 4);
    void* data = nullptr;
    if (gfx::Succeeded(m->VertexBuffer->Lock(0, 0, &data, gfx::kLockReadOnly)) && data) {
      std::memcpy(out.data(), data, out.size() * sizeof(MatrixVertex));
      m->VertexBuffer->Unlock();
    }
    return out;
  }
};

}  // namespace terrain_test

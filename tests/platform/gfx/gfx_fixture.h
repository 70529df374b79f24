// A window, the Direct3D object and a device with a lockable 64x64 back buffer and a D24S8 depth
// surface, plus small helpers to draw and read pixels back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/win/window.h"
#include "tests/support/device_window.h"
#include "tests/support/resident_memory.h"

namespace gfxtest {

using namespace platform::gfx;

// XYZRHW | DIFFUSE | TEX1: what text, gradients and sprites draw with.
struct TlVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
constexpr uint32_t kTlFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

using korvex_test::ResidentBytes;

// XYZ | DIFFUSE.
struct ColorVertex {
  float x, y, z;
  uint32_t color;
};
constexpr uint32_t kColorFvf = kFvfXyz | kFvfDiffuse;

class GfxTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSize = 64;

  void SetUp() override {
    ASSERT_TRUE(korvex_test::OpenDeviceWindow({"korvex-gfx-test", kSize, kSize, true, true}, &window_, &d3d_,
                                              &device_, &params_));
    ASSERT_EQ(device_->GetBackBuffer(0, 0, kBackBufferMono, &backBuffer_), kOk);
  }

  void TearDown() override {
    if (backBuffer_) backBuffer_->Release();
    EXPECT_EQ(korvex_test::CloseDeviceWindow(&window_, &d3d_, &device_), 0u);
  }

  // The pixel at (x, y) of a surface, as its 0xAARRGGBB word (32-bit formats).
  static uint32_t Pixel(Surface* surface, int x, int y) {
    LockedRect locked{};
    const Rect r{x, y, x + 1, y + 1};
    if (surface->LockRect(&locked, &r, kLockReadOnly) != kOk) return 0xDEADBEEF;
    uint32_t value;
    std::memcpy(&value, locked.bits, 4);
    surface->UnlockRect();
    return value;
  }
  uint32_t BackPixel(int x, int y) { return Pixel(backBuffer_, x, y); }
  // A kSize x kSize surface's pixels in one read, rows from the top.
  static std::vector<uint32_t> Pixels(Surface* surface) {
    std::vector<uint32_t> pixels(kSize * kSize);
    LockedRect locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    if (!locked.bits) return pixels;
    for (uint32_t y = 0; y < kSize; ++y)
      std::memcpy(&pixels[y * kSize], static_cast<uint8_t*>(locked.bits) + y * locked.pitch, kSize * 4);
    surface->UnlockRect();
    return pixels;
  }

  // Draws an untextured pretransformed rectangle with its corners on pixel edges (the -0.5 rule).
  void DrawRect(float left, float top, float right, float bottom, uint32_t color, float z = 0.5f) {
    const TlVertex quad[4] = {{left - 0.5f, top - 0.5f, z, 1, color, 0, 0},
                              {right - 0.5f, top - 0.5f, z, 1, color, 1, 0},
                              {left - 0.5f, bottom - 0.5f, z, 1, color, 0, 1},
                              {right - 0.5f, bottom - 0.5f, z, 1, color, 1, 1}};
    device_->SetFVF(kTlFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleStrip, 2, quad, sizeof(TlVertex)), kOk);
  }

  // Unlit, untextured drawing of vertex colours.
  void UseVertexColours() {
    device_->SetRenderState(kRsLighting, 0);
    device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
    device_->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssAlphaArg1, kTaDiffuse);
  }

  platform::win::Window* window_ = nullptr;
  Direct3D* d3d_ = nullptr;
  Device* device_ = nullptr;
  Surface* backBuffer_ = nullptr;
  PresentParameters params_{};
};

}  // namespace gfxtest

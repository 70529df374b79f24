// The basic 2D module's state, shared by basic2d_pixels.cpp (lifecycle, the lock, pixels, colours)
// and basic2d_shapes.cpp (lines, boxes, gradients, circles, ellipses, area copies).
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "platform/gfx/device.h"

namespace engine::image2d {

struct Basic2DState {
  platform::gfx::Device* Device = nullptr;
  CoreData* Core = nullptr;
  platform::gfx::VertexBuffer* LineBuffer = nullptr;  // two XYZRHW|DIFFUSE vertices
  int BytesPerPixel = 4;                              // of the render target
  // The lock on the render target: the surface it was taken on (one reference held, so it is
  // unlocked even when the current target has changed since), its bits, pitch and size.
  bool Locked = false;
  platform::gfx::Surface* LockedSurface = nullptr;
  uint8_t* LockedBits = nullptr;
  int LockedPitch = 0;
  int LockedWidth = 0, LockedHeight = 0;
  int LockedPixelBytes = 0;  // of the locked surface's own format
};

extern Basic2DState g_Basic2D;

// Takes the lock unless it is held; true when this call took it (the caller releases it).
bool TakeLockForCommand();
void PutPixel(uint32_t color, int x, int y);
// PutPixel after dropping points outside the locked surface; in 64 bits, for outline points a
// centre and a radius put past the 32-bit range.
void PlotClipped(uint32_t color, int64_t x, int64_t y);

}  // namespace engine::image2d

// The bitmap module's records and state, shared by bitmap_records.cpp (lifecycle, making,
// loading, the current bitmap, queries), bitmap_effects.cpp (copies and pixel effects) and
// bitmap_data.cpp (memory exchange).
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/core/id_list.h"
#include "platform/gfx/device.h"

namespace engine::image2d {

struct BitmapRecord {
  platform::gfx::Surface* Surface;       // lockable render target; null for bitmap 0
  platform::gfx::Surface* DepthSurface;  // null when no depth format fits, and for bitmap 0
  int32_t Width, Height;
  int32_t Depth;  // bits per pixel
  int32_t Mirrored, Flipped;
};

struct BitmapState {
  platform::gfx::Device* Device = nullptr;
  platform::gfx::Direct3D* Direct3D = nullptr;
  CoreData* Core = nullptr;
  BitmapRecord* Current = nullptr;  // the record of the last FindBitmap
  platform::gfx::Format Format = platform::gfx::kFmtX8R8G8B8;  // of new bitmaps
  int Depth = 32;
  int BytesPerPixel = 4;
};

extern IdList& g_BitmapList;
extern BitmapState g_Bitmap;

constexpr int kErrorBitmapNumber = 1001;
constexpr int kErrorBitmapMissing = 1002;
constexpr int kErrorBitmapLoad = 1003;

bool FindBitmap(int bitmap);  // sets g_Bitmap.Current
// 1001 above 22,000,000 (negative numbers count as too large), 1002 missing.
BitmapRecord* LookUpBitmap(int bitmap);
// The surface a bitmap's pixels live in: its own, or the back buffer for bitmap 0.
platform::gfx::Surface* BitmapSurface(int bitmap, const BitmapRecord* record);
platform::gfx::Surface* MakeBitmap(int width, int bitmap, int height);
void RemoveBitmap(int bitmap);  // surfaces, record and node
platform::gfx::Surface* CreateLockableRenderTarget(int width, int height,
                                                   platform::gfx::Format format);

}  // namespace engine::image2d

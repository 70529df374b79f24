// Bitmap pixels to and from plain memory (the memory-block module's exchange).
#include <algorithm>
#include <cstring>

#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/bitmap_module.h"
#include "engine/image2d/image2d_shared.h"

using namespace engine::image2d;
namespace gfx = platform::gfx;

void ApiGetBitmapData(int bitmap, int* width, int* height, int* depth, uint8_t** data, int* size,
                      int flag) {
  if (flag != 1) {
    if (data) {
      delete[] *data;
      *data = nullptr;
    }
    return;
  }
  if (static_cast<uint32_t>(bitmap) > static_cast<uint32_t>(kMaxResourceNumber) ||
      !FindBitmap(bitmap))
    return;
  BitmapRecord* record = g_Bitmap.Current;
  gfx::Surface* surface = BitmapSurface(bitmap, record);
  gfx::SurfaceDesc desc{};
  if (!surface || gfx::Failed(surface->GetDesc(&desc))) return;
  const int w = std::min(record->Width, static_cast<int>(desc.width));
  const int h = std::min(record->Height, static_cast<int>(desc.height));
  const int d = record->Depth;
  if (width) *width = w;
  if (height) *height = h;
  if (depth) *depth = d;
  // Rows as the surface stores them; only whole-byte pixels of the surface's own size.
  const int pixelBytes = FormatBits(desc.format) / 8;
  gfx::LockedRect locked{};
  if (w <= 0 || h <= 0 || pixelBytes == 0 || pixelBytes != d / 8 ||
      gfx::Failed(surface->LockRect(&locked, nullptr, 0)) || !locked.bits)
    return;
  const size_t rowBytes = static_cast<size_t>(w) * pixelBytes;
  auto* buffer = new uint8_t[rowBytes * h];
  for (int row = 0; row < h; ++row)
    std::memcpy(buffer + row * rowBytes,
                static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(row) * locked.pitch,
                rowBytes);
  surface->UnlockRect();
  if (data) *data = buffer;
  else delete[] buffer;
  if (size) *size = static_cast<int>(rowBytes * h);
}

void ApiMakeBitmapFromData(int bitmap, int width, int height, int depth, const uint8_t* data) {
  if (!data || width <= 0 || height <= 0 || depth < 8 ||
      static_cast<uint32_t>(bitmap) > static_cast<uint32_t>(kMaxResourceNumber))
    return;
  if (bitmap > 0) {
    const bool reuse = FindBitmap(bitmap) && g_Bitmap.Current->Width == width &&
                       g_Bitmap.Current->Height == height && g_Bitmap.Current->Depth == depth;
    if (!reuse) {
      if (FindBitmap(bitmap)) ApiDeleteBitmap(bitmap);  // also selects the screen
      MakeBitmap(width, bitmap, height);
    }
  }
  if (!FindBitmap(bitmap)) return;
  gfx::Surface* surface = BitmapSurface(bitmap, g_Bitmap.Current);
  gfx::SurfaceDesc desc{};
  gfx::LockedRect locked{};
  if (!surface || gfx::Failed(surface->GetDesc(&desc)) ||
      gfx::Failed(surface->LockRect(&locked, nullptr, 0)) || !locked.bits)
    return;
  // Limited to the surface's own rows and row length.
  const size_t sourceRow = static_cast<size_t>(width) * (depth / 8);
  const size_t surfaceRow = static_cast<size_t>(desc.width) * (FormatBits(desc.format) / 8);
  const size_t rowBytes = std::min(sourceRow, surfaceRow);
  const int rows = std::min(height, static_cast<int>(desc.height));
  for (int row = 0; row < rows; ++row)
    std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(row) * locked.pitch,
                data + row * sourceRow, rowBytes);
  surface->UnlockRect();
}

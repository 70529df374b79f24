// Image pixels to and from plain memory (the memory-block module's exchange).
#include <algorithm>
#include <cstring>

#include "engine/image2d/image2d_shared.h"
#include "engine/image2d/image_module.h"

using namespace engine::image2d;
namespace gfx = platform::gfx;

namespace {
constexpr size_t kBandBytes = size_t{16} << 20;
}  // namespace

void ApiGetImageData(int image, int* width, int* height, int* depth, uint8_t** data, int* size,
                     int flag) {
  if (flag != 1) {
    // The buffer handed back by the caller goes.
    if (data) {
      delete[] *data;
      *data = nullptr;
    }
    return;
  }
  if (!FindImage(image)) return;
  ImageRecord* record = g_Image.Current;
  gfx::Texture* texture = As2D(record->Texture);
  if (!texture) return;
  gfx::SurfaceDesc desc{};
  texture->GetLevelDesc(0, &desc);
  const int w = std::min(record->Width, static_cast<int>(desc.width));
  const int h = std::min(record->Height, static_cast<int>(desc.height));
  const int d = record->Depth;
  if (width) *width = w;
  if (height) *height = h;
  if (depth) *depth = d;
  // Formats without whole bytes per pixel (compressed ones) cannot be handed out as rows.
  if (d < 8 || w <= 0 || h <= 0) {
    if (size) *size = 1;
    return;
  }
  // Read in bands of rows, each a read-only lock: a texture only the GPU holds then lends a band's
  // rows for each read, and the picture is held twice (texture and buffer), not three times.
  const size_t rowBytes = static_cast<size_t>(w) * (d / 8);
  const int bandRows = static_cast<int>(std::clamp<size_t>(kBandBytes / rowBytes, 1, size_t(h)));
  gfx::LockedRect locked{};
  const gfx::Rect first{0, 0, w, bandRows};
  if (gfx::Failed(texture->LockRect(0, &locked, &first, gfx::kLockReadOnly)) || !locked.bits) {
    if (size) *size = 1;
    return;
  }
  const size_t bytes = rowBytes * h;
  auto* buffer = new uint8_t[bytes];
  for (int top = 0; top < h; top += bandRows) {
    const int rows = std::min(bandRows, h - top);
    const gfx::Rect band{0, top, w, top + rows};
    if (top > 0 && (gfx::Failed(texture->LockRect(0, &locked, &band, gfx::kLockReadOnly)) || !locked.bits)) {
      delete[] buffer;
      if (size) *size = 1;
      return;
    }
    for (int row = 0; row < rows; ++row)
      std::memcpy(buffer + static_cast<size_t>(top + row) * rowBytes,
                  static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(row) * locked.pitch, rowBytes);
    texture->UnlockRect(0);
  }
  if (data) *data = buffer;
  else delete[] buffer;
  if (size) *size = static_cast<int>(bytes);
}

void ApiMakeImageFromData(int image, int width, int height, int depth, const uint8_t* data) {
  if (!data || width <= 0 || height <= 0 || (depth != 16 && depth != 32)) return;
  if (FindImage(image) && !g_Image.Current->Texture) return;
  // An image of that size and depth is reused only when its texture holds the whole picture
  // (a divided load or a placeholder has a smaller one): otherwise it is made again.
  bool reuse = false;
  if (FindImage(image) && g_Image.Current->Width == width && g_Image.Current->Height == height &&
      g_Image.Current->Depth == depth) {
    gfx::SurfaceDesc desc{};
    gfx::Texture* texture = As2D(g_Image.Current->Texture);
    reuse = texture && gfx::Succeeded(texture->GetLevelDesc(0, &desc)) &&
            desc.width >= static_cast<uint32_t>(width) &&
            desc.height >= static_cast<uint32_t>(height);
  }
  if (!reuse) {
    const gfx::Format format = depth == 16 ? gfx::kFmtA1R5G5B5 : gfx::kFmtA8R8G8B8;
    MakeImageTexture(0, format, image, width, height);
  }
  // The rows are copied only when the texture stores them as the buffer does.
  if (FindImage(image) && g_Image.Current->Depth == depth) {
    gfx::Texture* texture = As2D(g_Image.Current->Texture);
    const gfx::Rect area{0, 0, width, height};
    gfx::LockedRect locked{};
    if (texture && gfx::Succeeded(texture->LockRect(0, &locked, &area, 0)) && locked.bits) {
      const size_t rowBytes = static_cast<size_t>(width) * (depth / 8);
      for (int row = 0; row < height; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(row) * locked.pitch,
                    data + row * rowBytes, rowBytes);
      texture->UnlockRect(0);
    }
  }
  NotifyImagesChanged();
}

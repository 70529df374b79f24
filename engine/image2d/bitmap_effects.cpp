// Bitmap copies (whole, regions, scaled by nearest pixel) and the pixel effects: flip, mirror,
// fade and blur.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/runtime_error.h"
#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/bitmap_module.h"
#include "engine/image2d/image2d_shared.h"

namespace engine::image2d {
namespace {

namespace gfx = platform::gfx;

// A bitmap's surface locked whole (bounded by both the record's and the surface's size).
class LockedBitmap {
 public:
  LockedBitmap(gfx::Surface* surface, int width, int height) : surface_(surface) {
    gfx::SurfaceDesc desc{};
    if (!surface_ || gfx::Failed(surface_->GetDesc(&desc))) return;
    width_ = std::min(width, static_cast<int>(desc.width));
    height_ = std::min(height, static_cast<int>(desc.height));
    pixelBytes_ = FormatBits(desc.format) / 8;
    const gfx::Rect area{0, 0, width_, height_};
    gfx::LockedRect locked{};
    if (width_ <= 0 || height_ <= 0 || gfx::Failed(surface_->LockRect(&locked, &area, 0)) ||
        !locked.bits)
      return;
    bits_ = static_cast<uint8_t*>(locked.bits);
    pitch_ = locked.pitch;
  }
  ~LockedBitmap() {
    if (bits_) surface_->UnlockRect();
  }
  LockedBitmap(const LockedBitmap&) = delete;
  LockedBitmap& operator=(const LockedBitmap&) = delete;

  // Only 2- and 4-byte pixels are worked on.
  bool ok() const { return bits_ && (pixelBytes_ == 2 || pixelBytes_ == 4); }
  uint8_t* Row(int y) const { return bits_ + static_cast<size_t>(y) * pitch_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int pixelBytes() const { return pixelBytes_; }

 private:
  gfx::Surface* surface_;
  uint8_t* bits_ = nullptr;
  int pitch_ = 0, width_ = 0, height_ = 0, pixelBytes_ = 0;
};

uint32_t ReadPixel(const uint8_t* row, int x, int bytes) {
  if (bytes == 4) return reinterpret_cast<const uint32_t*>(row)[x];
  return reinterpret_cast<const uint16_t*>(row)[x];
}
void WritePixel(uint8_t* row, int x, int bytes, uint32_t value) {
  if (bytes == 4) reinterpret_cast<uint32_t*>(row)[x] = value;
  else reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value);
}

struct Channel {
  int shift, bits;
};
constexpr Channel kChannels32[] = {{24, 8}, {16, 8}, {8, 8}, {0, 8}};
constexpr Channel kChannels16[] = {{11, 5}, {5, 6}, {0, 5}};

// The bitmap and its surface for an effect, or null after the look-up's error.
gfx::Surface* EffectSurface(int bitmap, BitmapRecord** record) {
  *record = LookUpBitmap(bitmap);
  return *record ? BitmapSurface(bitmap, *record) : nullptr;
}

void FlipPixels(const LockedBitmap& b) {
  const size_t rowBytes = static_cast<size_t>(b.width()) * b.pixelBytes();
  std::vector<uint8_t> buffer(rowBytes);
  for (int i = 0; i < b.height() / 2; ++i) {
    uint8_t* top = b.Row(i);
    uint8_t* bottom = b.Row(b.height() - 1 - i);
    std::memcpy(buffer.data(), top, rowBytes);
    std::memcpy(top, bottom, rowBytes);
    std::memcpy(bottom, buffer.data(), rowBytes);
  }
}

void MirrorPixels(const LockedBitmap& b) {
  const int bytes = b.pixelBytes();
  for (int y = 0; y < b.height(); ++y) {
    uint8_t* row = b.Row(y);
    for (int j = 0; j < b.width() / 2; ++j) {
      const uint32_t left = ReadPixel(row, j, bytes), right = ReadPixel(row, b.width() - 1 - j, bytes);
      WritePixel(row, j, bytes, right);
      WritePixel(row, b.width() - 1 - j, bytes, left);
    }
  }
}

void FadePixels(const LockedBitmap& b, float factor) {
  const int bytes = b.pixelBytes();
  for (int y = 0; y < b.height(); ++y) {
    uint8_t* row = b.Row(y);
    for (int x = 0; x < b.width(); ++x) {
      const uint32_t pixel = ReadPixel(row, x, bytes);
      // 32-bit pixels keep their top byte; 16-bit ones are R5G6B5.
      uint32_t faded = bytes == 4 ? pixel & 0xFF000000u : 0;
      const Channel* channels = bytes == 4 ? kChannels32 + 1 : kChannels16;
      for (int c = 0; c < 3; ++c) {
        const uint32_t mask = (1u << channels[c].bits) - 1;
        const uint32_t value = (pixel >> channels[c].shift) & mask;
        faded |= (static_cast<uint32_t>(static_cast<float>(value) * factor) & mask)
                 << channels[c].shift;
      }
      WritePixel(row, x, bytes, faded);
    }
  }
}

void BlurPixels(const LockedBitmap& b, int size) {
  const int low = size >= 2 ? -(size / 2) : 0;
  const int high = size >= 2 ? low + size - 1 : 0;
  const int bytes = b.pixelBytes();
  const Channel* channels = bytes == 4 ? kChannels32 : kChannels16;
  const int channelCount = bytes == 4 ? 4 : 3;
  std::vector<uint32_t> result(static_cast<size_t>(b.width()) * b.height());
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      uint32_t sums[4] = {};
      uint32_t count = 0;
      for (int yy = std::max(0, y + low); yy <= std::min(b.height() - 1, y + high); ++yy)
        for (int xx = std::max(0, x + low); xx <= std::min(b.width() - 1, x + high); ++xx) {
          const uint32_t pixel = ReadPixel(b.Row(yy), xx, bytes);
          for (int c = 0; c < channelCount; ++c)
            sums[c] += (pixel >> channels[c].shift) & ((1u << channels[c].bits) - 1);
          ++count;
        }
      uint32_t average = 0;
      for (int c = 0; c < channelCount; ++c) average |= (sums[c] / count) << channels[c].shift;
      result[static_cast<size_t>(y) * b.width() + x] = average;
    }
  }
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      WritePixel(b.Row(y), x, bytes, result[static_cast<size_t>(y) * b.width() + x]);
}

bool RectInside(const gfx::Rect& r, gfx::Surface* surface) {
  gfx::SurfaceDesc desc{};
  if (!surface || gfx::Failed(surface->GetDesc(&desc))) return false;
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         r.right <= static_cast<int>(desc.width) && r.bottom <= static_cast<int>(desc.height);
}

// Whether pixels of the format convert to and from 0xAARRGGBB.
bool HasColorLayout(gfx::Format format) {
  const uint8_t pixel[4] = {};
  gfx::Color color = 0;
  return gfx::UnpackColor(format, pixel, &color);
}

// Nearest-pixel scaling of one rectangle into another, both inside their surfaces. Each
// surface is read or written in its own pixel size; pixels are converted where the formats
// differ (a bitmap of another depth than the screen, for one).
void ScaleRegion(gfx::Surface* source, const gfx::Rect& from, gfx::Surface* dest,
                 const gfx::Rect& to) {
  gfx::SurfaceDesc sourceDesc{}, destDesc{};
  if (gfx::Failed(source->GetDesc(&sourceDesc)) || gfx::Failed(dest->GetDesc(&destDesc))) return;
  const gfx::Format sourceFormat = sourceDesc.format, destFormat = destDesc.format;
  const size_t sourceBytes = gfx::GetFormatInfo(sourceFormat).bytes;
  const size_t destBytes = gfx::GetFormatInfo(destFormat).bytes;
  const bool same = sourceFormat == destFormat;
  if (sourceBytes == 0 || destBytes == 0 || gfx::IsCompressed(sourceFormat) ||
      gfx::IsCompressed(destFormat) ||
      (!same && (!HasColorLayout(sourceFormat) || !HasColorLayout(destFormat))))
    return;
  gfx::LockedRect s{}, d{};
  if (gfx::Failed(source->LockRect(&s, &from, gfx::kLockReadOnly)) || !s.bits) return;
  if (gfx::Failed(dest->LockRect(&d, &to, 0)) || !d.bits) {
    source->UnlockRect();
    return;
  }
  const int columns = to.right - to.left, rows = to.bottom - to.top;
  const double stepX = static_cast<double>(from.right - from.left) / columns;
  const double stepY = static_cast<double>(from.bottom - from.top) / rows;
  double sourceY = 0.0;
  for (int r = 0; r < rows; ++r, sourceY += stepY) {
    const auto* sourceRow = static_cast<const uint8_t*>(s.bits) + static_cast<size_t>(sourceY) * s.pitch;
    auto* destRow = static_cast<uint8_t*>(d.bits) + static_cast<size_t>(r) * d.pitch;
    double sourceX = 0.0;
    for (int c = 0; c < columns; ++c, sourceX += stepX) {
      const uint8_t* from_ = sourceRow + static_cast<size_t>(sourceX) * sourceBytes;
      uint8_t* to_ = destRow + static_cast<size_t>(c) * destBytes;
      if (same) {
        std::memcpy(to_, from_, destBytes);
      } else {
        gfx::Color color = 0;
        gfx::UnpackColor(sourceFormat, from_, &color);
        gfx::PackColor(destFormat, color, to_);
      }
    }
  }
  dest->UnlockRect();
  source->UnlockRect();
}

}  // namespace
}  // namespace engine::image2d

using namespace engine::image2d;
namespace gfx = platform::gfx;

void ApiCopyBitmap(int source, int destination) {
  const auto max = static_cast<uint32_t>(kMaxResourceNumber);
  if (static_cast<uint32_t>(source) > max || static_cast<uint32_t>(destination) > max ||
      source == destination) {
    RunTimeError(kErrorBitmapNumber);
    return;
  }
  BitmapRecord* from = LookUpBitmap(source);
  if (!from) return;
  gfx::Surface* sourceSurface = BitmapSurface(source, from);
  BitmapRecord* to = LookUpBitmap(destination);
  if (!to) return;
  gfx::Surface* destSurface = BitmapSurface(destination, to);
  gfx::SurfaceDesc a{}, b{};
  if (!sourceSurface || !destSurface || !g_Bitmap.Device || gfx::Failed(sourceSurface->GetDesc(&a)) ||
      gfx::Failed(destSurface->GetDesc(&b)))
    return;
  const gfx::Rect common{0, 0, static_cast<int32_t>(std::min(a.width, b.width)),
                         static_cast<int32_t>(std::min(a.height, b.height))};
  g_Bitmap.Device->StretchRect(sourceSurface, &common, destSurface, &common, gfx::kTexfNone);
}

void ApiCopyBitmapRegion(int source, int left, int top, int right, int bottom, int destination,
                         int destLeft, int destTop, int destRight, int destBottom) {
  BitmapRecord* from = LookUpBitmap(source);
  if (!from) return;
  gfx::Surface* sourceSurface = BitmapSurface(source, from);
  BitmapRecord* to = LookUpBitmap(destination);
  if (!to) return;
  gfx::Surface* destSurface = BitmapSurface(destination, to);
  gfx::Device* device = g_Bitmap.Device;
  if (!sourceSurface || !destSurface || !device) return;

  // Copying within one bitmap reads from a copy of it.
  gfx::Surface* copy = nullptr;
  if (source == destination) {
    gfx::SurfaceDesc desc{};
    sourceSurface->GetDesc(&desc);
    copy = CreateLockableRenderTarget(desc.width, desc.height, desc.format);
    if (!copy) return;
    device->StretchRect(sourceSurface, nullptr, copy, nullptr, gfx::kTexfNone);
    sourceSurface = copy;
  }
  const gfx::Rect from_{left, top, right, bottom};
  // Rectangles outside either surface copy nothing.
  if (right - left == destRight - destLeft) {
    const gfx::Rect to_{destLeft, destTop, destLeft + (right - left), destTop + (bottom - top)};
    if (RectInside(from_, sourceSurface) && RectInside(to_, destSurface))
      device->StretchRect(sourceSurface, &from_, destSurface, &to_, gfx::kTexfNone);
  } else {
    const gfx::Rect to_{destLeft, destTop, destRight, destBottom};
    if (RectInside(from_, sourceSurface) && RectInside(to_, destSurface))
      ScaleRegion(sourceSurface, from_, destSurface, to_);
  }
  if (copy) copy->Release();
}

void ApiFlipBitmap(int bitmap) {
  BitmapRecord* record = nullptr;
  gfx::Surface* surface = EffectSurface(bitmap, &record);
  if (!record) return;
  {
    LockedBitmap locked(surface, record->Width, record->Height);
    if (locked.ok()) FlipPixels(locked);
  }
  record->Flipped = record->Flipped ? 0 : 1;
}

void ApiMirrorBitmap(int bitmap) {
  BitmapRecord* record = nullptr;
  gfx::Surface* surface = EffectSurface(bitmap, &record);
  if (!record) return;
  {
    LockedBitmap locked(surface, record->Width, record->Height);
    if (locked.ok()) MirrorPixels(locked);
  }
  record->Mirrored = record->Mirrored ? 0 : 1;
}

void ApiFadeBitmap(int bitmap, int percentage) {
  BitmapRecord* record = nullptr;
  gfx::Surface* surface = EffectSurface(bitmap, &record);
  if (!record || static_cast<uint32_t>(percentage) > 100u) return;
  LockedBitmap locked(surface, record->Width, record->Height);
  if (locked.ok()) FadePixels(locked, static_cast<float>(percentage) / 100.0f);
}

void ApiBlurBitmap(int bitmap, int boxSize) {
  BitmapRecord* record = nullptr;
  gfx::Surface* surface = EffectSurface(bitmap, &record);
  if (!record || boxSize > 9) return;
  LockedBitmap locked(surface, record->Width, record->Height);
  if (locked.ok()) BlurPixels(locked, boxSize);
}

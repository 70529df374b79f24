// Texture levels and surfaces as lock-and-write targets, and the steps every load and save
// shares: reading a source rectangle, scaling it into a target, volume slices, read-back.
// Internal to platform/gfxutil.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfxutil/texture_internal.h"

namespace platform::gfxutil::detail {

constexpr uint32_t kDefaultFilter = kFilterTriangle | kFilterDither;
constexpr uint32_t kDefaultMipFilter = kFilterBox;

// Releases a device object on scope exit unless it was handed on.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
  T* Take() {
    T* r = p;
    p = nullptr;
    return r;
  }
};

// The whole file behind a Windows-style name.
bool ReadFile(const char* path, std::vector<uint8_t>* data);

// A 2D level to write: its size and format, and how to lock it.
struct Target {
  uint32_t width = 0, height = 0;
  Format format = gfx::kFmtUnknown;
  std::function<Result(gfx::LockedRect*, uint32_t)> lock;
  std::function<Result()> unlock;
};

// Pixels to read: a layout in memory.
struct Source {
  Format format = gfx::kFmtUnknown;
  uint32_t width = 0, height = 0;
  const uint8_t* bits = nullptr;
  size_t pitch = 0;
};

Target TextureLevel(gfx::Texture* t, uint32_t level);
Target CubeLevel(gfx::CubeTexture* t, uint32_t face, uint32_t level);
Target SurfaceTarget(gfx::Surface* s);
Source FileSource(const LoadedFile& file, uint32_t face, uint32_t level, uint32_t slice = 0);

bool RectInside(const gfx::Rect& r, uint32_t w, uint32_t h);
inline uint32_t RectWidth(const gfx::Rect& r) { return uint32_t(r.right - r.left); }
inline uint32_t RectHeight(const gfx::Rect& r) { return uint32_t(r.bottom - r.top); }

// A surface locked for reading. A render target that refuses the lock is first copied into a
// system-memory surface, as the device's render-target read-back allows.
struct ReadLock {
  gfx::Surface* surface = nullptr;
  Held<gfx::Surface> copy;
  gfx::LockedRect locked{};
  ~ReadLock() {
    if (surface) surface->UnlockRect();
  }
  const uint8_t* bits() const { return static_cast<const uint8_t*>(locked.bits); }
  size_t pitch() const { return size_t(locked.pitch); }
};

Result LockForReading(gfx::Surface* s, const gfx::SurfaceDesc& desc, ReadLock* out);

// Decoded and colour-keyed pixels of a source rectangle.
Result ReadSource(const Source& src, const gfx::Rect& rect, gfx::Color key, Image* out);
Result WriteTarget(const Target& t, const gfx::Rect& rect, const Image& image, bool dither);
// The heart of every load: `srcRect` of `src` into `dstRect` of `t` (null = whole), scaled with
// `filter`, keyed, converted; a plain byte copy when nothing changes. `kept`, when given,
// receives the float pixels written, for making the next mip level from.
Result LoadRegion(const Target& t, const gfx::Rect* dstRect, const Source& src, const gfx::Rect* srcRect,
                  uint32_t filter, gfx::Color key, Image* kept = nullptr);
// Both filter arguments resolved against their defaults.
Result ResolveFilters(uint32_t filter, uint32_t mipFilter, uint32_t* f, uint32_t* mf);

// Tight copies (FormatRowPitch rows) of a locked 2D layout, and whole levels read back.
std::vector<uint8_t> TightCopy(Format f, const uint8_t* bits, size_t pitch, uint32_t w, uint32_t h);
Result ReadTarget(const Target& t, std::vector<uint8_t>* tight);
Result ReadTargetImage(const Target& t, Image* out);

// Volume levels as stacks of slices.
using Slices = std::vector<Image>;
bool ResampleVolume(const Slices& src, uint32_t w, uint32_t h, uint32_t d, uint32_t filter, Slices* out);
Result WriteVolumeLevel(gfx::VolumeTexture* t, uint32_t level, const gfx::VolumeDesc& desc, const Slices& slices,
                        bool dither);
// Either output may be null.
Result ReadVolumeLevel(gfx::VolumeTexture* t, uint32_t level, gfx::VolumeDesc* desc, Slices* slices,
                       std::vector<uint8_t>* tight);

}  // namespace platform::gfxutil::detail

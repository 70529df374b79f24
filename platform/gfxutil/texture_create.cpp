// The size rules and texture creation with format fallbacks; image information.
#include <algorithm>
#include <atomic>

#include "platform/gfxutil/texture_access.h"
#include "platform/gfxutil/texture_internal.h"
#include "platform/gfxutil/texture_io.h"

namespace platform::gfxutil {
namespace {

using namespace detail;
using gfx::Format;

// Settles which size, level count and format a texture may have on a device, creates it, and reads
// image information from files. Each create function first runs its check function, which refuses
// buffer usages, fetches the device's caps and lets ApplyTextureRequirements adjust the request in
// place. The adjusted values go to the device, and FallbackFormats supplies further formats if it
// refuses. The power-of-two rule held here is shared by the whole process and atomic, so a change
// affects later checks on any thread.
std::atomic<PowerOfTwoRule> g_PowerOfTwoRule{PowerOfTwoRule::kFromCaps};

// Formats tried after the asked one, nearest first.
std::vector<Format> FallbackFormats(Format f) {
  // Float formats are tested first, because one with alpha would otherwise match the next test and
  // lose its float choices.
  if (IsFloatFormat(f)) return {gfx::kFmtA16B16G16R16F, gfx::kFmtA32B32G32R32F, gfx::kFmtA8R8G8B8};
  if (FormatHasAlpha(f)) return {gfx::kFmtA8R8G8B8};
  return {gfx::kFmtX8R8G8B8, gfx::kFmtA8R8G8B8};
}

}  // namespace

// ---- Size rules ----------------------------------------------------------------------------------
void SetPowerOfTwoRule(PowerOfTwoRule rule) { g_PowerOfTwoRule = rule; }
PowerOfTwoRule GetPowerOfTwoRule() { return g_PowerOfTwoRule; }

// Each pointer is both request and answer, and null means the caller has no interest in that
// value. The order of steps matters: defaults, power of two, square, device limits, whole blocks,
// then the level count from the final size.
void ApplyTextureRequirements(const gfx::Caps& caps, gfx::ResourceType type, uint32_t* width,
                              uint32_t* height, uint32_t* depth, uint32_t* levels, Format* format) {
  Format f = format ? *format : gfx::kFmtA8R8G8B8;
  if (f == kFmtFromFile || f == gfx::Format(0xFFFFFFFFu)) f = gfx::kFmtUnknown;
  switch (f) {
    // Palette formats and an unstated format become 32-bit with alpha; 24-bit colour becomes the
    // 32-bit form without alpha.
    case gfx::kFmtUnknown:
    case gfx::kFmtP8:
    case gfx::kFmtA8P8: f = gfx::kFmtA8R8G8B8; break;
    case gfx::kFmtR8G8B8: f = gfx::kFmtX8R8G8B8; break;
    default: break;
  }
  if (format) *format = f;

  // Only kDefault asks for a default size; any other number, kDefaultNonPow2 too, is a size and
  // is cut to the device's largest.
  auto given = [](const uint32_t* v) { return v && *v != kDefault; };
  // A missing side is taken from the other: width 300 with a default height gives 300 x 300, and
  // 256 is used when both are missing. Depth borrows from neither and falls back to 1. A size of 0
  // counts as given and is raised to 1 below.
  uint32_t w = given(width) ? *width : given(height) ? *height : 256;
  uint32_t h = type == gfx::kRtypeCubeTexture ? w : given(height) ? *height : given(width) ? *width : 256;
  uint32_t d = type == gfx::kRtypeVolumeTexture && given(depth) ? *depth : 1;
  w = std::max(w, 1u);
  h = std::max(h, 1u);
  d = std::max(d, 1u);

  // From here 0 stands for the full mip chain, whether the caller passed 0, kDefault or no
  // pointer.
  uint32_t wantLevels = levels && *levels != kDefault ? *levels : 0;
  bool pow2 = false;
  switch (g_PowerOfTwoRule.load()) {
    case PowerOfTwoRule::kAlways: pow2 = true; break;
    case PowerOfTwoRule::kNever: pow2 = false; break;
    // With the conditional cap a 2D texture may keep an odd size only if it has a single level: a
    // width of 300 stays 300 for 1 level and becomes 512 for a full chain.
    case PowerOfTwoRule::kFromCaps:
      if (type == gfx::kRtypeCubeTexture) pow2 = (caps.textureCaps & kPtextureCapsCubeMapPow2) != 0;
      else if (type == gfx::kRtypeVolumeTexture) pow2 = (caps.textureCaps & kPtextureCapsVolumeMapPow2) != 0;
      else
        pow2 = (caps.textureCaps & kPtextureCapsPow2) &&
               !((caps.textureCaps & kPtextureCapsNonPow2Conditional) && wantLevels == 1);
      break;
  }
  if (pow2) {
    w = NextPowerOfTwo(w);
    h = NextPowerOfTwo(h);
    d = NextPowerOfTwo(d);
  }
  // The shorter side grows to the longer one; the limits below then cut both.
  if (type != gfx::kRtypeVolumeTexture && (caps.textureCaps & kPtextureCapsSquareOnly)) w = h = std::max(w, h);
  uint32_t maxW = type == gfx::kRtypeVolumeTexture ? caps.maxVolumeExtent : caps.maxTextureWidth;
  uint32_t maxH = type == gfx::kRtypeVolumeTexture ? caps.maxVolumeExtent : caps.maxTextureHeight;
  // A limit of 0 in the caps is taken as no limit. Cutting comes after rounding up: a width of
  // 5000 becomes 8192 and then 4096 on a device whose largest is 4096.
  if (maxW) w = std::min(w, maxW);
  if (maxH) h = std::min(h, maxH);
  if (type == gfx::kRtypeVolumeTexture && caps.maxVolumeExtent) d = std::min(d, caps.maxVolumeExtent);
  if (IsBlockFormat(f)) {
    // DXT stores blocks of 4 x 4 pixels, so sides are rounded up to a multiple of 4: 30 gives 33 &
    // ~3 = 32.
    w = (w + 3) & ~3u;
    h = (h + 3) & ~3u;
  }
  // The width and height limits may differ, so the faces are made square again after the cuts.
  if (type == gfx::kRtypeCubeTexture) h = w;

  uint32_t full = FullMipCount(w, h, d);
  // Levels beyond the full chain are cut: a request for 20 at 256 x 256 gives 9.
  uint32_t l = wantLevels == 0 ? full : std::min(wantLevels, full);
  if (width) *width = w;
  if (height) *height = h;
  if (depth) *depth = d;
  if (levels) *levels = l;
}

// Whether the device makes render targets of `format` for this kind of texture.
static bool RenderTargetOffered(gfx::Device* device, gfx::ResourceType type, Format format) {
  gfx::Direct3D* d3d = nullptr;
  if (gfx::Failed(device->GetDirect3D(&d3d)) || !d3d) return true;  // nothing to ask: keep the format
  gfx::DisplayMode mode{};
  // CheckDeviceFormat judges a format against the adapter's display format, so the current mode is
  // fetched first.
  device->GetDisplayMode(0, &mode);
  const bool offered = gfx::Succeeded(
      d3d->CheckDeviceFormat(0, gfx::kDevTypeHal, mode.format, gfx::kUsageRenderTarget, type, format));
  // GetDirect3D hands out a reference of its own, which has to be given back here.
  d3d->Release();
  return offered;
}

static Result CheckRequirements(gfx::Device* device, gfx::ResourceType type, uint32_t usage, uint32_t* w,
                                uint32_t* h, uint32_t* d, uint32_t* levels, Format* format) {
  if (!device) return gfx::kInvalidCall;
  gfx::Caps caps{};
  Result r = device->GetDeviceCaps(&caps);
  if (gfx::Failed(r)) return r;
  // This must run before the luminance test below, which looks at the settled format and not at
  // the one asked for.
  ApplyTextureRequirements(caps, type, w, h, d, levels, format);
  // Luminance render targets a device cannot draw into become the nearest it can.
  if (format && (usage & gfx::kUsageRenderTarget) && (*format == gfx::kFmtL8 || *format == gfx::kFmtL16) &&
      !RenderTargetOffered(device, type, *format))
    *format = *format == gfx::kFmtL8 ? gfx::kFmtX8R8G8B8 : gfx::kFmtA16B16G16R16;
  return gfx::kOk;
}

// Usages that belong to buffers, never to textures: WRITEONLY, DONOTCLIP, POINTS, RTPATCHES and
// NPATCHES.
constexpr uint32_t kBufferOnlyUsages = 0x8 | 0x20 | 0x40 | 0x80 | 0x100;

// The size rules under a usage: buffer usages are refused, and a texture whose mipmaps the device
// makes has one level the program sees, asked for as 0.
template <class SizeRules>
static Result CheckUnderUsage(uint32_t usage, uint32_t* levels, SizeRules&& sizeRules) {
  // The refusal comes before the size rules, so the caller's values are unchanged when it happens.
  if (usage & kBufferOnlyUsages) return gfx::kInvalidCall;
  const Result sized = sizeRules();
  // The size rules have just written a real count, such as 9 for 256 x 256, so the 0 can only be
  // stored after them.
  if (gfx::Succeeded(sized) && levels && (usage & gfx::kUsageAutoGenMipmap)) *levels = 0;
  return sized;
}

Result CheckTextureRequirements(gfx::Device* device, uint32_t* width, uint32_t* height, uint32_t* levels,
                                uint32_t usage, Format* format, gfx::Pool) {
  return CheckUnderUsage(usage, levels, [&] {
    return CheckRequirements(device, gfx::kRtypeTexture, usage, width, height, nullptr, levels, format);
  });
}

Result CheckCubeTextureRequirements(gfx::Device* device, uint32_t* size, uint32_t* levels, uint32_t usage,
                                    Format* format, gfx::Pool) {
  return CheckUnderUsage(usage, levels, [&] {
    // The edge length travels as the width; with null for height and depth, the rules derive the
    // square from it alone.
    return CheckRequirements(device, gfx::kRtypeCubeTexture, usage, size, nullptr, nullptr, levels, format);
  });
}

Result CheckVolumeTextureRequirements(gfx::Device* device, uint32_t* width, uint32_t* height,
                                      uint32_t* depth, uint32_t* levels, uint32_t usage, Format* format,
                                      gfx::Pool) {
  return CheckUnderUsage(usage, levels, [&] {
    return CheckRequirements(device, gfx::kRtypeVolumeTexture, usage, width, height, depth, levels, format);
  });
}

// ---- Creating --------------------------------------------------------------------------------------
Result CreateTexture(gfx::Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                     Format format, gfx::Pool pool, gfx::Texture** texture) {
  if (!texture) return gfx::kInvalidCall;
  *texture = nullptr;
  // The parameters are passed by address, so the sizes, levels and format used below are the
  // adjusted ones. The output pointer is already null if the check fails.
  Result r = CheckTextureRequirements(device, &width, &height, &levels, usage, &format, pool);
  if (gfx::Failed(r)) return r;
  r = device->CreateTexture(width, height, levels, usage, format, pool, texture);
  for (Format f : FallbackFormats(format)) {
    // A fallback equal to the format already tried ends the loop: a refused A8R8G8B8 has only
    // itself as fallback, so the device's first error is returned.
    if (gfx::Succeeded(r) || f == format) break;
    r = device->CreateTexture(width, height, levels, usage, f, pool, texture);
  }
  return r;
}

Result CreateCubeTexture(gfx::Device* device, uint32_t size, uint32_t levels, uint32_t usage, Format format,
                         gfx::Pool pool, gfx::CubeTexture** texture) {
  if (!texture) return gfx::kInvalidCall;
  *texture = nullptr;
  Result r = CheckCubeTextureRequirements(device, &size, &levels, usage, &format, pool);
  if (gfx::Failed(r)) return r;
  r = device->CreateCubeTexture(size, levels, usage, format, pool, texture);
  for (Format f : FallbackFormats(format)) {
    if (gfx::Succeeded(r) || f == format) break;
    r = device->CreateCubeTexture(size, levels, usage, f, pool, texture);
  }
  // This is the result of the last attempt, so after failed fallbacks the caller sees the error of
  // the final one.
  return r;
}

Result CreateVolumeTexture(gfx::Device* device, uint32_t width, uint32_t height, uint32_t depth,
                           uint32_t levels, uint32_t usage, Format format, gfx::Pool pool,
                           gfx::VolumeTexture** texture) {
  if (!texture) return gfx::kInvalidCall;
  *texture = nullptr;
  Result r = CheckVolumeTextureRequirements(device, &width, &height, &depth, &levels, usage, &format, pool);
  if (gfx::Failed(r)) return r;
  r = device->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture);
  for (Format f : FallbackFormats(format)) {
    if (gfx::Succeeded(r) || f == format) break;
    // Only the format changes between attempts; the size and level count stay as settled for the
    // first format.
    r = device->CreateVolumeTexture(width, height, depth, levels, usage, f, pool, texture);
  }
  return r;
}

// ---- Image information -------------------------------------------------------------------------
Result GetImageInfoFromFile(const char* path, ImageInfo* info) {
  std::vector<uint8_t> data;
  // A null or empty path and an unreadable file all give kInvalidCall. The whole file is loaded
  // even though only its header is then examined.
  if (!ReadFile(path, &data)) return gfx::kInvalidCall;
  return GetImageInfoFromFileInMemory(data.data(), data.size(), info);
}

Result GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* info) {
  if (!data || !info) return gfx::kInvalidCall;
  return ReadImageInfo(static_cast<const uint8_t*>(data), size, info);
}

}  // namespace platform::gfxutil

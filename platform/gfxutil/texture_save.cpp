// Saving surfaces and textures, remaking mip levels, filling textures from a callback.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "platform/gfxutil/texture_access.h"
#include "platform/gfxutil/texture_internal.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/files.h"

namespace platform::gfxutil {
namespace {

using namespace detail;
using gfx::Format;

// Moves pixels between textures and float images in three ways: saving a surface or texture as
// file bytes, rebuilding mip levels from a chosen level, and filling levels from a callback. The
// save-to-path functions build the file in memory through their in-memory counterparts, then write
// it in one go. A DDS save of a texture keeps its stored levels, while other formats get a single
// picture. Mip rebuilding reads the source level once and filters each smaller level from the
// image made just before it, not from texels read back, so rounding to the texture's format does
// not build up down the chain.
Result FilterChain(const std::function<Target(uint32_t)>& levelTarget, uint32_t sourceLevel,
                   uint32_t count, uint32_t filter) {
  Image chain;
  Result r = ReadTargetImage(levelTarget(sourceLevel), &chain);
  for (uint32_t level = sourceLevel + 1; level < count && gfx::Succeeded(r); ++level) {
    Target t = levelTarget(level);
    Image next;
    if (!Resample(chain, t.width, t.height, filter, &next)) return gfx::kOutOfMemory;
    r = WriteTarget(t, {0, 0, int32_t(t.width), int32_t(t.height)}, next, (filter & kFilterDither) != 0);
    chain = std::move(next);
  }
  return r;
}

}  // namespace

// ---- Saving ----------------------------------------------------------------------------------------
Result SaveSurfaceToFileInMemory(std::vector<uint8_t>* out, ImageFileFormat format, gfx::Surface* surface,
                                 const gfx::Rect* sourceRect) {
  if (!out || !surface) return gfx::kInvalidCall;
  Target t = SurfaceTarget(surface);
  if (!CanConvertFormat(t.format)) return gfx::kInvalidCall;
  gfx::Rect s = sourceRect ? *sourceRect : gfx::Rect{0, 0, int32_t(t.width), int32_t(t.height)};
  // The rectangle is checked before its width and height are used for buffer sizes and copy loops,
  // so it must lie inside the surface.
  if (!RectInside(s, t.width, t.height)) return gfx::kInvalidCall;
  const uint32_t w = RectWidth(s), h = RectHeight(s);
  Image image;
  std::vector<uint8_t> tight;
  bool ok = true;
  {
    gfx::SurfaceDesc desc{};
    surface->GetDesc(&desc);
    // The lock object lives only in this block, so encoding and building the file happen after it
    // has been destroyed.
    ReadLock lock;
    Result r = LockForReading(surface, desc, &lock);
    if (gfx::Failed(r)) return r;
    try {
      // A DDS file can hold the surface's own format, so an aligned rectangle is copied as stored
      // bytes with no decode and no loss. Everything else goes through a decoded image. Exactly
      // one of tight and image is filled here.
      if (format == kIffDds && IsBlockAligned(t.format, s, t.width, t.height)) {
        tight.resize(size_t(FormatSurfaceBytes(t.format, w, h)));
        CopyRegionRaw(t.format, lock.bits(), lock.pitch(), s, tight.data(), FormatRowPitch(t.format, w), 0, 0);
      } else {
        ok = DecodeRegion(t.format, lock.bits(), lock.pitch(), t.width, t.height, s, &image);
      }
    } catch (const std::bad_alloc&) {
      // A failed decode and a failed allocation both end up as kOutOfMemory below.
      ok = false;
    }
  }
  if (!ok) return gfx::kOutOfMemory;
  if (format == kIffDds) {
    // An empty tight means the raw copy was not taken. For example, a DXT rectangle starting at x
    // = 2 cuts through 4x4 blocks, so its pixels were decoded and now have to be regrouped into
    // new blocks.
    if (tight.empty()) {
      // A DXT rectangle off the block grid is encoded afresh.
      tight.resize(size_t(FormatSurfaceBytes(t.format, w, h)));
      if (!EncodeRegion(image, t.format, tight.data(), FormatRowPitch(t.format, w), w, h,
                        {0, 0, int32_t(w), int32_t(h)}, false))
        return gfx::kInvalidCall;
    }
    DdsContent content;
    content.format = t.format;
    content.width = w;
    content.height = h;
    content.surfaces.push_back(std::move(tight));
    return WriteDds(content, out);
  }
  return WriteImageFile(format, image, FormatHasAlpha(t.format), out);
}

// The path is touched only once the whole file exists in memory, so a surface that cannot be read
// or encoded leaves a file already there as it was. A failed write returns kFail.
Result SaveSurfaceToFile(const char* path, ImageFileFormat format, gfx::Surface* surface,
                         const gfx::Rect* sourceRect) {
  if (!path || !*path) return gfx::kInvalidCall;
  std::vector<uint8_t> file;
  Result r = SaveSurfaceToFileInMemory(&file, format, surface, sourceRect);
  if (gfx::Failed(r)) return r;
  return win::WriteWholeFile(path, file.data(), file.size()) ? gfx::kOk : gfx::kFail;
}

Result SaveTextureToFileInMemory(std::vector<uint8_t>* out, ImageFileFormat format, gfx::BaseTexture* texture) {
  if (!out || !texture) return gfx::kInvalidCall;
  const gfx::ResourceType type = texture->GetType();
  const uint32_t levels = texture->GetLevelCount();
  try {
    if (type == gfx::kRtypeTexture || type == gfx::kRtypeCubeTexture) {
      auto* tex = type == gfx::kRtypeTexture ? static_cast<gfx::Texture*>(texture) : nullptr;
      auto* cube = type == gfx::kRtypeCubeTexture ? static_cast<gfx::CubeTexture*>(texture) : nullptr;
      // Gives both texture kinds one way to reach a level; face is ignored for a plain texture.
      auto level = [&](uint32_t face, uint32_t l) { return tex ? TextureLevel(tex, l) : CubeLevel(cube, face, l); };
      // Formats other than DDS store just level 0, and for a cube just its positive X face. The
      // surface fetched for this is released whether or not the save succeeds.
      if (format != kIffDds) {
        gfx::Surface* surface = nullptr;
        Result r = tex ? tex->GetSurfaceLevel(0, &surface) : cube->GetCubeMapSurface(gfx::kCubeFacePositiveX, 0, &surface);
        if (gfx::Failed(r)) return r;
        r = SaveSurfaceToFileInMemory(out, format, surface, nullptr);
        surface->Release();
        return r;
      }
      Target top = level(0, 0);
      if (!CanConvertFormat(top.format)) return gfx::kInvalidCall;
      DdsContent content;
      content.format = top.format;
      content.type = type;
      content.width = top.width;
      content.height = top.height;
      content.levels = levels;
      // Surfaces are appended face by face, each from its largest level down. With 3 levels a cube
      // gives 18 surfaces, and face 1 level 0 sits at index 3.
      for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face) {
        for (uint32_t l = 0; l < levels; ++l) {
          content.surfaces.emplace_back();
          Result r = ReadTarget(level(face, l), &content.surfaces.back());
          if (gfx::Failed(r)) return r;
        }
      }
      return WriteDds(content, out);
    }
    if (type == gfx::kRtypeVolumeTexture) {
      auto* vol = static_cast<gfx::VolumeTexture*>(texture);
      DdsContent content;
      content.type = type;
      content.levels = levels;
      for (uint32_t l = 0; l < levels; ++l) {
        gfx::VolumeDesc desc{};
        Slices slices;
        content.surfaces.emplace_back();
        // Only one output is requested per call: decoded slices for an image file, stored bytes
        // for DDS.
        Result r = ReadVolumeLevel(vol, l, &desc, format == kIffDds ? nullptr : &slices,
                                   format == kIffDds ? &content.surfaces.back() : nullptr);
        if (gfx::Failed(r)) return r;
        // This returns during the first pass, so an image file holds the first slice of level 0
        // and deeper levels are not read.
        if (format != kIffDds) return WriteImageFile(format, slices[0], FormatHasAlpha(desc.format), out);
        // desc is overwritten for every level, so the file's dimensions have to be taken while it
        // still describes level 0.
        if (l == 0) {
          content.format = desc.format;
          content.width = desc.width;
          content.height = desc.height;
          content.depth = desc.depth;
        }
      }
      return WriteDds(content, out);
    }
  } catch (const std::bad_alloc&) {
    return gfx::kOutOfMemory;
  }
  return gfx::kInvalidCall;
}

Result SaveTextureToFile(const char* path, ImageFileFormat format, gfx::BaseTexture* texture) {
  if (!path || !*path) return gfx::kInvalidCall;
  std::vector<uint8_t> file;
  Result r = SaveTextureToFileInMemory(&file, format, texture);
  if (gfx::Failed(r)) return r;
  return win::WriteWholeFile(path, file.data(), file.size()) ? gfx::kOk : gfx::kFail;
}

// ---- Levels and filling ------------------------------------------------------------------------
Result FilterTexture(gfx::BaseTexture* texture, uint32_t sourceLevel, uint32_t filter) {
  if (!texture) return gfx::kInvalidCall;
  uint32_t f;
  if (!ResolveFilter(filter, kDefaultMipFilter, &f)) return gfx::kInvalidCall;
  const uint32_t levels = texture->GetLevelCount();
  // kDefault has to become 0 before the range check, which compares against the real level count.
  if (sourceLevel == kDefault) sourceLevel = 0;
  if (sourceLevel >= levels) return gfx::kInvalidCall;
  try {
    switch (texture->GetType()) {
      case gfx::kRtypeTexture: {
        auto* t = static_cast<gfx::Texture*>(texture);
        return FilterChain([t](uint32_t l) { return TextureLevel(t, l); }, sourceLevel, levels, f);
      }
      case gfx::kRtypeCubeTexture: {
        auto* t = static_cast<gfx::CubeTexture*>(texture);
        for (uint32_t face = 0; face < 6; ++face) {
          // Each face is filtered as a separate image, with no texels taken from its neighbours.
          // If one face fails, those before it keep their new levels.
          Result r = FilterChain([t, face](uint32_t l) { return CubeLevel(t, face, l); }, sourceLevel, levels, f);
          if (gfx::Failed(r)) return r;
        }
        return gfx::kOk;
      }
      case gfx::kRtypeVolumeTexture: {
        auto* t = static_cast<gfx::VolumeTexture*>(texture);
        gfx::VolumeDesc desc{};
        Slices chain;
        Result r = ReadVolumeLevel(t, sourceLevel, &desc, &chain, nullptr);
        // The volume form of the same chain: desc is refilled with each level's size before
        // resampling. When sourceLevel is the last level the loop does not run and the result is
        // that of the read.
        for (uint32_t l = sourceLevel + 1; l < levels && gfx::Succeeded(r); ++l) {
          r = t->GetLevelDesc(l, &desc);
          Slices next;
          if (gfx::Succeeded(r) && !ResampleVolume(chain, desc.width, desc.height, desc.depth, f, &next))
            r = gfx::kOutOfMemory;
          if (gfx::Succeeded(r)) r = WriteVolumeLevel(t, l, desc, next, (f & kFilterDither) != 0);
          chain = std::move(next);
        }
        return r;
      }
      default: return gfx::kInvalidCall;
    }
  } catch (const std::bad_alloc&) {
    return gfx::kOutOfMemory;
  }
}

Result FillTexture(gfx::Texture* texture, FillTextureCallback callback, void* data) {
  if (!texture || !callback) return gfx::kInvalidCall;
  // Every level is computed by the callback at its own resolution rather than filtered down from
  // level 0. A failure partway leaves the earlier levels already written.
  for (uint32_t level = 0, count = texture->GetLevelCount(); level < count; ++level) {
    Target t = TextureLevel(texture, level);
    if (!CanConvertFormat(t.format)) return gfx::kInvalidCall;
    Image image;
    if (!image.Allocate(t.width, t.height)) return gfx::kOutOfMemory;
    const gfx::Vector2 texel = {1.0f / float(t.width), 1.0f / float(t.height)};
    for (uint32_t y = 0; y < t.height; ++y) {
      for (uint32_t x = 0; x < t.width; ++x) {
        // Coordinates point at texel centres: with a width of 4, x = 0 gives 0.125 and x = 3 gives
        // 0.875, so 0 and 1 are never passed.
        gfx::Vector2 coord = {(float(x) + 0.5f) * texel.x, (float(y) + 0.5f) * texel.y};
        // Reset for each texel, so a callback that leaves its output alone yields zeros instead of
        // the previous texel's colour.
        gfx::Vector4 c = {0, 0, 0, 0};
        callback(&c, &coord, &texel, data);
        float* p = image.Pixel(x, y);
        p[0] = c.x;
        p[1] = c.y;
        p[2] = c.z;
        p[3] = c.w;
      }
    }
    Result r = WriteTarget(t, {0, 0, int32_t(t.width), int32_t(t.height)}, image, false);
    if (gfx::Failed(r)) return r;
  }
  return gfx::kOk;
}

}  // namespace platform::gfxutil

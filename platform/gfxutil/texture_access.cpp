// Lock-and-write targets over texture levels and surfaces, the shared load step, volume slices
// and read-back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "platform/gfx/formats.h"
#include "platform/gfxutil/texture_access.h"
#include "platform/gfxutil/texture_internal.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/files.h"

namespace platform::gfxutil::detail {

// Moves pixels between memory layouts and texture levels, cube faces, surfaces and volumes. The
// builders wrap a 2D destination as a Target holding its size, format and a lock and unlock pair,
// so one load path serves every kind. LoadRegion checks its arguments, then takes one of three
// ways: a raw byte copy, a row-by-row conversion in StreamRegion, or whole float images through
// ReadSource, Resample and WriteTarget. Volumes bypass Target and work on stacks of slices under a
// box lock. A function that locks also unlocks before it returns, except LockForReading, whose
// lock lives as long as the ReadLock it fills.
bool ReadFile(const char* path, std::vector<uint8_t>* data) {
  return path && *path && win::ReadWholeFile(path, *data);
}

// ---- 2D destinations and sources ---------------------------------------------------------------
Target TextureLevel(gfx::Texture* t, uint32_t level) {
  // When the level cannot be described, the target keeps size 0 x 0 and RectInside then turns down
  // every rectangle, so LoadRegion fails before it locks. The closures hold the plain pointer and
  // add no reference, so the texture must outlive the target.
  Target target;
  gfx::SurfaceDesc desc{};
  if (gfx::Succeeded(t->GetLevelDesc(level, &desc))) {
    target.width = desc.width;
    target.height = desc.height;
    target.format = desc.format;
  }
  // The null rectangle locks the whole level, which makes locked.bits the level's origin; the
  // encoders and decoders add the rectangle's offset themselves.
  target.lock = [t, level](gfx::LockedRect* r, uint32_t flags) { return t->LockRect(level, r, nullptr, flags); };
  target.unlock = [t, level] { return t->UnlockRect(level); };
  return target;
}

// Follows the same rules as TextureLevel, with the face captured beside the level so that lock and
// unlock name the same one.
Target CubeLevel(gfx::CubeTexture* t, uint32_t face, uint32_t level) {
  Target target;
  gfx::SurfaceDesc desc{};
  if (gfx::Succeeded(t->GetLevelDesc(level, &desc))) {
    target.width = desc.width;
    target.height = desc.height;
    target.format = desc.format;
  }
  auto f = gfx::CubeFace(face);
  target.lock = [t, f, level](gfx::LockedRect* r, uint32_t flags) { return t->LockRect(f, level, r, nullptr, flags); };
  target.unlock = [t, f, level] { return t->UnlockRect(f, level); };
  return target;
}

Target SurfaceTarget(gfx::Surface* s) {
  Target target;
  gfx::SurfaceDesc desc{};
  if (gfx::Succeeded(s->GetDesc(&desc))) {
    target.width = desc.width;
    target.height = desc.height;
    target.format = desc.format;
  }
  target.lock = [s](gfx::LockedRect* r, uint32_t flags) { return s->LockRect(r, nullptr, flags); };
  target.unlock = [s] { return s->UnlockRect(); };
  return target;
}

// The result points into the file's pixels, so `file`, and the bytes its raw levels point into,
// must outlive it. Slices are reached by stepping: with a slicePitch of 4096, slice 2 starts 8192
// bytes in. Face, level and slice must be in range.
Source FileSource(const LoadedFile& file, uint32_t face, uint32_t level, uint32_t slice) {
  const RawLevel& raw = file.Level(face, level);
  return {file.format, raw.width, raw.height, raw.bits + raw.slicePitch * slice, raw.rowPitch};
}

// Right and bottom are exclusive, and an empty or inverted rectangle fails: in a 4 x 4 surface
// {0,0,4,4} passes and {4,0,4,4} does not. The signed tests come first, so right and bottom are
// known to be positive when they are cast to unsigned.
bool RectInside(const gfx::Rect& r, uint32_t w, uint32_t h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= w &&
         uint32_t(r.bottom) <= h;
}

// `out->surface` is set only once a lock has succeeded, because ~ReadLock unlocks whatever it
// names. In the fallback it names the copy; the destructor body unlocks that before the `copy`
// member releases it.
Result LockForReading(gfx::Surface* s, const gfx::SurfaceDesc& desc, ReadLock* out) {
  if (gfx::Succeeded(s->LockRect(&out->locked, nullptr, gfx::kLockReadOnly))) {
    out->surface = s;
    return gfx::kOk;
  }
  Held<gfx::Device> device;
  Result r = s->GetDevice(&device.p);
  if (gfx::Failed(r)) return r;
  // GetRenderTargetData needs a system-memory surface of the source's own size and format, so
  // `desc` must be the description of `s`.
  r = device.p->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::kPoolSystemMem, &out->copy.p);
  if (gfx::Succeeded(r)) r = device.p->GetRenderTargetData(s, out->copy.p);
  if (gfx::Succeeded(r)) r = out->copy.p->LockRect(&out->locked, nullptr, gfx::kLockReadOnly);
  if (gfx::Succeeded(r)) out->surface = out->copy.p;
  return r;
}

// Decoded and colour-keyed source pixels of a rectangle.
Result ReadSource(const Source& src, const gfx::Rect& rect, gfx::Color key, Image* out) {
  // DecodeRegion gives one failure for two causes; asking again whether the format is convertible
  // tells an unsupported format from exhausted memory.
  if (!DecodeRegion(src.format, src.bits, src.pitch, src.width, src.height, rect, out)) {
    return CanConvertFormat(src.format) ? gfx::kOutOfMemory : gfx::kInvalidCall;
  }
  ApplyColorKey(out, key);
  return gfx::kOk;
}

Result WriteTarget(const Target& t, const gfx::Rect& rect, const Image& image, bool dither) {
  gfx::LockedRect locked{};
  // The lock does not ask for the old contents to be discarded: pixels outside `rect` must
  // survive, and EncodeRegion merges partial DXT blocks with those already there.
  Result r = t.lock(&locked, 0);
  if (gfx::Failed(r)) return r;
  bool ok = EncodeRegion(image, t.format, static_cast<uint8_t*>(locked.bits), size_t(locked.pitch),
                         t.width, t.height, rect, dither);
  t.unlock();
  return ok ? gfx::kOk : gfx::kInvalidCall;
}

namespace {
// Rectangle `s` of the source into `d` of the target a row at a time: each source row decoded
// and keyed as it is needed, each scaled row encoded at once, so a large picture costs a few
// rows of floats rather than two whole float copies (16 bytes a pixel each).
Result StreamRegion(const Target& t, const gfx::Rect& d, const Source& src, const gfx::Rect& s, uint32_t filter,
                    gfx::Color key) {
  const uint32_t sw = uint32_t(RectWidth(s)), sh = uint32_t(RectHeight(s));
  const uint32_t dw = uint32_t(RectWidth(d)), dh = uint32_t(RectHeight(d));
  // Both sizes are checked before the lock, so a picture beyond the limits leaves the target
  // untouched.
  if (!Image::Fits(sw, sh) || !Image::Fits(dw, dh)) return gfx::kOutOfMemory;
  gfx::LockedRect locked{};
  Result r = t.lock(&locked, 0);
  if (gfx::Failed(r)) return r;
  Image in, out;
  bool decoded = out.Allocate(dw, 1), encoded = true;
  // A source row callback has no way to report failure, so after a failed decode it hands out this
  // zeroed row, and `put` then refuses and ends the resampling.
  const std::vector<float> blank(size_t(sw) * 4, 0.0f);
  auto sourceRow = [&](uint32_t y) -> const float* {
    const gfx::Rect row{s.left, s.top + int32_t(y), s.right, s.top + int32_t(y) + 1};
    // `decoded` latches: after one failure, or if the output row could not be allocated, no
    // further row is decoded.
    if (!decoded || !DecodeRegion(src.format, src.bits, src.pitch, src.width, src.height, row, &in)) {
      decoded = false;
      return blank.data();
    }
    ApplyColorKey(&in, key);
    return in.rgba.data();
  };
  auto put = [&](uint32_t y, const float* pixels) {
    // This test also guards the copy below, since `out` has no pixels when its allocation failed.
    if (!decoded) return false;
    std::memcpy(out.rgba.data(), pixels, size_t(dw) * 4 * sizeof(float));
    const gfx::Rect row{d.left, d.top + int32_t(y), d.right, d.top + int32_t(y) + 1};
    encoded = EncodeRegion(out, t.format, static_cast<uint8_t*>(locked.bits), size_t(locked.pitch), t.width,
                           t.height, row, (filter & kFilterDither) != 0);
    return encoded;
  };
  const bool scaled = ResampleRows(sw, sh, dw, dh, filter, sourceRow, put);
  t.unlock();
  if (scaled) return gfx::kOk;
  // `encoded` turns false only when EncodeRegion refuses, which gives kInvalidCall. Other failures
  // count as lack of memory, because LoadRegion has already checked both formats. Rows written
  // before the failure stay in the target.
  return encoded ? gfx::kOutOfMemory : gfx::kInvalidCall;
}
}  // namespace

Result LoadRegion(const Target& t, const gfx::Rect* dstRect, const Source& src,
                  const gfx::Rect* srcRect, uint32_t filter, gfx::Color key, Image* kept) {
  if (!CanConvertFormat(t.format) || !CanConvertFormat(src.format)) return gfx::kInvalidCall;
  gfx::Rect d = dstRect ? *dstRect : gfx::Rect{0, 0, int32_t(t.width), int32_t(t.height)};
  gfx::Rect s = srcRect ? *srcRect : gfx::Rect{0, 0, int32_t(src.width), int32_t(src.height)};
  // Rectangles are never clipped: one that reaches past its surface fails the whole call.
  if (!RectInside(d, t.width, t.height) || !RectInside(s, src.width, src.height)) return gfx::kInvalidCall;
  uint32_t f;
  // The filter is resolved before a path is chosen, so an unknown kind fails even where a byte
  // copy would not have used it.
  if (!ResolveFilter(filter, kDefaultFilter, &f)) return gfx::kInvalidCall;
  const bool sameSize = RectWidth(d) == RectWidth(s) && RectHeight(d) == RectHeight(s);
  // DXT blocks copy whole: both rectangles start on the block grid, and a partial last block
  // only where the destination ends at its surface's edge.
  const bool blocksLineUp =
      !IsBlockFormat(t.format) ||
      (s.left % 4 == 0 && s.top % 4 == 0 && d.left % 4 == 0 && d.top % 4 == 0 &&
       (RectWidth(d) % 4 == 0 || uint32_t(d.right) == t.width) &&
       (RectHeight(d) % 4 == 0 || uint32_t(d.bottom) == t.height));
  // Opaque 32-bit pixels into their alpha form (how every opaque picture file loads): the bytes
  // with alpha set, exactly what the float path gives, without a float copy of the picture.
  const bool opaqueToAlpha = src.format == gfx::kFmtX8R8G8B8 && t.format == gfx::kFmtA8R8G8B8 && !kept;
  // A colour key changes pixels, so it rules out the byte copy. `kept` rules out only the
  // opaque-to-alpha case; equal formats may still be copied and the float pixels made afterwards.
  if (sameSize && key == 0 && (opaqueToAlpha || (src.format == t.format && blocksLineUp))) {
    // Otherwise nothing changes: copy the bytes (whole blocks for DXT). The unused byte of the
    // X8 formats is written opaque, as the float path writes it.
    gfx::LockedRect locked{};
    Result r = t.lock(&locked, 0);
    if (gfx::Failed(r)) return r;
    uint8_t* bits = static_cast<uint8_t*>(locked.bits);
    // Passing the target's format is right for the opaque-to-alpha case too, as both layouts use
    // four bytes a pixel in the same channel order.
    CopyRegionRaw(t.format, src.bits, src.pitch, s, bits, size_t(locked.pitch), uint32_t(d.left), uint32_t(d.top));
    if (opaqueToAlpha || gfx::KeepsUnusedByte(t.format)) {
      for (int32_t y = d.top; y < d.bottom; ++y) {
        // The fourth byte of each little-endian pixel is alpha or the unused one. With d.left = 2
        // and x = 1 the byte set is 8 + 4 + 3 = 15 of the row, and pixels outside the rectangle
        // are left alone.
        uint8_t* row = bits + size_t(y) * size_t(locked.pitch) + size_t(d.left) * 4;
        for (uint32_t x = 0; x < RectWidth(d); ++x) row[size_t(x) * 4 + 3] = 0xFF;
      }
    }
    t.unlock();
    // The key is 0 on this path, so decoding the source again gives the pixels just copied. A
    // failure here is returned although the target is already written.
    if (kept) return ReadSource(src, s, 0, kept);
    return gfx::kOk;
  }
  // Streaming works one row at a time, while a DXT block covers four rows and `kept` needs the
  // whole picture, so those cases go on to the float images below.
  if (!kept && !IsBlockFormat(src.format) && !IsBlockFormat(t.format)) return StreamRegion(t, d, src, s, f, key);
  Image pixels, scaled;
  Result r = ReadSource(src, s, key, &pixels);
  if (gfx::Failed(r)) return r;
  // Pixels read at the destination's size are written as read: no second copy of a picture.
  if (sameSize) scaled = std::move(pixels);
  else if (!Resample(pixels, RectWidth(d), RectHeight(d), f, &scaled)) return gfx::kOutOfMemory;
  r = WriteTarget(t, d, scaled, (f & kFilterDither) != 0);
  // `kept` is filled only after a successful write; on failure of this path it is left as the
  // caller had it.
  if (gfx::Succeeded(r) && kept) *kept = std::move(scaled);
  return r;
}

// ---- Volumes -----------------------------------------------------------------------------------
// Depth resampling between slice stacks: linear between the two nearest source slices (an
// exact halving averages pairs).
bool ResampleVolume(const Slices& src, uint32_t w, uint32_t h, uint32_t d, uint32_t filter, Slices* out) {
  if (src.empty() || d == 0) return false;
  // Width and height are scaled first, slice by slice, so the depth step below mixes images of
  // equal size.
  Slices flat(src.size());
  for (size_t i = 0; i < src.size(); ++i)
    if (!Resample(src[i], w, h, filter, &flat[i])) return false;
  if (d == flat.size()) {
    *out = std::move(flat);
    return true;
  }
  Slices result(d);
  const uint32_t kind = filter & 0xFF;
  for (uint32_t k = 0; k < d; ++k) {
    if (!result[k].Allocate(w, h)) return false;
    // Maps the centre of output slice k to a position among the source slices. From 4 slices to 2,
    // k = 0 gives 0.5 * 4 / 2 - 0.5 = 0.5, the mean of slices 0 and 1, and k = 1 gives 2.5, the
    // mean of 2 and 3.
    float pos = (float(k) + 0.5f) * float(flat.size()) / float(d) - 0.5f;
    if (kind == kFilterNone) {  // no scaling: slices past the source stay transparent black
      if (k < flat.size()) result[k].rgba = flat[k].rgba;
      continue;
    }
    if (kind == kFilterPoint) {
      // Adding 0.5 back and truncating picks the slice that contains the centre: from 4 to 2, k =
      // 0 takes slice 1 and k = 1 takes slice 3.
      result[k].rgba = flat[std::min(flat.size() - 1, size_t(std::max(0.0f, pos + 0.5f)))].rgba;
      continue;
    }
    float fl = std::floor(pos);
    float t = pos - fl;
    // Clamping both neighbours repeats the end slices. From 2 slices to 4, k = 0 lies at -0.25, so
    // a and b are both 0 and the result is slice 0 unchanged.
    size_t a = size_t(std::clamp(fl, 0.0f, float(flat.size() - 1)));
    size_t b = size_t(std::clamp(fl + 1.0f, 0.0f, float(flat.size() - 1)));
    for (size_t i = 0; i < result[k].rgba.size(); ++i)
      result[k].rgba[i] = flat[a].rgba[i] + (flat[b].rgba[i] - flat[a].rgba[i]) * t;
  }
  *out = std::move(result);
  return true;
}

// `slices` must hold at least desc.depth images of the level's width and height. The first slice
// that fails to encode stops the loop, and those before it stay written.
Result WriteVolumeLevel(gfx::VolumeTexture* t, uint32_t level, const gfx::VolumeDesc& desc,
                        const Slices& slices, bool dither) {
  gfx::LockedBox box{};
  Result r = t->LockBox(level, &box, nullptr, 0);
  if (gfx::Failed(r)) return r;
  bool ok = true;
  for (uint32_t k = 0; k < desc.depth && ok; ++k)
    ok = EncodeRegion(slices[k], desc.format, static_cast<uint8_t*>(box.bits) + size_t(box.slicePitch) * k,
                      size_t(box.rowPitch), desc.width, desc.height,
                      {0, 0, int32_t(desc.width), int32_t(desc.height)}, dither);
  t->UnlockBox(level);
  return ok ? gfx::kOk : gfx::kInvalidCall;
}

// ---- Reading whole levels back ----------------------------------------------------------------
// Tight copies (FormatRowPitch rows) of a locked 2D layout.
std::vector<uint8_t> TightCopy(Format f, const uint8_t* bits, size_t pitch, uint32_t w, uint32_t h) {
  // Drops the padding of the locked rows: 20 bytes of pixels in a 32-byte pitch are packed 20
  // apart. For DXT a row is a row of blocks, so a height of 8 copies 2 rows.
  size_t row = FormatRowPitch(f, w);
  uint32_t rows = FormatRowCount(f, h);
  std::vector<uint8_t> out(row * rows);
  for (uint32_t y = 0; y < rows; ++y) std::memcpy(out.data() + y * row, bits + y * pitch, row);
  return out;
}

Result ReadTarget(const Target& t, std::vector<uint8_t>* tight) {
  gfx::LockedRect locked{};
  Result r = t.lock(&locked, gfx::kLockReadOnly);
  if (gfx::Failed(r)) return r;
  // The allocation is caught here so that the unlock below still runs; `tight` then keeps its
  // earlier contents.
  try {
    *tight = TightCopy(t.format, static_cast<const uint8_t*>(locked.bits), size_t(locked.pitch), t.width, t.height);
  } catch (const std::bad_alloc&) {
    r = gfx::kOutOfMemory;
  }
  t.unlock();
  return r;
}

Result ReadTargetImage(const Target& t, Image* out) {
  gfx::LockedRect locked{};
  Result r = t.lock(&locked, gfx::kLockReadOnly);
  if (gfx::Failed(r)) return r;
  bool ok = DecodeRegion(t.format, static_cast<const uint8_t*>(locked.bits), size_t(locked.pitch), t.width,
                         t.height, {0, 0, int32_t(t.width), int32_t(t.height)}, out);
  t.unlock();
  return ok ? gfx::kOk : gfx::kInvalidCall;
}

Result ReadVolumeLevel(gfx::VolumeTexture* t, uint32_t level, gfx::VolumeDesc* desc, Slices* slices,
                       std::vector<uint8_t>* tight) {
  Result r = t->GetLevelDesc(level, desc);
  if (gfx::Failed(r)) return r;
  if (!CanConvertFormat(desc->format)) return gfx::kInvalidCall;
  gfx::LockedBox box{};
  r = t->LockBox(level, &box, nullptr, gfx::kLockReadOnly);
  if (gfx::Failed(r)) return r;
  bool ok = true;
  try {
    for (uint32_t k = 0; k < desc->depth && ok; ++k) {
      const uint8_t* bits = static_cast<const uint8_t*>(box.bits) + size_t(box.slicePitch) * k;
      if (tight) {
        std::vector<uint8_t> s = TightCopy(desc->format, bits, size_t(box.rowPitch), desc->width, desc->height);
        // Slices are appended to both outputs and neither is cleared, so pass empty ones to get
        // this level alone.
        tight->insert(tight->end(), s.begin(), s.end());
      }
      if (slices) {
        slices->emplace_back();
        ok = DecodeRegion(desc->format, bits, size_t(box.rowPitch), desc->width, desc->height,
                          {0, 0, int32_t(desc->width), int32_t(desc->height)}, &slices->back());
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  t->UnlockBox(level);
  // The format was checked before the lock, so a failure past that point is reported as lack of
  // memory. The outputs may then hold part of the level.
  return ok ? gfx::kOk : gfx::kOutOfMemory;
}

// The defaults differ: triangle with dither for the picture, box for its mip levels. If the first
// filter is unknown, `mf` is not written.
Result ResolveFilters(uint32_t filter, uint32_t mipFilter, uint32_t* f, uint32_t* mf) {
  if (!ResolveFilter(filter, kDefaultFilter, f) || !ResolveFilter(mipFilter, kDefaultMipFilter, mf))
    return gfx::kInvalidCall;
  return gfx::kOk;
}

}  // namespace platform::gfxutil::detail

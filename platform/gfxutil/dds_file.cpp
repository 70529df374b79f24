// DDS files: a 128-byte header, then for each face its mip levels, each level's depth slices in
// turn. Every size in the header is checked against the bytes present before anything is used.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gfxutil/texture_internal.h"

namespace platform::gfxutil::detail {
namespace {

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
// Pixel data starts at this offset: four magic bytes, then the 124-byte header.
constexpr size_t kHeaderBytes = 4 + 124;

// Header flags.
constexpr uint32_t kDdsdCaps = 0x1, kDdsdHeight = 0x2, kDdsdWidth = 0x4, kDdsdPitch = 0x8,
                   kDdsdPixelFormat = 0x1000, kDdsdMipMapCount = 0x20000,
                   kDdsdLinearSize = 0x80000, kDdsdDepth = 0x800000;
// Pixel format flags.
constexpr uint32_t kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourCc = 0x4, kDdpfRgb = 0x40,
                   kDdpfLuminance = 0x20000, kDdpfBumpDuDv = 0x80000;
// Capabilities.
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
// kCaps2AllFaces is six bits, one per cube face; ParseLayout requires them all.
constexpr uint32_t kCaps2CubeMap = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;
constexpr uint32_t kMaxVolumeDepth = 2048;

// Formats stored by channel masks.
struct MaskFormat {
  Format format;
  uint32_t flags, bits, r, g, b, a;
};
// Used in both directions: FormatOf looks for the row whose kind, bit count and masks equal the
// file's, and WriteDds copies a row's numbers into the header. If two rows held equal numbers,
// reading would find only the earlier one. A mask of 0 has to match like any other.
constexpr MaskFormat kMaskFormats[] = {
    {gfx::kFmtA8R8G8B8, kDdpfRgb | kDdpfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {gfx::kFmtX8R8G8B8, kDdpfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {gfx::kFmtA8B8G8R8, kDdpfRgb | kDdpfAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {gfx::kFmtX8B8G8R8, kDdpfRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {gfx::kFmtA2R10G10B10, kDdpfRgb | kDdpfAlphaPixels, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {gfx::kFmtA2B10G10R10, kDdpfRgb | kDdpfAlphaPixels, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {gfx::kFmtG16R16, kDdpfRgb, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {gfx::kFmtR8G8B8, kDdpfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {gfx::kFmtR5G6B5, kDdpfRgb, 16, 0xF800, 0x7E0, 0x1F, 0},
    {gfx::kFmtX1R5G5B5, kDdpfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {gfx::kFmtA1R5G5B5, kDdpfRgb | kDdpfAlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {gfx::kFmtA4R4G4B4, kDdpfRgb | kDdpfAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {gfx::kFmtX4R4G4B4, kDdpfRgb, 16, 0xF00, 0xF0, 0xF, 0},
    {gfx::kFmtA8R3G3B2, kDdpfRgb | kDdpfAlphaPixels, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {gfx::kFmtR3G3B2, kDdpfRgb, 8, 0xE0, 0x1C, 0x3, 0},
    {gfx::kFmtA8, kDdpfAlpha, 8, 0, 0, 0, 0xFF},
    {gfx::kFmtL8, kDdpfLuminance, 8, 0xFF, 0, 0, 0},
    {gfx::kFmtA8L8, kDdpfLuminance | kDdpfAlphaPixels, 16, 0xFF, 0, 0, 0xFF00},
    {gfx::kFmtA4L4, kDdpfLuminance | kDdpfAlphaPixels, 8, 0xF, 0, 0, 0xF0},
    {gfx::kFmtL16, kDdpfLuminance, 16, 0xFFFF, 0, 0, 0},
    {gfx::kFmtV8U8, kDdpfBumpDuDv, 16, 0xFF, 0xFF00, 0, 0},
    {gfx::kFmtQ8W8V8U8, kDdpfBumpDuDv, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {gfx::kFmtV16U16, kDdpfBumpDuDv, 32, 0xFFFF, 0xFFFF0000, 0, 0},
};

// Formats stored by a four-character code (DXT) or by their format number.
constexpr Format kCodeFormats[] = {
    gfx::kFmtDXT1, gfx::kFmtDXT2, gfx::kFmtDXT3, gfx::kFmtDXT4, gfx::kFmtDXT5,
    gfx::kFmtA16B16G16R16, gfx::kFmtR16F, gfx::kFmtG16R16F, gfx::kFmtA16B16G16R16F,
    gfx::kFmtR32F, gfx::kFmtG32R32F, gfx::kFmtA32B32G32R32F,
};

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// ParseHeader fills this by position, so the fields must stay in header order.
struct PixelFormat {
  uint32_t flags, fourCc, bits, r, g, b, a;
};

struct Header {
  uint32_t flags, height, width, depth, mipCount, caps, caps2;
  PixelFormat pf;
};

bool ParseHeader(const uint8_t* data, size_t size, Header* h) {
  // The size test comes first, so the fixed-offset reads below stay inside the data: the last one
  // ends at byte 116 of 128. Offsets from d count from the header's size field, just after the
  // magic.
  if (size < kHeaderBytes || Get32(data) != kMagic || Get32(data + 4) != 124) return false;
  const uint8_t* d = data + 4;
  h->flags = Get32(d + 4);
  h->height = Get32(d + 8);
  h->width = Get32(d + 12);
  h->depth = Get32(d + 20);
  h->mipCount = Get32(d + 24);
  h->pf = {Get32(d + 76), Get32(d + 80), Get32(d + 84), Get32(d + 88), Get32(d + 92), Get32(d + 96), Get32(d + 100)};
  h->caps = Get32(d + 104);
  h->caps2 = Get32(d + 108);
  return true;
}

// The format the pixel format block names; kFmtUnknown with `generic` set for uncompressed
// masks that match no format (decoded through the masks), kFmtUnknown alone when unreadable.
Format FormatOf(const PixelFormat& pf, bool* generic) {
  *generic = false;
  // A four-character code decides alone. An unlisted one ends as unknown without generic, since
  // masks are not consulted for it.
  if (pf.flags & kDdpfFourCc) {
    for (Format f : kCodeFormats)
      if (pf.fourCc == uint32_t(f)) return f;
    return gfx::kFmtUnknown;
  }
  uint32_t kind = pf.flags & (kDdpfRgb | kDdpfLuminance | kDdpfAlpha | kDdpfBumpDuDv);
  // Without an alpha flag the mask counts as 0, so a 32-bit RGB file with leftover bits in that
  // field still matches X8R8G8B8.
  uint32_t alphaMask = (pf.flags & (kDdpfAlphaPixels | kDdpfAlpha)) ? pf.a : 0;
  for (const MaskFormat& m : kMaskFormats) {
    uint32_t mkind = m.flags & ~kDdpfAlphaPixels;
    if (mkind == kind && m.bits == pf.bits && m.r == pf.r && m.g == pf.g && m.b == pf.b && m.a == alphaMask)
      return m.format;
  }
  // An 8-bit luminance file with 0xFF in all three colour masks misses the L8 row, whose green and
  // blue are 0, and lands here. Pixels are later read in whole bytes, so a bit count such as 12 is
  // refused.
  if ((kind == kDdpfRgb || kind == kDdpfLuminance) &&
      (pf.bits == 8 || pf.bits == 16 || pf.bits == 24 || pf.bits == 32))
    *generic = true;
  return gfx::kFmtUnknown;
}

// What ParseLayout has established. After it succeeds, either format is a known one or generic is
// true, and faces and depth are not both above 1.
struct Layout {
  Format format = gfx::kFmtUnknown;
  bool generic = false;
  uint32_t width = 0, height = 0, depth = 1, levels = 1, faces = 1;
  gfx::ResourceType type = gfx::kRtypeTexture;
};

// Rows are packed without padding: 5 pixels of 24 bits take 15 bytes.
uint64_t GenericRowPitch(const PixelFormat& pf, uint32_t width) { return uint64_t(width) * (pf.bits / 8); }

// Bytes of one level of one face, with all its depth slices. Each side halves per level and stops
// at 1: a generic 32-bit volume of 16x4x4 is 8x2x2 at level 1, 8 * 4 * 2 * 2 = 128 bytes, and
// 2x1x1 at level 3, 8 bytes.
uint64_t LevelBytes(const Layout& l, const PixelFormat& pf, uint32_t level) {
  uint32_t w = std::max(1u, l.width >> level), h = std::max(1u, l.height >> level);
  uint32_t d = std::max(1u, l.depth >> level);
  uint64_t slice = l.generic ? GenericRowPitch(pf, w) * h : FormatSurfaceBytes(l.format, w, h);
  return slice * d;
}

// ReadDdsInfo and ReadDds both go through here, so they accept the same files. On failure h and l
// may be partly filled.
Result ParseLayout(const uint8_t* data, size_t size, Header* h, Layout* l) {
  if (!ParseHeader(data, size, h)) return kErrInvalidData;
  l->format = FormatOf(h->pf, &l->generic);
  if (l->format == gfx::kFmtUnknown && !l->generic) return kErrInvalidData;
  l->width = h->width;
  l->height = h->height;
  if (l->width == 0 || l->height == 0 || l->width > kMaxImageSide || l->height > kMaxImageSide)
    return kErrInvalidData;
  // The cube flag is tested first, so a file with both flags is a cube map of depth 1. A volume
  // flag with depth 0 leaves a plain 2D texture.
  if (h->caps2 & kCaps2CubeMap) {
    // Partial cube maps and non-square faces cannot make a cube texture.
    if ((h->caps2 & kCaps2AllFaces) != kCaps2AllFaces || l->width != l->height) return kErrInvalidData;
    l->faces = 6;
    l->type = gfx::kRtypeCubeTexture;
  } else if ((h->caps2 & kCaps2Volume) && h->depth > 0) {
    if (h->depth > kMaxVolumeDepth) return kErrInvalidData;
    l->depth = h->depth;
    l->type = gfx::kRtypeVolumeTexture;
  }
  if (uint64_t(l->width) * l->height * l->depth * l->faces > kMaxImagePixels) return kErrInvalidData;
  // A mip count of 0 means the top level alone; a count beyond the full chain is refused.
  l->levels = std::max(1u, h->mipCount);
  if (l->levels > FullMipCount(l->width, l->height, l->depth)) return kErrInvalidData;
  uint64_t need = 0;
  for (uint32_t level = 0; level < l->levels; ++level) need += LevelBytes(*l, h->pf, level);
  need *= l->faces;
  // The subtraction cannot wrap, because ParseHeader has already required kHeaderBytes. Extra
  // bytes after the last level are accepted.
  if (need > size - kHeaderBytes) return kErrInvalidData;
  return gfx::kOk;
}

// Position of the lowest set bit, 10 for 0x7C00. An empty mask gives 0 instead of looping forever.
uint32_t MaskShift(uint32_t mask) {
  uint32_t s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Masks that name no format: each channel scaled from its own mask into A8R8G8B8.
uint8_t MaskChannel(uint32_t v, uint32_t mask, uint8_t missing) {
  // Returning here also avoids dividing by a max of 0 below.
  if (!mask) return missing;
  uint32_t shift = MaskShift(mask);
  // The channel's top value becomes 255. With mask 0x7C00 and v 0x4000 the field is 16 out of 31,
  // so the result is 16 * 255 / 31 = 131, rounded down.
  uint64_t max = mask >> shift;
  return uint8_t(((v & mask) >> shift) * 255u / max);
}

}  // namespace

// Generic files are reported as A8R8G8B8, the format ReadDds converts them to. On failure info is
// left untouched.
Result ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  Header h;
  Layout l;
  Result r = ParseLayout(data, size, &h, &l);
  if (gfx::Failed(r)) return r;
  *info = {l.width, l.height, l.depth, l.levels, l.generic ? gfx::kFmtA8R8G8B8 : l.format, l.type, kIffDds};
  return gfx::kOk;
}

Result ReadDds(const uint8_t* data, size_t size, LoadedFile* out) {
  Header h;
  Layout l;
  Result r = ParseLayout(data, size, &h, &l);
  if (gfx::Failed(r)) return r;
  LoadedFile file;
  file.info = {l.width, l.height, l.depth, l.levels, l.generic ? gfx::kFmtA8R8G8B8 : l.format, l.type, kIffDds};
  file.format = file.info.format;
  file.faces = l.faces;
  file.levels = l.levels;
  if (l.generic) {
    // Converted once into A8R8G8B8 storage laid out like the file.
    uint64_t total = 0;
    // A converted level takes 4 bytes a pixel whatever the file used, so LevelBytes cannot size
    // this storage.
    for (uint32_t level = 0; level < l.levels; ++level) {
      uint32_t w = std::max(1u, l.width >> level), hh = std::max(1u, l.height >> level);
      total += uint64_t(w) * hh * 4 * std::max(1u, l.depth >> level);
    }
    try {
      // Sized in full before pointers are taken: raw.bits will point into this buffer, and growing
      // it later could move it.
      file.storage.resize(size_t(total * l.faces));
    } catch (const std::bad_alloc&) {
      return gfx::kOutOfMemory;
    }
  }
  const uint8_t* src = data + kHeaderBytes;
  uint8_t* dst = file.storage.data();
  const uint32_t bytes = h.pf.bits / 8;
  for (uint32_t face = 0; face < l.faces; ++face) {
    for (uint32_t level = 0; level < l.levels; ++level) {
      RawLevel raw;
      raw.width = std::max(1u, l.width >> level);
      raw.height = std::max(1u, l.height >> level);
      raw.depth = std::max(1u, l.depth >> level);
      uint64_t levelBytes = LevelBytes(l, h.pf, level);
      if (l.generic) {
        raw.rowPitch = raw.width * 4;
        raw.slicePitch = uint64_t(raw.rowPitch) * raw.height;
        raw.bits = dst;
        size_t pixels = size_t(raw.slicePitch / 4) * raw.depth;
        for (size_t i = 0; i < pixels; ++i) {
          uint32_t v = 0;
          // Bytes are joined lowest first: 0x34 0x12 gives 0x1234 on any host.
          for (uint32_t b = 0; b < bytes; ++b) v |= uint32_t(src[i * bytes + b]) << (8 * b);
          // Luminance is held in the red mask and copied to green and blue. A colour channel
          // without a mask reads as 0xFF, and alpha without its flag is opaque.
          bool lum = (h.pf.flags & kDdpfLuminance) != 0;
          uint8_t red = MaskChannel(v, h.pf.r, 0xFF);
          uint8_t green = lum ? red : MaskChannel(v, h.pf.g, 0xFF);
          uint8_t blue = lum ? red : MaskChannel(v, h.pf.b, 0xFF);
          uint8_t alpha = (h.pf.flags & kDdpfAlphaPixels) ? MaskChannel(v, h.pf.a, 0xFF) : 0xFF;
          Put32(dst + i * 4, uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue);
        }
        dst += raw.slicePitch * raw.depth;
      } else {
        raw.rowPitch = FormatRowPitch(l.format, raw.width);
        raw.slicePitch = FormatSurfaceBytes(l.format, raw.width, raw.height);
        // Nothing is copied: the level points into the caller's data, which must stay alive while
        // the raw levels are used.
        raw.bits = src;
      }
      // For generic files this equals the pixels * bytes the loop consumed, so src reaches the
      // next level on both paths.
      src += levelBytes;
      file.raw.push_back(raw);
    }
  }
  *out = std::move(file);
  return gfx::kOk;
}

// Surfaces must come face by face, each face from its largest level down, with a volume level's
// slices together in one surface. Only their number is checked here: a cube map with 3 levels
// needs 18. The bytes go out as given.
Result WriteDds(const DdsContent& c, std::vector<uint8_t>* out) {
  if (!CanConvertFormat(c.format) || c.width == 0 || c.height == 0 || c.levels == 0) return gfx::kInvalidCall;
  uint32_t faces = c.type == gfx::kRtypeCubeTexture ? 6 : 1;
  if (c.surfaces.size() != size_t(faces) * c.levels) return gfx::kInvalidCall;
  uint8_t header[kHeaderBytes] = {};
  uint8_t* d = header + 4;
  Put32(header, kMagic);
  Put32(d, 124);
  bool block = IsBlockFormat(c.format);
  uint32_t flags = kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat | kDdsdMipMapCount;
  flags |= block ? kDdsdLinearSize : kDdsdPitch;
  if (c.type == gfx::kRtypeVolumeTexture) flags |= kDdsdDepth;
  Put32(d + 4, flags);
  Put32(d + 8, c.height);
  Put32(d + 12, c.width);
  // Block formats store the byte size of the whole top level, others the bytes of one row; the
  // flag chosen above tells a reader which.
  Put32(d + 16, block ? uint32_t(FormatSurfaceBytes(c.format, c.width, c.height)) : FormatRowPitch(c.format, c.width));
  Put32(d + 20, c.type == gfx::kRtypeVolumeTexture ? c.depth : 0);
  Put32(d + 24, c.levels);
  Put32(d + 72, 32);
  bool found = false;
  for (const MaskFormat& m : kMaskFormats) {
    if (m.format != c.format) continue;
    Put32(d + 76, m.flags);
    Put32(d + 84, m.bits);
    Put32(d + 88, m.r);
    Put32(d + 92, m.g);
    Put32(d + 96, m.b);
    Put32(d + 100, m.a);
    found = true;
  }
  // A format without a mask row is named by its own number in the code field, which is where
  // FormatOf looks for it.
  if (!found) {
    Put32(d + 76, kDdpfFourCc);
    Put32(d + 80, uint32_t(c.format));
  }
  uint32_t caps = kCapsTexture;
  if (c.levels > 1) caps |= kCapsComplex | kCapsMipMap;
  if (c.type != gfx::kRtypeTexture) caps |= kCapsComplex;
  Put32(d + 104, caps);
  Put32(d + 108, c.type == gfx::kRtypeCubeTexture ? kCaps2CubeMap | kCaps2AllFaces
                 : c.type == gfx::kRtypeVolumeTexture ? kCaps2Volume : 0);
  size_t total = kHeaderBytes;
  for (const auto& s : c.surfaces) total += s.size();
  std::vector<uint8_t> file;
  try {
    // Reserving the full size up front means the inserts below need no further allocation, so this
    // one catch covers running out of memory.
    file.reserve(total);
  } catch (const std::bad_alloc&) {
    return gfx::kOutOfMemory;
  }
  file.insert(file.end(), header, header + kHeaderBytes);
  for (const auto& s : c.surfaces) file.insert(file.end(), s.begin(), s.end());
  *out = std::move(file);
  return gfx::kOk;
}

}  // namespace platform::gfxutil::detail

// Pixel formats to and from the float working image: packed integer layouts, luminance, 16-bit
// channels, half and single floats, signed bump formats, and DXT blocks through libsquish.
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/gfxutil/maths.h"
#include "platform/gfxutil/texture_internal.h"

namespace platform::gfxutil::detail {
namespace {

// Converts rectangles of surface memory to and from an Image of four floats per pixel: r, g, b, a.
// One constant table with a row per format drives it all, and a format without a row is refused by
// both converters. DecodeRegion and EncodeRegion check the rectangle, then take one of three
// paths: 4x4 blocks through squish, a fast row loop for byte channels, or a per-pixel routine that
// switches on the kind. The size helpers and the raw copy read the same table, so they agree with
// the converters on bytes per pixel or block.
enum class Kind : uint8_t { kPacked, kLuminance, kUnorm16, kHalf, kFloat, kSnorm8, kSnorm16, kBlock };

// Place of one channel in the pixel read as a little-endian integer, with shift counted from the
// lowest bit. Zero bits means the format lacks the channel, and callers of GetField must test for
// that first.
struct Field {
  uint8_t bits = 0, shift = 0;
};

struct Layout {
  Format format;
  Kind kind;
  uint8_t bytes;     // per pixel, or per 4x4 block
  // Zero for the packed, luminance and block kinds, which don't go through the per-channel loops.
  uint8_t channels;  // for the per-channel kinds: r, g, b, a in memory order
  Field r, g, b, a;  // packed kinds (luminance uses r)
};

// The fields follow the integer value, not the order of letters in memory. For kFmtR5G6B5, red {5,
// 11} is bits 11 to 15, so a pixel of 0xF800 reads as red 31 / 31 = 1 with green and blue 0. A new
// block format also needs a look at SquishFlags and at the blockBytes choice in DecodeBlocks and
// EncodeBlocks, which don't read this table.
constexpr Layout kLayouts[] = {
    {gfx::kFmtR8G8B8, Kind::kPacked, 3, 0, {8, 16}, {8, 8}, {8, 0}, {}},
    {gfx::kFmtA8R8G8B8, Kind::kPacked, 4, 0, {8, 16}, {8, 8}, {8, 0}, {8, 24}},
    {gfx::kFmtX8R8G8B8, Kind::kPacked, 4, 0, {8, 16}, {8, 8}, {8, 0}, {}},
    {gfx::kFmtR5G6B5, Kind::kPacked, 2, 0, {5, 11}, {6, 5}, {5, 0}, {}},
    {gfx::kFmtX1R5G5B5, Kind::kPacked, 2, 0, {5, 10}, {5, 5}, {5, 0}, {}},
    {gfx::kFmtA1R5G5B5, Kind::kPacked, 2, 0, {5, 10}, {5, 5}, {5, 0}, {1, 15}},
    {gfx::kFmtA4R4G4B4, Kind::kPacked, 2, 0, {4, 8}, {4, 4}, {4, 0}, {4, 12}},
    {gfx::kFmtX4R4G4B4, Kind::kPacked, 2, 0, {4, 8}, {4, 4}, {4, 0}, {}},
    {gfx::kFmtR3G3B2, Kind::kPacked, 1, 0, {3, 5}, {3, 2}, {2, 0}, {}},
    {gfx::kFmtA8, Kind::kPacked, 1, 0, {}, {}, {}, {8, 0}},
    {gfx::kFmtA8R3G3B2, Kind::kPacked, 2, 0, {3, 5}, {3, 2}, {2, 0}, {8, 8}},
    {gfx::kFmtA2B10G10R10, Kind::kPacked, 4, 0, {10, 0}, {10, 10}, {10, 20}, {2, 30}},
    {gfx::kFmtA8B8G8R8, Kind::kPacked, 4, 0, {8, 0}, {8, 8}, {8, 16}, {8, 24}},
    {gfx::kFmtX8B8G8R8, Kind::kPacked, 4, 0, {8, 0}, {8, 8}, {8, 16}, {}},
    {gfx::kFmtG16R16, Kind::kPacked, 4, 0, {16, 0}, {16, 16}, {}, {}},
    {gfx::kFmtA2R10G10B10, Kind::kPacked, 4, 0, {10, 20}, {10, 10}, {10, 0}, {2, 30}},
    {gfx::kFmtL8, Kind::kLuminance, 1, 0, {8, 0}, {}, {}, {}},
    {gfx::kFmtA8L8, Kind::kLuminance, 2, 0, {8, 0}, {}, {}, {8, 8}},
    {gfx::kFmtA4L4, Kind::kLuminance, 1, 0, {4, 0}, {}, {}, {4, 4}},
    {gfx::kFmtL16, Kind::kLuminance, 2, 0, {16, 0}, {}, {}, {}},
    {gfx::kFmtA16B16G16R16, Kind::kUnorm16, 8, 4, {}, {}, {}, {}},
    {gfx::kFmtR16F, Kind::kHalf, 2, 1, {}, {}, {}, {}},
    {gfx::kFmtG16R16F, Kind::kHalf, 4, 2, {}, {}, {}, {}},
    {gfx::kFmtA16B16G16R16F, Kind::kHalf, 8, 4, {}, {}, {}, {}},
    {gfx::kFmtR32F, Kind::kFloat, 4, 1, {}, {}, {}, {}},
    {gfx::kFmtG32R32F, Kind::kFloat, 8, 2, {}, {}, {}, {}},
    {gfx::kFmtA32B32G32R32F, Kind::kFloat, 16, 4, {}, {}, {}, {}},
    {gfx::kFmtV8U8, Kind::kSnorm8, 2, 2, {}, {}, {}, {}},
    {gfx::kFmtQ8W8V8U8, Kind::kSnorm8, 4, 4, {}, {}, {}, {}},
    {gfx::kFmtV16U16, Kind::kSnorm16, 4, 2, {}, {}, {}, {}},
    {gfx::kFmtDXT1, Kind::kBlock, 8, 0, {}, {}, {}, {}},
    {gfx::kFmtDXT2, Kind::kBlock, 16, 0, {}, {}, {}, {}},
    {gfx::kFmtDXT3, Kind::kBlock, 16, 0, {}, {}, {}, {}},
    {gfx::kFmtDXT4, Kind::kBlock, 16, 0, {}, {}, {}, {}},
    {gfx::kFmtDXT5, Kind::kBlock, 16, 0, {}, {}, {}, {}},
};

// A null result means the format is unknown; callers must test for it before using the row.
const Layout* FindLayout(Format format) {
  for (const Layout& l : kLayouts)
    if (l.format == format) return &l;
  return nullptr;
}

// DXT2 and DXT4 use the same block encoding as DXT3 and DXT5; their premultiplied colour is dealt
// with separately through IsPremultiplied. The default takes whatever is left, so pass only block
// formats.
int SquishFlags(Format format) {
  switch (format) {
    case gfx::kFmtDXT1: return squish::kDxt1;
    case gfx::kFmtDXT2:
    case gfx::kFmtDXT3: return squish::kDxt3;
    default: return squish::kDxt5;
  }
}
bool IsPremultiplied(Format format) { return format == gfx::kFmtDXT2 || format == gfx::kFmtDXT4; }

// 4x4 ordered-dither thresholds, in sixteenths.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// NaN fails both comparisons and ends as 0, which keeps the later casts to integer defined.
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : (v == v ? v : 0.0f); }

uint32_t ReadLittle(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
void WriteLittle(uint8_t* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Dividing by the largest field value makes a full field exactly 1: five bits holding 31 give 31 /
// 31. A zero-width field would divide 0 by 0, hence the bits tests in DecodePixel.
float GetField(uint32_t v, Field f) {
  uint32_t max = (1u << f.bits) - 1u;
  return float((v >> f.shift) & max) / float(max);
}

// Rounds to the nearest level and returns it already shifted, so the fields of a pixel can be
// joined with OR. An absent field gives 0 and leaves its bits clear.
uint32_t PutField(float c, Field f, float dither) {
  if (f.bits == 0) return 0;
  uint32_t max = (1u << f.bits) - 1u;
  float scaled = Clamp01(c) * float(max);
  // Dither is measured in levels and stays under half a level either way, so a colour that sits
  // exactly on a level keeps it. Between levels it decides the rounding: 0.5 in five bits scales
  // to 15.5, which an offset of -0.47 turns into 15 and one of +0.03 into 16.
  if (f.bits < 8) scaled += dither;
  float rounded = std::floor(scaled + 0.5f);
  uint32_t q = rounded <= 0.0f ? 0u : rounded >= float(max) ? max : uint32_t(rounded);
  return q << f.shift;
}

// The weights add up to 1, so a grey pixel keeps its value and white stays at 1.
float Luminance(const float* p) { return 0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2]; }

// Layouts whose every channel is a whole byte (the 24- and 32-bit RGB formats) take a table
// lookup per channel instead of the general field arithmetic.
bool IsByteLayout(const Layout& l) {
  if (l.kind != Kind::kPacked) return false;
  for (const Field& f : {l.r, l.g, l.b, l.a})
    if (f.bits != 0 && (f.bits != 8 || f.shift % 8 != 0)) return false;
  // The byte row loops index r, g and b without testing them, so all three must exist. This sends
  // kFmtA8 to the general path although its one field is a whole byte.
  return l.r.bits && l.g.bits && l.b.bits;
}

struct ByteTable {
  float v[256];
  ByteTable() {
    for (int i = 0; i < 256; ++i) v[i] = float(i) / 255.0f;
  }
};
// Holds the same quotients GetField would give for an 8-bit field, so both paths decode a byte to
// the same float.
const ByteTable kByteToFloat;

void DecodeByteRow(const Layout& l, const uint8_t* src, float* dst, uint32_t count) {
  // A little-endian value keeps bits 8n to 8n + 7 in byte n, so shift / 8 is the channel's offset
  // in memory: red at shift 16 is byte 2. Without alpha, a is 0 and means nothing; the alpha flag
  // guards its use.
  const int r = l.r.shift / 8, g = l.g.shift / 8, b = l.b.shift / 8, a = l.a.shift / 8;
  const bool alpha = l.a.bits != 0;
  for (uint32_t x = 0; x < count; ++x, src += l.bytes, dst += 4) {
    dst[0] = kByteToFloat.v[src[r]];
    dst[1] = kByteToFloat.v[src[g]];
    dst[2] = kByteToFloat.v[src[b]];
    dst[3] = alpha ? kByteToFloat.v[src[a]] : 1.0f;
  }
}

uint8_t FloatToByte(float v) {
  // Adding 0.5 before the truncating cast rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128. The v
  // == v test catches NaN, which passes the first two comparisons and must not reach the cast.
  return v <= 0.0f ? 0 : v >= 1.0f ? 255 : v == v ? uint8_t(v * 255.0f + 0.5f) : 0;
}

void EncodeByteRow(const Layout& l, const float* src, uint8_t* dst, uint32_t count) {
  const int r = l.r.shift / 8, g = l.g.shift / 8, b = l.b.shift / 8, a = l.a.shift / 8;
  const bool alpha = l.a.bits != 0;
  for (uint32_t x = 0; x < count; ++x, src += 4, dst += l.bytes) {
    // The fourth byte: alpha, or the unused X byte (the one index r, g, b leave), written opaque.
    if (l.bytes == 4) {
      // The offsets 0 to 3 add up to 6, so for kFmtX8R8G8B8 with r 2, g 1 and b 0 the spare byte
      // is 6 - 3 = 3.
      const int spare = alpha ? a : 6 - r - g - b;
      dst[spare] = alpha ? FloatToByte(src[3]) : 0xFF;
    }
    dst[r] = FloatToByte(src[0]);
    dst[g] = FloatToByte(src[1]);
    dst[b] = FloatToByte(src[2]);
  }
}

// Fills all four floats whatever the format stores. The integer kinds come out within 0 to 1, the
// signed kinds within -1 to 1, and half and float values pass through without clamping.
void DecodePixel(const Layout& l, const uint8_t* src, float* out) {
  switch (l.kind) {
    case Kind::kPacked: {
      uint32_t v = ReadLittle(src, l.bytes);
      bool rgb = l.r.bits || l.g.bits || l.b.bits;
      // Missing colour channels read as 1 (0 for the alpha-only format); missing alpha as 1.
      float none = rgb ? 1.0f : 0.0f;
      out[0] = l.r.bits ? GetField(v, l.r) : none;
      out[1] = l.g.bits ? GetField(v, l.g) : none;
      out[2] = l.b.bits ? GetField(v, l.b) : none;
      out[3] = l.a.bits ? GetField(v, l.a) : 1.0f;
      return;
    }
    case Kind::kLuminance: {
      uint32_t v = ReadLittle(src, l.bytes);
      out[0] = out[1] = out[2] = GetField(v, l.r);
      out[3] = l.a.bits ? GetField(v, l.a) : 1.0f;
      return;
    }
    default: break;
  }
  // Channels the format doesn't store keep this 1, so a two-channel pixel reads as r, g, 1, 1.
  float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  for (int i = 0; i < l.channels; ++i) {
    switch (l.kind) {
      case Kind::kUnorm16: c[i] = float(ReadLittle(src + 2 * i, 2)) / 65535.0f; break;
      case Kind::kHalf: c[i] = Float16To32(uint16_t(ReadLittle(src + 2 * i, 2))); break;
      // Copying bytes avoids a float read through a pointer that may not be aligned for it.
      case Kind::kFloat: std::memcpy(&c[i], src + 4 * i, 4); break;
      // Two's complement has one more negative step than positive: -128 / 127 is about -1.008, so
      // both -128 and -127 read as -1.
      case Kind::kSnorm8: c[i] = std::max(-1.0f, float(int8_t(src[i])) / 127.0f); break;
      case Kind::kSnorm16:
        c[i] = std::max(-1.0f, float(int16_t(ReadLittle(src + 2 * i, 2))) / 32767.0f);
        break;
      default: break;
    }
  }
  std::memcpy(out, c, sizeof c);
}

// Dither reaches only the packed and luminance kinds, and within them only fields narrower than 8
// bits. The other kinds ignore it.
void EncodePixel(const Layout& l, const float* p, uint8_t* dst, float dither) {
  switch (l.kind) {
    case Kind::kPacked:
      WriteLittle(dst, l.bytes,
                  PutField(p[0], l.r, dither) | PutField(p[1], l.g, dither) |
                      PutField(p[2], l.b, dither) | PutField(p[3], l.a, dither));
      return;
    case Kind::kLuminance:
      WriteLittle(dst, l.bytes, PutField(Luminance(p), l.r, dither) | PutField(p[3], l.a, dither));
      return;
    default: break;
  }
  for (int i = 0; i < l.channels; ++i) {
    float c = p[i];
    switch (l.kind) {
      case Kind::kUnorm16:
        WriteLittle(dst + 2 * i, 2, uint32_t(std::floor(Clamp01(c) * 65535.0f + 0.5f)));
        break;
      case Kind::kHalf: WriteLittle(dst + 2 * i, 2, Float32To16(c)); break;
      case Kind::kFloat: std::memcpy(dst + 4 * i, &c, 4); break;
      case Kind::kSnorm8: {
        // std::clamp lets NaN through, so it is replaced by 0 first; casting NaN to an integer is
        // undefined. Scaling by 127 keeps the result within -127 to 127: -1 gives floor(-126.5) =
        // -127, and -128 is never written.
        float s = std::floor(std::clamp(c == c ? c : 0.0f, -1.0f, 1.0f) * 127.0f + 0.5f);
        dst[i] = uint8_t(int8_t(s));
        break;
      }
      case Kind::kSnorm16: {
        float s = std::floor(std::clamp(c == c ? c : 0.0f, -1.0f, 1.0f) * 32767.0f + 0.5f);
        WriteLittle(dst + 2 * i, 2, uint32_t(uint16_t(int16_t(s))));
        break;
      }
      default: break;
    }
  }
}

// DXT: the 4x4 blocks covering `rect`, decoded, and the pixels inside it kept.
void DecodeBlocks(Format format, const uint8_t* bits, size_t pitch, const Rect& rect, Image* out) {
  // The caller has already checked that rect lies inside the surface and has sized the image to
  // match; neither is tested again here. The pitch counts bytes per row of blocks, not per row of
  // pixels.
  const int flags = SquishFlags(format);
  const uint32_t blockBytes = format == gfx::kFmtDXT1 ? 8 : 16;
  const bool premultiplied = IsPremultiplied(format);
  // The start rounds down and the end rounds up to whole blocks. Columns 5 to 8 (left 5, right 9)
  // give blocks 1 and 2, which hold columns 4 to 11; the tests in the pixel loops drop 4, 9, 10
  // and 11.
  uint32_t bx0 = uint32_t(rect.left) / 4, by0 = uint32_t(rect.top) / 4;
  uint32_t bx1 = (uint32_t(rect.right) + 3) / 4, by1 = (uint32_t(rect.bottom) + 3) / 4;
  uint8_t rgba[64];
  for (uint32_t by = by0; by < by1; ++by) {
    for (uint32_t bx = bx0; bx < bx1; ++bx) {
      squish::Decompress(rgba, bits + by * pitch + bx * blockBytes, flags);
      for (uint32_t py = 0; py < 4; ++py) {
        int32_t y = int32_t(by * 4 + py);
        if (y < rect.top || y >= rect.bottom) continue;
        for (uint32_t px = 0; px < 4; ++px) {
          int32_t x = int32_t(bx * 4 + px);
          if (x < rect.left || x >= rect.right) continue;
          const uint8_t* s = rgba + (py * 4 + px) * 4;
          float* d = out->Pixel(uint32_t(x - rect.left), uint32_t(y - rect.top));
          for (int i = 0; i < 4; ++i) d[i] = float(s[i]) / 255.0f;
          // Undoes the premultiplied colour. Zero alpha is skipped to avoid dividing by it, and
          // the result is capped because compression can leave a colour slightly above its alpha.
          if (premultiplied && d[3] > 0.0f)
            for (int i = 0; i < 3; ++i) d[i] = std::min(1.0f, d[i] / d[3]);
        }
      }
    }
  }
}

uint8_t ToByte(float v) { return uint8_t(std::floor(Clamp01(v) * 255.0f + 0.5f)); }

// DXT: `rect` must be block-aligned (IsBlockAligned); pixels past the surface are masked out.
void EncodeBlocks(const Image& image, Format format, uint8_t* bits, size_t pitch,
                  uint32_t surfaceWidth, uint32_t surfaceHeight, const Rect& rect) {
  const int flags = SquishFlags(format) | squish::kColourClusterFit;
  const uint32_t blockBytes = format == gfx::kFmtDXT1 ? 8 : 16;
  const bool premultiplied = IsPremultiplied(format);
  uint32_t bx0 = uint32_t(rect.left) / 4, by0 = uint32_t(rect.top) / 4;
  uint32_t bx1 = (uint32_t(rect.right) + 3) / 4, by1 = (uint32_t(rect.bottom) + 3) / 4;
  uint8_t rgba[64];
  for (uint32_t by = by0; by < by1; ++by) {
    for (uint32_t bx = bx0; bx < bx1; ++bx) {
      int mask = 0;
      // Pixels that the loops skip would otherwise keep colours from the block before.
      std::memset(rgba, 0, sizeof rgba);
      for (uint32_t py = 0; py < 4; ++py) {
        uint32_t y = by * 4 + py;
        if (y >= surfaceHeight || int32_t(y) >= rect.bottom) continue;
        for (uint32_t px = 0; px < 4; ++px) {
          uint32_t x = bx * 4 + px;
          if (x >= surfaceWidth || int32_t(x) >= rect.right) continue;
          // The image starts at the rectangle's corner, not at the surface's. An unaligned left or
          // top would make this unsigned subtraction wrap, which is why alignment is a
          // precondition.
          const float* s = image.Pixel(x - uint32_t(rect.left), y - uint32_t(rect.top));
          uint8_t* d = rgba + (py * 4 + px) * 4;
          float a = Clamp01(s[3]);
          // Colour is multiplied by the clamped alpha, the reverse of the division in
          // DecodeBlocks.
          for (int i = 0; i < 3; ++i) d[i] = ToByte(premultiplied ? s[i] * a : s[i]);
          d[3] = ToByte(a);
          // Squish takes one bit per pixel, row by row: column 1 of row 2 sets bit 9. Pixels whose
          // bit is clear don't influence the block's fit.
          mask |= 1 << (py * 4 + px);
        }
      }
      squish::CompressMasked(rgba, mask, bits + by * pitch + bx * blockBytes, flags);
    }
  }
}

}  // namespace

// The product is taken in 64 bits, since two large sides could overflow 32 and slip under the
// pixel limit.
bool Image::Fits(uint32_t w, uint32_t h) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && uint64_t(w) * h <= kMaxImagePixels;
}

// The size is cleared first and set again only once the memory exists, so a failed call leaves an
// empty image with zero sides. New pixels start as four zeros.
bool Image::Allocate(uint32_t w, uint32_t h) {
  width = height = 0;
  rgba.clear();
  if (!Fits(w, h)) return false;
  try {
    rgba.assign(size_t(w) * h * 4, 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

bool IsBlockFormat(Format format) {
  const Layout* l = FindLayout(format);
  return l && l->kind == Kind::kBlock;
}

bool CanConvertFormat(Format format) { return FindLayout(format) != nullptr; }

// All block formats count as having alpha, DXT1 included. An unknown format reports false.
bool FormatHasAlpha(Format format) {
  const Layout* l = FindLayout(format);
  if (!l) return false;
  switch (l->kind) {
    case Kind::kPacked:
    case Kind::kLuminance: return l->a.bits != 0;
    case Kind::kBlock: return true;
    // The fourth channel of kFmtQ8W8V8U8 is a signed component, not opacity, so signed bytes are
    // left out.
    default: return l->channels == 4 && l->kind != Kind::kSnorm8;
  }
}

bool IsFloatFormat(Format format) {
  const Layout* l = FindLayout(format);
  return l && (l->kind == Kind::kHalf || l->kind == Kind::kFloat);
}

// Gives tightly packed rows without padding, and 0 for an unknown format. Blocks round up: a DXT1
// row 5 pixels wide needs 2 blocks, or 16 bytes. Even width 0 counts as one block.
uint32_t FormatRowPitch(Format format, uint32_t width) {
  const Layout* l = FindLayout(format);
  if (!l) return 0;
  if (l->kind == Kind::kBlock) return std::max(1u, (width + 3) / 4) * l->bytes;
  return width * l->bytes;
}

// Counts rows of storage, so a block surface 10 pixels high has 3. It is the partner of
// FormatRowPitch and must round the same way.
uint32_t FormatRowCount(Format format, uint32_t height) {
  return IsBlockFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

uint64_t FormatSurfaceBytes(Format format, uint32_t width, uint32_t height) {
  return uint64_t(FormatRowPitch(format, width)) * FormatRowCount(format, height);
}

// The right and bottom edges may also stop at the surface's end, where the last block is only
// partly used. On a surface 6 wide, right 6 passes and right 5 doesn't.
bool IsBlockAligned(Format format, const Rect& rect, uint32_t surfaceWidth, uint32_t surfaceHeight) {
  if (!IsBlockFormat(format)) return true;
  return rect.left % 4 == 0 && rect.top % 4 == 0 &&
         (rect.right % 4 == 0 || uint32_t(rect.right) == surfaceWidth) &&
         (rect.bottom % 4 == 0 || uint32_t(rect.bottom) == surfaceHeight);
}

bool DecodeRegion(Format format, const uint8_t* bits, size_t pitch, uint32_t surfaceWidth,
                  uint32_t surfaceHeight, const Rect& rect, Image* out) {
  // The negative tests come before the unsigned casts, which would turn a negative edge into a
  // huge number. An empty rectangle is refused, and out is left untouched by any failure up to
  // here.
  const Layout* l = FindLayout(format);
  if (!l || rect.left < 0 || rect.top < 0 || rect.right <= rect.left || rect.bottom <= rect.top ||
      uint32_t(rect.right) > surfaceWidth || uint32_t(rect.bottom) > surfaceHeight)
    return false;
  uint32_t w = uint32_t(rect.right - rect.left), h = uint32_t(rect.bottom - rect.top);
  if (!out->Allocate(w, h)) return false;
  if (l->kind == Kind::kBlock) {
    DecodeBlocks(format, bits, pitch, rect, out);
    return true;
  }
  const bool bytes = IsByteLayout(*l);
  for (uint32_t y = 0; y < h; ++y) {
    // bits points at the surface's first byte, so the rectangle's offset is added here; callers
    // must not add it themselves.
    const uint8_t* src = bits + size_t(rect.top + y) * pitch + size_t(rect.left) * l->bytes;
    float* dst = out->Pixel(0, y);
    if (bytes) {
      DecodeByteRow(*l, src, dst, w);
      continue;
    }
    for (uint32_t x = 0; x < w; ++x, src += l->bytes, dst += 4) DecodePixel(*l, src, dst);
  }
  return true;
}

bool EncodeRegion(const Image& image, Format format, uint8_t* bits, size_t pitch,
                  uint32_t surfaceWidth, uint32_t surfaceHeight, const Rect& rect, bool dither) {
  // The image must have exactly the rectangle's size, since nothing is scaled. These checks run
  // before the first write, so a refused call leaves the surface as it was.
  const Layout* l = FindLayout(format);
  if (!l || rect.left < 0 || rect.top < 0 || rect.right <= rect.left || rect.bottom <= rect.top ||
      uint32_t(rect.right) > surfaceWidth || uint32_t(rect.bottom) > surfaceHeight ||
      image.width != uint32_t(rect.right - rect.left) ||
      image.height != uint32_t(rect.bottom - rect.top))
    return false;
  if (l->kind == Kind::kBlock) {
    if (IsBlockAligned(format, rect, surfaceWidth, surfaceHeight)) {
      EncodeBlocks(image, format, bits, pitch, surfaceWidth, surfaceHeight, rect);
      return true;
    }
    // Partial blocks: decode the covering blocks, lay the new pixels over them, encode again.
    Rect cover = {rect.left & ~3, rect.top & ~3,
                  std::min(int32_t(surfaceWidth), (rect.right + 3) & ~3),
                  std::min(int32_t(surfaceHeight), (rect.bottom + 3) & ~3)};
    // The cover widens the rectangle to block edges but never past the surface: left 5, right 7 on
    // a surface 16 wide becomes 4 to 8. It therefore meets the alignment rule of EncodeBlocks.
    Image merged;
    // This must come before any encoding, because a block can only be written whole and the
    // neighbouring pixels exist nowhere but in the old blocks. Those neighbours are compressed a
    // second time and may shift slightly.
    if (!DecodeRegion(format, bits, pitch, surfaceWidth, surfaceHeight, cover, &merged))
      return false;
    for (uint32_t y = 0; y < image.height; ++y)
      std::memcpy(merged.Pixel(uint32_t(rect.left - cover.left), uint32_t(rect.top - cover.top) + y),
                  image.Pixel(0, y), size_t(image.width) * 4 * sizeof(float));
    EncodeBlocks(merged, format, bits, pitch, surfaceWidth, surfaceHeight, cover);
    return true;
  }
  const bool bytes = IsByteLayout(*l);
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* dst = bits + size_t(rect.top + y) * pitch + size_t(rect.left) * l->bytes;
    const float* src = image.Pixel(0, y);
    if (bytes) {  // no dither at 8 bits
      EncodeByteRow(*l, src, dst, image.width);
      continue;
    }
    // Thresholds 0 to 15 become offsets from -0.46875 to +0.46875 in steps of 1/16, centred on
    // zero so that dithering doesn't brighten or darken the picture on average.
    for (uint32_t x = 0; x < image.width; ++x, dst += l->bytes, src += 4) {
      // The threshold follows the destination position so neighbouring loads line up.
      float d = dither ? (float(kBayer[(rect.top + y) & 3][(rect.left + x) & 3]) + 0.5f) / 16.0f - 0.5f
                       : 0.0f;
      EncodePixel(*l, src, dst, d);
    }
  }
  return true;
}

// Moves stored bytes without converting them, so both surfaces must have this same format. Nothing
// is checked against the surfaces' sizes; the caller must pass rectangles that fit.
void CopyRegionRaw(Format format, const uint8_t* source, size_t sourcePitch,
                   const Rect& sourceRect, uint8_t* dest, size_t destPitch, uint32_t destX,
                   uint32_t destY) {
  const Layout* l = FindLayout(format);
  if (!l) return;
  uint32_t w = uint32_t(sourceRect.right - sourceRect.left);
  uint32_t h = uint32_t(sourceRect.bottom - sourceRect.top);
  size_t rowBytes;
  uint32_t rows, sx, sy, dx, dy;
  if (l->kind == Kind::kBlock) {
    // Positions turn into block units by rounding down, so they should be multiples of 4. A DXT5
    // copy 8 wide from left 4 moves 2 blocks of 16 bytes, starting 16 bytes into the row.
    rowBytes = size_t((w + 3) / 4) * l->bytes;
    rows = (h + 3) / 4;
    sx = uint32_t(sourceRect.left) / 4 * l->bytes;
    sy = uint32_t(sourceRect.top) / 4;
    dx = destX / 4 * l->bytes;
    dy = destY / 4;
  } else {
    rowBytes = size_t(w) * l->bytes;
    rows = h;
    sx = uint32_t(sourceRect.left) * l->bytes;
    sy = uint32_t(sourceRect.top);
    dx = destX * l->bytes;
    dy = destY;
  }
  for (uint32_t r = 0; r < rows; ++r)
    std::memmove(dest + (dy + r) * destPitch + dx, source + (sy + r) * sourcePitch + sx, rowBytes);
}

}  // namespace platform::gfxutil::detail

/*
 * Turns a Direct3D format code into a record of its CPU layout and of the GL internal format,
 * upload format, type and swizzle that carry it. The records are built once, on the first lookup,
 * and the size, pitch and offset functions read them. Where GL has no matching layout the record
 * names a conversion: rows pass through ConvertRowToGl on the way up and ConvertRowFromGl on the
 * way back, and GlBytesPerPixel gives the size of the GL-side pixel. PackColor and UnpackColor
 * handle single pixels through switches of their own, so a new format has to be added there as
 * well as in Build. Multi-byte pixels are assumed to be little-endian.
 */
#include "platform/gfx/formats.h"

#include <cstring>
#include <utility>

namespace platform::gfx {
namespace {

// The bits argument is only the display count and may be 0 for a format that does have a size, as
// A2R10G10B10 shows with 4 bytes and 0 bits. Sizes must come from bytes.
FormatInfo Colour(uint8_t bytes, bool alpha, bool renderable, uint8_t bits, GLenum internal,
                  GLenum format, GLenum type) {
  FormatInfo info;
  info.kind = FormatKind::kColor;
  info.bytes = bytes;
  info.alpha = alpha;
  info.renderable = renderable;
  info.bits = bits;
  info.internalFormat = internal;
  info.glFormat = format;
  info.glType = type;
  return info;
}

// Takes the record by value so it can wrap another builder's result. The arguments say what a
// shader reads as r, g, b and a: a stored channel or a constant. The stored data does not change.
FormatInfo Swizzled(FormatInfo info, GLint r, GLint g, GLint b, GLint a) {
  info.swizzle[0] = r;
  info.swizzle[1] = g;
  info.swizzle[2] = b;
  info.swizzle[3] = a;
  return info;
}

// Here bytes counts a whole 4x4 block, so code that multiplies it by a pixel count must check the
// kind first. The GL format and type stay 0 because compressed uploads are described by the
// internal format alone.
FormatInfo Compressed(uint8_t blockBytes, GLenum internal) {
  FormatInfo info;
  info.kind = FormatKind::kCompressed;
  info.bytes = blockBytes;
  info.alpha = true;
  info.internalFormat = internal;
  return info;
}

// Marks the format renderable whatever the other flags say; lockableDepth is separate and is set
// for the two lockable codes only.
FormatInfo Depth(uint8_t bytes, bool stencil, bool lockable, GLenum internal, GLenum format, GLenum type) {
  FormatInfo info;
  info.kind = FormatKind::kDepth;
  info.bytes = bytes;
  info.stencil = stencil;
  info.lockableDepth = lockable;
  info.renderable = true;
  info.internalFormat = internal;
  info.glFormat = format;
  info.glType = type;
  return info;
}

FormatInfo Build(Format format) {
  switch (format) {
    // Byte order in memory is B, G, R: GL's BGR upload order.
    case kFmtR8G8B8: return Colour(3, false, false, 24, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE);
    // 0xAARRGGBB little-endian words are GL's BGRA with the reversed 8-8-8-8 packing.
    case kFmtA8R8G8B8: return Colour(4, true, true, 32, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
    // The 8-bit X formats keep their unused byte as written (a clear or a draw writes its alpha
    // there, a lock reads it back); sampling reads it as 1, and so does blending (ApplyBlend).
    case kFmtX8R8G8B8:
      return Swizzled(Colour(4, false, true, 32, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV), GL_RED, GL_GREEN,
                      GL_BLUE, GL_ONE);
    case kFmtR5G6B5: return Colour(2, false, true, 16, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    case kFmtX1R5G5B5: return Colour(2, false, true, 16, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
    case kFmtA1R5G5B5: return Colour(2, true, true, 16, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
    case kFmtA4R4G4B4: return Colour(2, true, true, 16, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
    case kFmtR3G3B2: return Colour(1, false, false, 8, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2);
    case kFmtA8:
      // The single byte lives in GL's red channel and is sampled as alpha, with colour reading 0.
      // UnpackColor agrees: it leaves r, g and b at 0 for this format.
      return Swizzled(Colour(1, true, false, 8, GL_R8, GL_RED, GL_UNSIGNED_BYTE), GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
    case kFmtA8R3G3B2: {
      // The 2 bytes are the CPU size, while the GL format and type describe the 4-byte pixels that
      // ConvertRowToGl writes. Upload sizes therefore have to come from GlBytesPerPixel.
      FormatInfo info = Colour(2, true, false, 16, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
      info.conversion = FormatConversion::kA8R3G3B2;
      return info;
    }
    case kFmtX4R4G4B4: return Colour(2, false, true, 16, GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
    // The REV packings put the first component named in the lowest bits. GL_RGBA therefore places
    // red in bits 0-9 here, where GL_BGRA places blue for A2R10G10B10.
    case kFmtA2B10G10R10: return Colour(4, true, true, 32, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
    case kFmtA8B8G8R8: return Colour(4, true, true, 32, GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV);
    case kFmtX8B8G8R8:
      return Swizzled(Colour(4, false, true, 32, GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV), GL_RED, GL_GREEN,
                      GL_BLUE, GL_ONE);
    // Two-channel formats read their missing channels as 1, as Direct3D does.
    case kFmtG16R16:
      return Swizzled(Colour(4, false, true, 32, GL_RG16, GL_RG, GL_UNSIGNED_SHORT), GL_RED, GL_GREEN, GL_ONE, GL_ONE);
    case kFmtA2R10G10B10: return Colour(4, true, true, 0, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV);
    case kFmtA16B16G16R16: return Colour(8, true, true, 64, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT);
    case kFmtL8:
      return Swizzled(Colour(1, false, false, 8, GL_R8, GL_RED, GL_UNSIGNED_BYTE), GL_RED, GL_RED, GL_RED, GL_ONE);
    case kFmtA8L8:
      return Swizzled(Colour(2, true, false, 16, GL_RG8, GL_RG, GL_UNSIGNED_BYTE), GL_RED, GL_RED, GL_RED, GL_GREEN);
    case kFmtA4L4: {
      FormatInfo info = Swizzled(Colour(1, true, false, 8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE), GL_RED, GL_RED, GL_RED, GL_GREEN);
      info.conversion = FormatConversion::kA4L4;
      return info;
    }
    case kFmtL16:
      return Swizzled(Colour(2, false, false, 16, GL_R16, GL_RED, GL_UNSIGNED_SHORT), GL_RED, GL_RED, GL_RED, GL_ONE);
    case kFmtQ8W8V8U8: return Colour(4, true, false, 0, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE);
    case kFmtX8L8V8U8: case kFmtL6V5U5: {
      // The CPU sizes differ (2 and 4 bytes) but both convert to four 16-bit channels: U in red, V
      // in green, L in blue. The alpha channel carries X for X8L8V8U8 and 0 for L6V5U5, and the
      // swizzle makes it sample as 1 either way.
      FormatInfo info = Swizzled(Colour(format == kFmtL6V5U5 ? 2 : 4, false, false, 0, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT),
                                 GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      info.conversion = format == kFmtL6V5U5 ? FormatConversion::kL6V5U5 : FormatConversion::kX8L8V8U8;
      return info;
    }
    case kFmtV8U8:
      return Swizzled(Colour(2, false, false, 16, GL_RG8_SNORM, GL_RG, GL_BYTE), GL_RED, GL_GREEN, GL_ONE, GL_ONE);
    case kFmtR16F:
      return Swizzled(Colour(2, false, true, 16, GL_R16F, GL_RED, GL_HALF_FLOAT), GL_RED, GL_ONE, GL_ONE, GL_ONE);
    case kFmtG16R16F:
      return Swizzled(Colour(4, false, true, 32, GL_RG16F, GL_RG, GL_HALF_FLOAT), GL_RED, GL_GREEN, GL_ONE, GL_ONE);
    case kFmtA16B16G16R16F: return Colour(8, true, true, 64, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
    case kFmtR32F:
      return Swizzled(Colour(4, false, true, 32, GL_R32F, GL_RED, GL_FLOAT), GL_RED, GL_ONE, GL_ONE, GL_ONE);
    case kFmtG32R32F:
      return Swizzled(Colour(8, false, true, 64, GL_RG32F, GL_RG, GL_FLOAT), GL_RED, GL_GREEN, GL_ONE, GL_ONE);
    case kFmtA32B32G32R32F: return Colour(16, true, true, 128, GL_RGBA32F, GL_RGBA, GL_FLOAT);
    case kFmtDXT1: return Compressed(8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    // Premultiplied DXT2 and DXT4 sample as stored, like DXT3 and DXT5.
    case kFmtDXT2: case kFmtDXT3: return Compressed(16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
    case kFmtDXT4: case kFmtDXT5: return Compressed(16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    case kFmtD16Lockable: return Depth(2, false, true, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
    case kFmtD16: return Depth(2, false, false, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
    case kFmtD32: return Depth(4, false, false, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    // Depth in the top 24 bits and stencil in the low byte: GL's 24_8 packing.
    case kFmtD24S8: case kFmtD15S1: case kFmtD24X4S4:
      return Depth(4, true, false, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    case kFmtD24X8: return Depth(4, false, false, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    case kFmtD32FLockable: return Depth(4, false, true, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    case kFmtD24FS8:
      // Each pixel is 8 bytes: a float depth, then a 32-bit word with the stencil in its low byte.
      return Depth(8, true, false, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV);
    // Codes without a case get the default record: kUnsupported with 0 bytes. RowPitch then
    // returns 0 for them, so callers should check the kind before sizing an image.
    default: return FormatInfo{};
  }
}

}  // namespace

// SwapChainFormatInfo relies on this being exactly two formats: its last line treats whatever is
// not X8R8G8B8 as X8B8G8R8. A third format here needs a record there too.
bool KeepsUnusedByte(Format format) { return format == kFmtX8R8G8B8 || format == kFmtX8B8G8R8; }

// Only the internal format differs from the ordinary record, so pitch, upload layout and swizzle
// are the same for both. The references point at statics and stay valid for the life of the
// program.
const FormatInfo& SwapChainFormatInfo(Format format) {
  if (!KeepsUnusedByte(format)) return GetFormatInfo(format);
  // As the window holds it: without the unused byte, which reads back as 0xFF.
  static const FormatInfo kX8R8G8B8 = [] {
    // This is a copy, so the shared table entry that textures use keeps GL_RGBA8.
    FormatInfo info = GetFormatInfo(kFmtX8R8G8B8);
    info.internalFormat = GL_RGB8;
    return info;
  }();
  static const FormatInfo kX8B8G8R8 = [] {
    FormatInfo info = GetFormatInfo(kFmtX8B8G8R8);
    info.internalFormat = GL_RGB8;
    return info;
  }();
  return format == kFmtX8R8G8B8 ? kX8R8G8B8 : kX8B8G8R8;
}

// Small codes index an array directly; the DXT codes are far too large for that and are searched
// for in a list of five. The first call builds the whole table inside a static's constructor, so
// Build must never call back into GetFormatInfo: re-entering that initialisation is undefined.
const FormatInfo& GetFormatInfo(Format format) {
  static const FormatInfo kUnsupported{};
  static const Format kDxt[] = {kFmtDXT1, kFmtDXT2, kFmtDXT3, kFmtDXT4, kFmtDXT5};
  static const struct Table {
    FormatInfo small[128];
    FormatInfo dxt[5];
    Table() {
      for (uint32_t f = 0; f < 128; ++f) small[f] = Build(Format(f));
      for (int i = 0; i < 5; ++i) dxt[i] = Build(kDxt[i]);
    }
  } table;
  if (format < 128) return table.small[format];
  for (int i = 0; i < 5; ++i)
    if (format == kDxt[i]) return table.dxt[i];
  return kUnsupported;
}

// Rows are packed with no padding: R8G8B8 at width 5 gives 15 bytes. Compressed widths round up to
// whole blocks, so DXT1 at width 5 takes (5 + 3) / 4 = 2 blocks, or 16 bytes.
uint32_t RowPitch(Format format, uint32_t width) {
  const FormatInfo& info = GetFormatInfo(format);
  if (info.kind == FormatKind::kCompressed) return ((width + 3) / 4) * info.bytes;
  return width * info.bytes;
}

// A height of 5 gives 2 block rows, and heights 1 to 4 give 1, so the small mip levels of a
// compressed texture still take a full block.
uint32_t RowCount(Format format, uint32_t height) {
  return IsCompressed(format) ? (height + 3) / 4 : height;
}

// For compressed formats the pitch spans a row of blocks, and the result is the start of the block
// holding the pixel. DXT5 at (5, 6) with pitch 32 gives 1 * 32 + 1 * 16 = 48. The factors are
// widened before multiplying so that large images do not wrap at 32 bits.
size_t PixelOffset(Format format, uint32_t pitch, uint32_t x, uint32_t y) {
  const FormatInfo& info = GetFormatInfo(format);
  if (info.kind == FormatKind::kCompressed) return size_t(y / 4) * pitch + size_t(x / 4) * info.bytes;
  return size_t(y) * pitch + size_t(x) * info.bytes;
}

uint32_t GlBytesPerPixel(const FormatInfo& info) {
  switch (info.conversion) {
    case FormatConversion::kA8R3G3B2: return 4;
    case FormatConversion::kA4L4: return 2;
    case FormatConversion::kX8L8V8U8: case FormatConversion::kL6V5U5: return 8;
    case FormatConversion::kNone: break;
  }
  // Without a conversion both sides share one layout. For a compressed record this is therefore
  // the size of a block, not of a pixel.
  return info.bytes;
}

namespace {
// Rescales 0..max to 0..255, rounding to nearest: 16 in 5 bits gives (16 * 255 + 15) / 31 = 132.
// The value must already be masked to its width, or the result wraps in the cast. With 10 bits it
// narrows instead, and 1023 still gives 255.
uint8_t Expand(uint32_t value, uint32_t bits) {
  const uint32_t max = (1u << bits) - 1;
  return uint8_t((value * 255 + max / 2) / max);
}
// The inverse of Expand, also rounding to nearest: 132 to 5 bits gives (132 * 31 + 127) / 255 =
// 16. Plain truncation by shifting would not round like this. For 10 bits it widens, and 255
// becomes 1023.
uint32_t Reduce(uint32_t value8, uint32_t bits) {
  const uint32_t max = (1u << bits) - 1;
  return (value8 * max + 127) / 255;
}
// A channel of -(max + 1)..max (signed) or 0..max as a 16-bit signed normalised value that reads
// back exactly: max is 1.0, and -(max + 1) stays the one value below -1.0.
int16_t ToSnorm16(int32_t value, int32_t max) {
  // With max 127, -128 takes the code -32768, which the rounding below cannot produce since -127
  // gives -32767. That keeps the two apart for FromSnorm16.
  if (value < -max) return -32768;
  const int32_t scaled = value * 32767;
  // Integer division truncates towards zero, so negative values are negated, rounded and negated
  // back to keep both signs symmetric. For 64 with max 127 the result is 16513, which FromSnorm16
  // turns back into 64.
  return int16_t(scaled >= 0 ? (scaled + max / 2) / max : -((-scaled + max / 2) / max));
}
int32_t FromSnorm16(int16_t value, int32_t max) {
  if (value == -32768) return -max - 1;
  const int32_t scaled = value * max;
  return scaled >= 0 ? (scaled + 16383) / 32767 : -((-scaled + 16383) / 32767);
}
// Copies through memcpy because dest is a byte pointer with no promise of 16-bit alignment.
void StoreSnorm4(uint8_t* dest, int16_t r, int16_t g, int16_t b, int16_t a) {
  const int16_t v[4] = {r, g, b, a};
  std::memcpy(dest, v, sizeof(v));
}
int16_t LoadSnorm(const uint8_t* source, int channel) {
  int16_t v;
  std::memcpy(&v, source + 2 * channel, 2);
  return v;
}
// Moves the field's top bit up to bit 31 and lets the signed right shift copy it back down: in 5
// bits, 31 becomes -1 and 16 becomes -16. A width of 0 would shift by 32, which is undefined.
int32_t SignExtend(uint32_t value, uint32_t bits) { return int32_t(value << (32 - bits)) >> (32 - bits); }
}  // namespace

// The destination needs pixels times GlBytesPerPixel bytes and must not be the source buffer: each
// converted pixel is larger than its original, so writing in place would overwrite pixels not yet
// read. With kNone nothing is written.
void ConvertRowToGl(FormatConversion conversion, const uint8_t* source, uint8_t* dest, uint32_t pixels) {
  switch (conversion) {
    case FormatConversion::kA8R3G3B2:
      for (uint32_t i = 0; i < pixels; ++i) {
        const uint16_t v = uint16_t(source[2 * i] | (source[2 * i + 1] << 8));
        // Channels are written B, G, R, A to match the BGRA upload in the format's record. The
        // word 0x80E3 gives blue 255, green 0, red 255 and alpha 0x80.
        dest[4 * i + 0] = Expand(v & 3, 2);
        dest[4 * i + 1] = Expand((v >> 2) & 7, 3);
        dest[4 * i + 2] = Expand((v >> 5) & 7, 3);
        dest[4 * i + 3] = uint8_t(v >> 8);
      }
      break;
    case FormatConversion::kA4L4:
      for (uint32_t i = 0; i < pixels; ++i) {
        // Multiplying by 17 repeats the nibble, so 0xA becomes 0xAA and 0xF becomes 0xFF.
        // Luminance goes first and alpha second, as the swizzle in Build expects.
        dest[2 * i + 0] = uint8_t((source[i] & 0xF) * 17);
        dest[2 * i + 1] = uint8_t((source[i] >> 4) * 17);
      }
      break;
    case FormatConversion::kX8L8V8U8:
      for (uint32_t i = 0; i < pixels; ++i) {
        const uint8_t* p = source + 4 * i;
        // U and V are read as signed bytes and L as unsigned. X is only scaled by 128, at most 255
        // * 128 = 32640, so it fits a signed 16-bit channel and divides back exactly.
        StoreSnorm4(dest + 8 * i, ToSnorm16(int8_t(p[0]), 127), ToSnorm16(int8_t(p[1]), 127), ToSnorm16(p[2], 255),
                    int16_t(p[3] * 128));
      }
      break;
    case FormatConversion::kL6V5U5:
      for (uint32_t i = 0; i < pixels; ++i) {
        const uint32_t v = uint32_t(source[2 * i] | (source[2 * i + 1] << 8));
        // U is in bits 0-4, V in bits 5-9 and L in the top six. The signed fields must be
        // sign-extended first, or U = 31 would count as 31 instead of -1.
        StoreSnorm4(dest + 8 * i, ToSnorm16(SignExtend(v & 31, 5), 15), ToSnorm16(SignExtend((v >> 5) & 31, 5), 15),
                    ToSnorm16(int32_t(v >> 10), 63), 0);
      }
      break;
    case FormatConversion::kNone: break;
  }
}

// Undoes ConvertRowToGl, and values that came from it return to the same bits. Other values, such
// as rendered ones, round to the nearest step. With kNone nothing is written.
void ConvertRowFromGl(FormatConversion conversion, const uint8_t* source, uint8_t* dest, uint32_t pixels) {
  switch (conversion) {
    case FormatConversion::kA8R3G3B2:
      for (uint32_t i = 0; i < pixels; ++i) {
        const uint32_t v = (uint32_t(source[4 * i + 3]) << 8) | (Reduce(source[4 * i + 2], 3) << 5) |
                           (Reduce(source[4 * i + 1], 3) << 2) | Reduce(source[4 * i + 0], 2);
        dest[2 * i] = uint8_t(v);
        dest[2 * i + 1] = uint8_t(v >> 8);
      }
      break;
    case FormatConversion::kA4L4:
      for (uint32_t i = 0; i < pixels; ++i)
        dest[i] = uint8_t(Reduce(source[2 * i], 4) | (Reduce(source[2 * i + 1], 4) << 4));
      break;
    case FormatConversion::kX8L8V8U8:
      for (uint32_t i = 0; i < pixels; ++i) {
        const uint8_t* p = source + 8 * i;
        dest[4 * i + 0] = uint8_t(FromSnorm16(LoadSnorm(p, 0), 127));
        dest[4 * i + 1] = uint8_t(FromSnorm16(LoadSnorm(p, 1), 127));
        dest[4 * i + 2] = uint8_t(FromSnorm16(LoadSnorm(p, 2), 255));
        dest[4 * i + 3] = uint8_t(LoadSnorm(p, 3) / 128);
      }
      break;
    case FormatConversion::kL6V5U5:
      for (uint32_t i = 0; i < pixels; ++i) {
        const uint8_t* p = source + 8 * i;
        // The masks cut the sign bits off U and V: -1 is 0xFFFFFFFF as unsigned and would
        // otherwise fill the neighbouring fields with ones.
        const uint32_t v = (uint32_t(FromSnorm16(LoadSnorm(p, 0), 15)) & 31) |
                           ((uint32_t(FromSnorm16(LoadSnorm(p, 1), 15)) & 31) << 5) |
                           (uint32_t(FromSnorm16(LoadSnorm(p, 2), 63)) << 10);
        dest[2 * i] = uint8_t(v);
        dest[2 * i + 1] = uint8_t(v >> 8);
      }
      break;
    case FormatConversion::kNone: break;
  }
}

// Writes exactly the format's pixel size and leaves the memory untouched when it returns false.
// The X formats receive the colour's alpha in their unused bits, although UnpackColor reads those
// back as opaque.
bool PackColor(Format format, Color c, void* pixel) {
  const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  uint32_t v = 0;
  int bytes = 0;
  switch (format) {
    case kFmtA8R8G8B8: case kFmtX8R8G8B8: v = c; bytes = 4; break;
    case kFmtA8B8G8R8: case kFmtX8B8G8R8: v = (a << 24) | (b << 16) | (g << 8) | r; bytes = 4; break;
    case kFmtR8G8B8: v = c & 0xFFFFFF; bytes = 3; break;
    case kFmtR5G6B5: v = (Reduce(r, 5) << 11) | (Reduce(g, 6) << 5) | Reduce(b, 5); bytes = 2; break;
    case kFmtX1R5G5B5: case kFmtA1R5G5B5:
      // One bit of alpha: 128 and above sets it, 127 and below clears it.
      v = ((a >= 128) << 15) | (Reduce(r, 5) << 10) | (Reduce(g, 5) << 5) | Reduce(b, 5); bytes = 2; break;
    case kFmtA4R4G4B4: case kFmtX4R4G4B4:
      v = (Reduce(a, 4) << 12) | (Reduce(r, 4) << 8) | (Reduce(g, 4) << 4) | Reduce(b, 4); bytes = 2; break;
    case kFmtR3G3B2: v = (Reduce(r, 3) << 5) | (Reduce(g, 3) << 2) | Reduce(b, 2); bytes = 1; break;
    case kFmtA8R3G3B2: v = (a << 8) | (Reduce(r, 3) << 5) | (Reduce(g, 3) << 2) | Reduce(b, 2); bytes = 2; break;
    case kFmtA8: v = a; bytes = 1; break;
    // Luminance by the Rec. 601 weights.
    case kFmtL8: v = (r * 77 + g * 150 + b * 29 + 128) >> 8; bytes = 1; break;
    // The weights 77, 150 and 29 add up to 256, so white gives (255 * 256 + 128) >> 8 = 255 and
    // greys keep their value.
    case kFmtA8L8: v = (a << 8) | ((r * 77 + g * 150 + b * 29 + 128) >> 8); bytes = 2; break;
    case kFmtA2R10G10B10:
      v = (Reduce(a, 2) << 30) | (Reduce(r, 10) << 20) | (Reduce(g, 10) << 10) | Reduce(b, 10); bytes = 4; break;
    case kFmtA2B10G10R10:
      v = (Reduce(a, 2) << 30) | (Reduce(b, 10) << 20) | (Reduce(g, 10) << 10) | Reduce(r, 10); bytes = 4; break;
    default: return false;
  }
  std::memcpy(pixel, &v, bytes);  // little-endian: the low bytes first
  return true;
}

// Narrow channels are expanded to the full 8 bits, so the brightest value of a field reads as 255.
// On false the output colour is left as it was.
bool UnpackColor(Format format, const void* pixel, Color* color) {
  uint32_t v = 0;
  const auto* p = static_cast<const uint8_t*>(pixel);
  uint32_t a = 0xFF, r = 0, g = 0, b = 0;
  switch (format) {
    case kFmtA8R8G8B8: std::memcpy(&v, p, 4); *color = v; return true;
    case kFmtX8R8G8B8: std::memcpy(&v, p, 4); *color = v | 0xFF000000u; return true;
    case kFmtA8B8G8R8: case kFmtX8B8G8R8:
      std::memcpy(&v, p, 4);
      a = format == kFmtA8B8G8R8 ? v >> 24 : 0xFF; b = (v >> 16) & 0xFF; g = (v >> 8) & 0xFF; r = v & 0xFF;
      break;
    case kFmtR8G8B8: b = p[0]; g = p[1]; r = p[2]; break;
    case kFmtR5G6B5:
      v = p[0] | (p[1] << 8); r = Expand(v >> 11, 5); g = Expand((v >> 5) & 63, 6); b = Expand(v & 31, 5);
      break;
    case kFmtX1R5G5B5: case kFmtA1R5G5B5:
      v = p[0] | (p[1] << 8);
      if (format == kFmtA1R5G5B5) a = (v & 0x8000) ? 0xFF : 0;
      r = Expand((v >> 10) & 31, 5); g = Expand((v >> 5) & 31, 5); b = Expand(v & 31, 5);
      break;
    case kFmtA4R4G4B4: case kFmtX4R4G4B4:
      v = p[0] | (p[1] << 8);
      if (format == kFmtA4R4G4B4) a = Expand(v >> 12, 4);
      r = Expand((v >> 8) & 15, 4); g = Expand((v >> 4) & 15, 4); b = Expand(v & 15, 4);
      break;
    case kFmtR3G3B2: r = Expand(p[0] >> 5, 3); g = Expand((p[0] >> 2) & 7, 3); b = Expand(p[0] & 3, 2); break;
    case kFmtA8R3G3B2:
      a = p[1]; r = Expand(p[0] >> 5, 3); g = Expand((p[0] >> 2) & 7, 3); b = Expand(p[0] & 3, 2);
      break;
    case kFmtA8: a = p[0]; break;
    case kFmtL8: r = g = b = p[0]; break;
    case kFmtA8L8: r = g = b = p[0]; a = p[1]; break;
    case kFmtA2R10G10B10: case kFmtA2B10G10R10:
      std::memcpy(&v, p, 4);
      // Two-bit alpha expands to 0, 85, 170 or 255. Bits 20-29 are read as red, which holds for
      // A2R10G10B10; the swap below corrects the other order.
      a = Expand(v >> 30, 2); r = Expand((v >> 20) & 1023, 10); g = Expand((v >> 10) & 1023, 10);
      b = Expand(v & 1023, 10);
      if (format == kFmtA2B10G10R10) std::swap(r, b);
      break;
    default: return false;
  }
  *color = MakeArgb(a, r, g, b);
  return true;
}

// The cases are the numeric codes of the Format enum, so 20 is kFmtR8G8B8 and 23 is kFmtR5G6B5.
// This switch does not consult the format table, so a change to one does not carry over to the
// other.
int FormatBits(uint32_t format) {
  switch (format) {
    case 20: return 24;
    case 21: case 22: case 31: case 34: return 32;
    case 23: case 24: case 25: case 26: case 29: case 30: case 51: return 16;
    case 27: case 28: case 40: case 41: case 50: case 52: return 8;
    default: return 0;
  }
}

}  // namespace platform::gfx

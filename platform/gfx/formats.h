// Pixel formats: how each Direct3D format is laid out in a CPU copy (exactly as LockRect hands it
// out) and how that layout reaches OpenGL and comes back. Internal to the graphics device.
#pragma once
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

enum class FormatKind : uint8_t { kUnsupported, kColor, kCompressed, kDepth };

// Formats GL cannot take as they are: the CPU layout is converted to and from 32-bit B, G, R, A.
// Formats GL has no layout for, stored converted: X8L8V8U8 and L6V5U5 mix signed and unsigned
// channels and live as 16-bit signed (U, V, L, and X kept as written).
enum class FormatConversion : uint8_t { kNone, kA8R3G3B2, kA4L4, kX8L8V8U8, kL6V5U5 };

struct FormatInfo {
  FormatKind kind = FormatKind::kUnsupported;
  uint8_t bytes = 0;      // per pixel, or per 4x4 block when compressed
  bool alpha = false;     // the format stores alpha
  bool stencil = false;   // depth formats with a stencil part
  bool renderable = false;
  bool lockableDepth = false;
  uint8_t bits = 0;       // bits per pixel as the display modes count them (0 = not a display format)
  FormatConversion conversion = FormatConversion::kNone;
  GLenum internalFormat = 0, glFormat = 0, glType = 0;
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

const FormatInfo& GetFormatInfo(Format format);
// The X8 formats, whose unused byte an image of their own keeps as written.
bool KeepsUnusedByte(Format format);
// How the swap chain's images hold a format: as the window does, which keeps no unused byte.
const FormatInfo& SwapChainFormatInfo(Format format);
inline bool IsCompressed(Format format) { return GetFormatInfo(format).kind == FormatKind::kCompressed; }
inline bool IsDepthFormat(Format format) { return GetFormatInfo(format).kind == FormatKind::kDepth; }
// The depth formats the device offers and makes; the other depth codes are known (their sizes
// and layouts) but refused, by the format checks and by creation alike.
inline bool DepthFormatOffered(Format f) {
  return f == kFmtD24S8 || f == kFmtD24X8 || f == kFmtD16 || f == kFmtD16Lockable || f == kFmtD32;
}

// Row pitch in bytes of a CPU copy (rows of 4x4 blocks for compressed formats).
// Bits per pixel of a format as the display and the font texture count them (0 for formats that
// are no display format).
int FormatBits(uint32_t format);

uint32_t RowPitch(Format format, uint32_t width);
// Rows of the pitch above: height, or blocks down for compressed formats.
uint32_t RowCount(Format format, uint32_t height);
inline size_t ImageBytes(Format format, uint32_t width, uint32_t height) {
  return size_t(RowPitch(format, width)) * RowCount(format, height);
}
// Byte offset of pixel (x, y) in a CPU copy with that pitch (block-aligned for compressed formats).
size_t PixelOffset(Format format, uint32_t pitch, uint32_t x, uint32_t y);

// The GL-side layout of a converted format: 32-bit B, G, R, A words, or L, A byte pairs.
uint32_t GlBytesPerPixel(const FormatInfo& info);
void ConvertRowToGl(FormatConversion conversion, const uint8_t* source, uint8_t* dest, uint32_t pixels);
void ConvertRowFromGl(FormatConversion conversion, const uint8_t* source, uint8_t* dest, uint32_t pixels);

// One pixel of an uncompressed colour format to and from 0xAARRGGBB (missing alpha reads 0xFF).
// False for formats without a packed colour layout (compressed, float, depth).
bool PackColor(Format format, Color color, void* pixel);
bool UnpackColor(Format format, const void* pixel, Color* color);

}  // namespace platform::gfx

// Drawing contexts: a target (a selected bitmap or the caller's pixels), text state, and text
// drawn glyph by glyph from the selected font's cached coverage.
#include "platform/gdi/font_internal.h"

#include <algorithm>
#include <climits>

namespace platform::gdi {
namespace {

// Draws rectangles and text into 32-bit pixels and measures text with the same fonts. A drawing
// call asks CurrentTarget for the top row and stride, wraps them in a Canvas clipped to the
// target, and does its writing through that. The setters only store state that later calls read.
// Text runs through the font's code page to characters and from there to glyphs, which supply both
// the advances and the coverage to blend. The font's mutex is held during that work, because its
// decoder and glyphs belong to the font and not to the context.
constexpr int kLargestBitmapSide = 16384;
constexpr int kScreenDpi = 96;

// Right and bottom edges are exclusive. Rectangles that do not meet give an inverted result, such
// as left 20 and right 10, which Empty recognises.
Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Pixel rows of the target, with the rectangle that may be written.
struct Canvas {
  std::uint8_t* firstRow;
  // Bytes from one row to the row below it on screen; negative for a bottom-up bitmap.
  std::ptrdiff_t stride;
  // Must lie inside the target, as Fill and Blend check coordinates against nothing else.
  Rect clip;
  std::uint8_t alpha;

  std::uint8_t* At(int x, int y) const { return firstRow + stride * y + std::ptrdiff_t(x) * 4; }

  void Fill(const Rect& area, ColorRef color) const {
    const Rect r = Intersect(area, clip);
    if (Empty(r)) return;
    for (int y = r.top; y < r.bottom; ++y) {
      std::uint8_t* p = At(r.left, y);
      for (int x = r.left; x < r.right; ++x, p += 4) {
        p[0] = std::uint8_t(BlueOf(color));
        p[1] = std::uint8_t(GreenOf(color));
        p[2] = std::uint8_t(RedOf(color));
        p[3] = alpha;
      }
    }
  }

  // Ink is the text colour mixed over what is there by the glyph's coverage.
  void Blend(const Glyph& glyph, int left, int top, ColorRef color) const {
    const int ink[3] = {BlueOf(color), GreenOf(color), RedOf(color)};
    // A glyph wholly outside the clip gives x1 <= x0 or y1 <= y0, and the loops do not run.
    const int x0 = std::max(left, clip.left), x1 = std::min(left + glyph.width, clip.right);
    const int y0 = std::max(top, clip.top), y1 = std::min(top + glyph.height, clip.bottom);
    for (int y = y0; y < y1; ++y) {
      // Skips the coverage that was clipped away: with top at -3 and the clip at 0, reading starts
      // at glyph row 3.
      const std::uint8_t* cover = glyph.coverage.data() + size_t(y - top) * size_t(glyph.width) + size_t(x0 - left);
      std::uint8_t* p = At(x0, y);
      for (int x = x0; x < x1; ++x, ++cover, p += 4) {
        const int c = *cover;
        // Uncovered pixels keep all four bytes, alpha included.
        if (c == 0) continue;
        // Adding 127 rounds to the nearest step. Ink 0 over 100 at coverage 100 gives (0 + 15500 +
        // 127) / 255 = 61, where plain division would give 60.
        for (int i = 0; i < 3; ++i) p[i] = std::uint8_t(c == 255 ? ink[i] : (ink[i] * c + p[i] * (255 - c) + 127) / 255);
        p[3] = alpha;
      }
    }
  }
};

// Where the text's cell starts, from the reference point and the alignment.
void AlignedOrigin(unsigned align, int x, int y, int width, const TextMetrics& tm, long long* left, long long* top) {
  *left = x;
  // AlignRight is part of the AlignCenter bits, so the masked value is compared as a whole;
  // testing for a single bit would take centred text for right-aligned.
  if ((align & AlignCenter) == AlignCenter)
    *left -= width / 2;
  else if ((align & AlignCenter) == AlignRight)
    *left -= width;
  *top = y;
  // The same kind of overlap holds for AlignBottom within AlignBaseline. With y 40 on the baseline
  // and an ascent of 12, the cell starts at 28.
  if ((align & AlignBaseline) == AlignBaseline)
    *top -= tm.ascent;
  else if ((align & AlignBaseline) == AlignBottom)
    *top -= tm.height;
}

// Half the int range leaves room to add a cell height or a line offset afterwards without
// overflow.
int ClampToInt(long long v) { return int(std::clamp<long long>(v, INT_MIN / 2, INT_MAX / 2)); }

}  // namespace

// ---- Bitmaps ----

Bitmap::Bitmap(int width, int height, bool topDown)
    : width_(width), height_(height), topDown_(topDown), pixels_(size_t(width) * size_t(height) * 4, 0) {}

BitmapHandle CreateDibSection(const BitmapInfoHeader& header) {
  if (header.size < 40 || header.planes != 1 || header.bitCount != 32 || header.compression != BitmapRgb)
    return nullptr;
  // Widened before negating, since the lowest 32-bit value has no positive counterpart. A negative
  // height marks a top-down bitmap.
  const long long height = header.height < 0 ? -static_cast<long long>(header.height) : header.height;
  // At the limit the pixels take 16384 * 16384 * 4 bytes, exactly 1 GiB, so the size computation
  // cannot overflow.
  if (header.width < 1 || header.width > kLargestBitmapSide || height < 1 || height > kLargestBitmapSide) return nullptr;
  return std::make_shared<Bitmap>(int(header.width), int(height), header.height < 0);
}

// ---- Context state ----

DeviceContext::DeviceContext() = default;

DeviceContext::DeviceContext(void* bits, int width, int height, int pitch, std::uint8_t alpha) : alpha_(alpha) {
  // A buffer whose rows cannot hold its width is refused: the context then draws nothing.
  if (bits && width > 0 && height > 0 && pitch >= width * 4LL) {
    // Only the pointer is kept, so the caller's pixels must stay valid for as long as the context
    // draws on them.
    callerBits_ = static_cast<std::uint8_t*>(bits);
    callerWidth_ = width;
    callerHeight_ = height;
    callerPitch_ = pitch;
  }
}

// Text mode is the only one accepted, so it is also the previous mode to report; 0 means refused.
int DeviceContext::SetMapMode(int mode) { return mode == MapModeText ? MapModeText : 0; }

unsigned DeviceContext::SetTextAlign(unsigned align) {
  const unsigned previous = align_;
  align_ = align;
  return previous;
}

ColorRef DeviceContext::SetTextColor(ColorRef color) {
  const ColorRef previous = textColor_;
  textColor_ = color & 0xFFFFFF;
  return previous;
}

ColorRef DeviceContext::SetBkColor(ColorRef color) {
  const ColorRef previous = bkColor_;
  bkColor_ = color & 0xFFFFFF;
  return previous;
}

int DeviceContext::SetBkMode(int mode) {
  if (mode != BackgroundOpaque && mode != BackgroundTransparent) return 0;
  const int previous = bkMode_;
  bkMode_ = mode;
  return previous;
}

// Null is accepted and brings back the default font of ActiveFont. The previous handle is passed
// to the caller, who may select it again later.
FontHandle DeviceContext::SelectFont(FontHandle font) {
  FontHandle previous = std::move(font_);
  font_ = std::move(font);
  return previous;
}

// Selecting null after a bitmap leaves the context without a target, even if it started on the
// caller's pixels.
BitmapHandle DeviceContext::SelectBitmap(BitmapHandle bitmap) {
  BitmapHandle previous = std::move(bitmap_);
  bitmap_ = std::move(bitmap);
  if (bitmap_) callerBits_ = nullptr;  // the bitmap is the target from now on
  return previous;
}

// The default font is made at the first call that needs it and then kept. The result is a borrowed
// pointer: it relies on the context's handle, so do not hold it across SelectFont.
Font* DeviceContext::ActiveFont() const {
  if (font_) return font_.get();
  if (!defaultFont_) defaultFont_ = CreateFont(0, 0, 0, 0, FontWeightNormal, false, false, false, CharsetAnsi, 0, 0,
                                               QualityNonAntialiased, PitchFixed | FamilyModern, "Fixedsys");
  return defaultFont_.get();
}

DeviceContext::Target DeviceContext::CurrentTarget() const {
  Target target;
  if (bitmap_) {
    target.width = bitmap_->Width();
    target.height = bitmap_->Height();
    target.stride = bitmap_->Pitch();
    target.firstRow = bitmap_->Bits();
    if (!bitmap_->TopDown()) {  // the top row is the last one in memory
      // With 3 rows of 40 bytes the top row starts at byte 80 and the stride becomes -40, so row 2
      // lands on byte 0.
      target.firstRow += std::ptrdiff_t(target.height - 1) * target.stride;
      target.stride = -target.stride;
    }
  } else if (callerBits_) {
    target = {callerBits_, callerPitch_, callerWidth_, callerHeight_};
  }
  return target;
}

int DeviceContext::GetDeviceCaps(int index) const {
  const Target target = CurrentTarget();
  switch (index) {
    case CapsLogPixelsX:
    case CapsLogPixelsY: return kScreenDpi;
    case CapsHorizontalResolution: return target.width;
    case CapsVerticalResolution: return target.height;
    case CapsBitsPerPixel: return 32;
    default: return 0;
  }
}

// ---- Drawing ----

bool DeviceContext::FillRect(const Rect& rect, ColorRef color) {
  const Target target = CurrentTarget();
  // Having no target counts as success, as it does in ExtTextOut.
  if (!target.firstRow) return true;
  Canvas{target.firstRow, target.stride, {0, 0, target.width, target.height}, alpha_}.Fill(rect, color & 0xFFFFFF);
  return true;
}

bool DeviceContext::TextOut(int x, int y, const char* text, int length) {
  return ExtTextOut(x, y, 0, nullptr, text, length, nullptr);
}

// Works in two passes, because alignment and background need the full width before the first glyph
// is drawn. Painting goes from back to front: the opaque rectangle, the text cell, the glyphs,
// then underline and strike-out.
bool DeviceContext::ExtTextOut(int x, int y, unsigned options, const Rect* rect, const char* text, int length,
                               const int* dx) {
  if (length < 0 || (length > 0 && !text)) return false;
  Font* font = ActiveFont();
  if (!font) return false;
  const Target target = CurrentTarget();
  if (!target.firstRow) return true;  // a memory context with no bitmap: nothing to draw on
  Canvas canvas{target.firstRow, target.stride, {0, 0, target.width, target.height}, alpha_};
  // Narrowing the clip here limits everything painted below, the background and lines included.
  if ((options & TextOutClipped) && rect) canvas.clip = Intersect(canvas.clip, *rect);
  if ((options & TextOutOpaque) && rect) canvas.Fill(*rect, bkColor_);
  // Comes after the opaque fill, so an empty string can still be used to paint the rectangle.
  if (length == 0) return true;

  Font::Impl& impl = font->Internals();
  // Taken before decoding, as the code page's converter carries state from call to call and must
  // not be shared by two threads at once.
  std::lock_guard lock(impl.mutex);
  const TextMetrics& tm = impl.metrics;
  const std::vector<DecodedChar> chars = impl.codePage.Decode(text, length);
  std::vector<int> advances(chars.size());
  long long width = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (dx) {
      advances[i] = 0;
      // dx holds one entry per byte. A double-byte character at bytes 2 and 3 with spacings 8 and
      // 8 advances by 16.
      for (int b = 0; b < chars[i].byteCount; ++b) advances[i] += dx[chars[i].firstByte + b];
    } else {
      advances[i] = impl.GlyphFor(chars[i].code).advance;
    }
    width += advances[i];
  }
  long long left, top;
  AlignedOrigin(align_, x, y, ClampToInt(width), tm, &left, &top);
  const int cellLeft = ClampToInt(left), cellTop = ClampToInt(top), cellRight = ClampToInt(left + width);
  if (bkMode_ == BackgroundOpaque) canvas.Fill({cellLeft, cellTop, cellRight, cellTop + tm.height}, bkColor_);

  const long long baseline = top + tm.ascent;
  long long pen = left;
  for (size_t i = 0; i < chars.size(); ++i) {
    const Glyph& glyph = impl.GlyphFor(chars[i].code);
    // glyph.top counts upwards from the baseline: baseline 40 and top 9 put the first row at 31.
    const long long glyphLeft = pen + glyph.left, glyphTop = baseline - glyph.top;
    // Tested in 64 bits, so that only positions near the clip reach the int casts below. The pen
    // moves on for skipped glyphs too.
    if (glyph.width > 0 && glyphLeft < canvas.clip.right && glyphLeft + glyph.width > canvas.clip.left &&
        glyphTop < canvas.clip.bottom && glyphTop + glyph.height > canvas.clip.top)
      canvas.Blend(glyph, int(glyphLeft), int(glyphTop), textColor_);
    pen += advances[i];
  }
  const int base = ClampToInt(baseline);
  if (impl.request.underline)
    canvas.Fill({cellLeft, base + impl.underlineTop, cellRight, base + impl.underlineTop + impl.underlineRows}, textColor_);
  if (impl.request.strikeOut)
    canvas.Fill({cellLeft, base + impl.strikeTop, cellRight, base + impl.strikeTop + impl.strikeRows}, textColor_);
  return true;
}

// ---- Measuring ----

bool DeviceContext::GetTextExtentPoint32(const char* text, int length, Size* size) const {
  // Null text is fine when the length is 0; the result is then width 0 with the full line height.
  if (!size || length < 0 || (length > 0 && !text)) return false;
  Font* font = ActiveFont();
  if (!font) return false;
  Font::Impl& impl = font->Internals();
  std::lock_guard lock(impl.mutex);
  long long width = 0;
  // Sums the same advances ExtTextOut uses without dx, so measured and drawn widths agree.
  for (const DecodedChar& c : impl.codePage.Decode(text, length)) width += impl.GlyphFor(c.code).advance;
  size->cx = ClampToInt(width);
  size->cy = impl.metrics.height;
  return true;
}

bool DeviceContext::GetTextMetrics(TextMetrics* metrics) const {
  Font* font = ActiveFont();
  if (!metrics || !font) return false;
  *metrics = font->Metrics();
  return true;
}

// widths must have room for last - first + 1 entries. The limit of 0xFFFF keeps a code within two
// bytes.
bool DeviceContext::GetCharAbcWidths(unsigned first, unsigned last, AbcWidth* widths) const {
  Font* font = ActiveFont();
  if (!widths || !font || last < first || last > 0xFFFF) return false;
  Font::Impl& impl = font->Internals();
  std::lock_guard lock(impl.mutex);
  for (unsigned code = first; code <= last; ++code) {
    // Code 0x8140 becomes the bytes 0x81 0x40, lead byte first; codes up to 0xFF pass as a single
    // byte.
    const char bytes[2] = {char(code > 0xFF ? code >> 8 : code), char(code & 0xFF)};
    const std::vector<DecodedChar> chars = impl.codePage.Decode(bytes, code > 0xFF ? 2 : 1);
    const Glyph& glyph = impl.GlyphFor(chars.empty() ? U'\uFFFD' : chars.front().code);
    AbcWidth& abc = widths[code - first];
    if (glyph.width > 0) {
      // The three parts add up to the advance: left 1, width 6 and advance 8 leave 1. The last
      // part is negative when the ink reaches past the advance.
      abc = {glyph.left, unsigned(glyph.width), glyph.advance - glyph.left - glyph.width};
    } else {
      abc = {0, 0u, glyph.advance};  // a blank has no ink
    }
  }
  return true;
}

bool DeviceContext::GetTextFace(std::string* faceName) const {
  Font* font = ActiveFont();
  if (!faceName || !font) return false;
  *faceName = font->FaceName();
  return true;
}

// ---- Arithmetic ----

int MulDiv(int number, int numerator, int denominator) {
  // -1 reports failure but can also be a true quotient, so the result alone does not tell them
  // apart.
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(number) * numerator;
  const long long magnitude = product < 0 ? -product : product;
  const long long divisor = denominator < 0 ? -static_cast<long long>(denominator) : denominator;
  // Rounding is done on magnitudes and the sign put back after: 5 * 3 / 2 gives (15 + 1) / 2 = 8,
  // and -5 * 3 / 2 gives -8.
  long long quotient = (magnitude + divisor / 2) / divisor;  // halves round away from zero
  if ((product < 0) != (denominator < 0)) quotient = -quotient;
  if (quotient > INT_MAX || quotient < INT_MIN) return -1;
  return int(quotient);
}

}  // namespace platform::gdi

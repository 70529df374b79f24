// The GDI stand-in: fonts, text extents and metrics, and text drawn into 32-bit bitmaps.
//
// Fonts are found by face name through fontconfig (case-insensitively; "Arial", "Courier New"
// and "Times New Roman" resolve to the metric-compatible Liberation faces) and rendered with
// FreeType. "Fixedsys" is built in: DejaVu Sans Mono fitted into an exact 8 by 15 cell.
// Numeric codes (weights, character sets, qualities, options, modes) keep GDI's values; colours
// are COLORREF values 0x00BBGGRR; bitmaps hold 32-bit pixels as bytes B, G, R, X.
// Text arguments are bytes in the code page of the font's character set (1252 for ANSI, the
// matching Windows code page otherwise, double-byte for 128, 129, 134 and 136).
// One thread at a time per font and per drawing context.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::gdi {

// ---- Codes, with GDI's values ---------------------------------------------------------------

using ColorRef = std::uint32_t;  // 0x00BBGGRR
constexpr ColorRef Rgb(int r, int g, int b) {
  return ColorRef(r & 0xFF) | ColorRef(g & 0xFF) << 8 | ColorRef(b & 0xFF) << 16;
}
constexpr int RedOf(ColorRef c) { return int(c & 0xFF); }
constexpr int GreenOf(ColorRef c) { return int(c >> 8 & 0xFF); }
constexpr int BlueOf(ColorRef c) { return int(c >> 16 & 0xFF); }

// Weights.
constexpr int FontWeightDontCare = 0;
constexpr int FontWeightNormal = 400;
constexpr int FontWeightBold = 700;

// Character sets.
constexpr int CharsetAnsi = 0;
constexpr int CharsetDefault = 1;
constexpr int CharsetSymbol = 2;
constexpr int CharsetShiftJis = 128;
constexpr int CharsetHangul = 129;
constexpr int CharsetJohab = 130;
constexpr int CharsetGb2312 = 134;
constexpr int CharsetBig5 = 136;
constexpr int CharsetGreek = 161;
constexpr int CharsetTurkish = 162;
constexpr int CharsetVietnamese = 163;
constexpr int CharsetHebrew = 177;
constexpr int CharsetArabic = 178;
constexpr int CharsetBaltic = 186;
constexpr int CharsetRussian = 204;
constexpr int CharsetThai = 222;
constexpr int CharsetEastEurope = 238;
constexpr int CharsetOem = 255;

// Output qualities. Non-antialiased text is binary ink; draft, proof and default are antialiased.
constexpr int QualityDefault = 0;
constexpr int QualityDraft = 1;
constexpr int QualityProof = 2;
constexpr int QualityNonAntialiased = 3;
constexpr int QualityAntialiased = 4;
constexpr int QualityClearType = 5;

// Precisions (accepted and ignored).
constexpr int OutDefaultPrecision = 0;
constexpr int ClipDefaultPrecision = 0;

// Pitch (low 2 bits) and family (high nibble) of a font request.
constexpr int PitchDefault = 0;
constexpr int PitchFixed = 1;
constexpr int PitchVariable = 2;
constexpr int FamilyDontCare = 0x00;
constexpr int FamilyRoman = 0x10;
constexpr int FamilySwiss = 0x20;
constexpr int FamilyModern = 0x30;
constexpr int FamilyScript = 0x40;
constexpr int FamilyDecorative = 0x50;

// TextMetrics::pitchAndFamily bits. As in GDI, the "fixed pitch" bit is set for VARIABLE pitch.
constexpr int MetricPitchVariable = 0x01;
constexpr int MetricVector = 0x02;
constexpr int MetricTrueType = 0x04;

// ExtTextOut options.
constexpr unsigned TextOutOpaque = 0x0002;
constexpr unsigned TextOutClipped = 0x0004;

// Background modes.
constexpr int BackgroundTransparent = 1;
constexpr int BackgroundOpaque = 2;

// Text alignment (horizontal and vertical parts are or-ed).
constexpr unsigned AlignLeft = 0;
constexpr unsigned AlignRight = 2;
constexpr unsigned AlignCenter = 6;
constexpr unsigned AlignTop = 0;
constexpr unsigned AlignBottom = 8;
constexpr unsigned AlignBaseline = 24;

// Mapping mode: only MM_TEXT (one unit is one pixel, y down) exists.
constexpr int MapModeText = 1;

// Device capability indexes.
constexpr int CapsHorizontalResolution = 8;
constexpr int CapsVerticalResolution = 10;
constexpr int CapsBitsPerPixel = 12;
constexpr int CapsLogPixelsX = 88;
constexpr int CapsLogPixelsY = 90;

// Bitmap compression.
constexpr std::uint32_t BitmapRgb = 0;

// ---- Records --------------------------------------------------------------------------------

struct Size {
  int cx = 0;
  int cy = 0;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// A font request. Height: positive = cell height (ascent + descent), negative = em height,
// 0 = the default 16-pixel em. Width 0 keeps the face's own proportions.
struct LogFont {
  int height = 0;
  int width = 0;
  int escapement = 0;   // ignored: text is always horizontal
  int orientation = 0;  // ignored
  int weight = FontWeightDontCare;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charSet = CharsetAnsi;
  int outPrecision = OutDefaultPrecision;
  int clipPrecision = ClipDefaultPrecision;
  int quality = QualityDefault;
  int pitchAndFamily = PitchDefault | FamilyDontCare;
  std::string faceName;  // 31 characters at most are kept, as in GDI
};

struct TextMetrics {
  int height = 0;  // the cell: ascent + descent
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;  // height - em
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int weight = 0;
  int overhang = 0;
  int digitizedAspectX = 96;
  int digitizedAspectY = 96;
  int firstChar = 32;
  int lastChar = 255;
  int defaultChar = 31;
  int breakChar = 32;
  bool italic = false;
  bool underlined = false;
  bool struckOut = false;
  int pitchAndFamily = 0;  // Metric* bits | Family*
  int charSet = 0;
};

// ABC widths of a character: a = space before the ink, b = the ink's width, c = space after;
// a + b + c is the advance.
struct AbcWidth {
  int a = 0;
  unsigned b = 0;
  int c = 0;
};

// ---- Fonts ----------------------------------------------------------------------------------

class Font {
 public:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const LogFont& Request() const;      // as asked (face name cut to 31 characters)
  const TextMetrics& Metrics() const;
  const std::string& FaceName() const;  // the family used: "Liberation Sans", "Fixedsys", ...
  const std::string& FontFile() const;  // the file it is rendered from

  Impl& Internals() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};
using FontHandle = std::shared_ptr<Font>;

// Creates a font; null only when no face at all can be loaded. A face name that is not
// installed falls back to fontconfig's nearest face, as GDI falls back to a default face.
FontHandle CreateFontIndirect(const LogFont& request);
FontHandle CreateFont(int height, int width, int escapement, int orientation, int weight,
                      bool italic, bool underline, bool strikeOut, int charSet, int outPrecision,
                      int clipPrecision, int quality, int pitchAndFamily, const char* faceName);

// Installed font families (fontconfig's, plus "Fixedsys"), sorted without case, each once.
std::vector<std::string> ListFontFamilies();
// Calls proc with each family name while it returns non-zero; returns the last value returned
// (1 when there are no families).
int EnumFontFamilies(const std::function<int(const std::string& faceName)>& proc);

// ---- Bitmaps --------------------------------------------------------------------------------

struct BitmapInfoHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: rows top-down
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 32;
  std::uint32_t compression = BitmapRgb;
};

// A 32-bit device-independent bitmap; pixels start zeroed. Bits() is the first row in memory
// (the top row of a top-down bitmap, the bottom row of a bottom-up one).
class Bitmap {
 public:
  Bitmap(int width, int height, bool topDown);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool TopDown() const { return topDown_; }
  int Pitch() const { return width_ * 4; }  // bytes per row
  std::uint8_t* Bits() { return pixels_.data(); }
  const std::uint8_t* Bits() const { return pixels_.data(); }

 private:
  int width_;
  int height_;
  bool topDown_;
  std::vector<std::uint8_t> pixels_;
};
using BitmapHandle = std::shared_ptr<Bitmap>;

// Only 32-bit uncompressed single-plane bitmaps, 1 to 16384 pixels a side; else null.
BitmapHandle CreateDibSection(const BitmapInfoHeader& header);

// ---- Drawing contexts -----------------------------------------------------------------------

class DeviceContext {
 public:
  // A memory context, like one compatible with the screen: no bitmap selected yet, so drawing
  // changes nothing until one is. Measuring works without one.
  DeviceContext();
  // A context drawing into the caller's 32-bit pixels (B, G, R, X bytes), rows top-down `pitch`
  // bytes apart; the caller keeps the buffer alive. Touched pixels get `alpha` in their fourth
  // byte (GDI writes 0 there; a render target may want 0xFF).
  DeviceContext(void* bits, int width, int height, int pitch, std::uint8_t alpha = 0);

  int SetMapMode(int mode);  // only MapModeText is accepted; returns the previous mode or 0
  unsigned SetTextAlign(unsigned align);  // returns the previous alignment
  ColorRef SetTextColor(ColorRef color);  // returns the previous colour
  ColorRef SetBkColor(ColorRef color);
  int SetBkMode(int mode);  // returns the previous mode, or 0 for an unknown one
  ColorRef TextColor() const { return textColor_; }
  ColorRef BkColor() const { return bkColor_; }
  int BkMode() const { return bkMode_; }

  // Select returns the previous object. With no font selected the context uses "Fixedsys".
  FontHandle SelectFont(FontHandle font);
  BitmapHandle SelectBitmap(BitmapHandle bitmap);
  const FontHandle& SelectedFont() const { return font_; }
  int GetDeviceCaps(int index) const;  // 96 dpi; the target's size and 32 bits per pixel

  bool TextOut(int x, int y, const char* text, int length);
  // TextOutOpaque fills *rect with the background colour, TextOutClipped clips to it; dx, when
  // given, holds the advance after each byte (a double-byte character advances by the sum of
  // its two). A background mode of BackgroundOpaque also fills the text's cell.
  bool ExtTextOut(int x, int y, unsigned options, const Rect* rect, const char* text, int length,
                  const int* dx);
  bool FillRect(const Rect& rect, ColorRef color);

  // cx = the sum of the advances, cy = the cell height.
  bool GetTextExtentPoint32(const char* text, int length, Size* size) const;
  bool GetTextMetrics(TextMetrics* metrics) const;
  // Codes above 255 are double-byte codes (lead byte << 8 | trail byte).
  bool GetCharAbcWidths(unsigned first, unsigned last, AbcWidth* widths) const;
  bool GetTextFace(std::string* faceName) const;

 private:
  Font* ActiveFont() const;
  struct Target {
    std::uint8_t* firstRow = nullptr;  // top row
    std::ptrdiff_t stride = 0;         // bytes from one row to the one below
    int width = 0;
    int height = 0;
  };
  Target CurrentTarget() const;

  BitmapHandle bitmap_;
  std::uint8_t* callerBits_ = nullptr;
  int callerWidth_ = 0;
  int callerHeight_ = 0;
  int callerPitch_ = 0;
  std::uint8_t alpha_ = 0;
  FontHandle font_;
  mutable FontHandle defaultFont_;
  ColorRef textColor_ = 0x000000;
  ColorRef bkColor_ = 0xFFFFFF;
  int bkMode_ = BackgroundOpaque;
  unsigned align_ = AlignLeft | AlignTop;
};

// number * numerator / denominator in 64 bits, rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit in 32 bits.
int MulDiv(int number, int numerator, int denominator);

}  // namespace platform::gdi

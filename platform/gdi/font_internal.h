// Inside the GDI stand-in: the font record behind a FontHandle, face lookup and code pages.
// Not for other modules; they use gdi.h.
#pragma once

#include "platform/gdi/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <iconv.h>

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::gdi {

// ---- Face lookup (font_matching.cpp) ----

struct FaceLocation {
  std::string file;
  int index = 0;
  std::string family;
};

// Asks fontconfig for the face nearest to a family (matched without case), weight (GDI scale)
// and slant. An empty family picks a generic one from the pitch and family bits.
bool MatchFace(const std::string& family, int weight, bool italic, int pitchAndFamily,
               FaceLocation* found);
std::vector<std::string> InstalledFamilies();

// ---- Code pages (code_pages.cpp) ----

struct DecodedChar {
  char32_t code = 0;
  int firstByte = 0;  // index of its first byte in the text
  int byteCount = 1;
};

// Turns the bytes of a character set's Windows code page into Unicode.
class CodePage {
 public:
  explicit CodePage(int charSet);
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  bool DoubleByte() const { return converter_ != iconv_t(-1); }
  std::vector<DecodedChar> Decode(const char* text, int length);

 private:
  std::array<char32_t, 256> singleByte_{};  // single-byte code pages, and ASCII of double-byte ones
  iconv_t converter_ = iconv_t(-1);         // double-byte code pages only
};

// ---- The font record (font.cpp) ----

struct Glyph {
  int advance = 0;
  int left = 0;  // ink's left column, from the pen
  int top = 0;   // ink's top row, in rows above the baseline
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;  // width * height, 0 (paper) to 255 (ink)
};

FT_Library FreeTypeLibrary();

struct Font::Impl {
  explicit Impl(int charSet) : codePage(charSet) {}
  ~Impl();

  // Renders (once) and returns the glyph of a code point. Callers hold `mutex`.
  const Glyph& GlyphFor(char32_t code);

  LogFont request;
  TextMetrics metrics;
  std::string faceName;
  std::string file;
  FT_Face face = nullptr;
  bool binaryInk = false;    // non-antialiased quality
  bool emboldened = false;   // bold asked of a face that has none
  bool slanted = false;      // italic asked of a face that has none
  bool fixedCell = false;    // the built-in cell face: ink clipped to the cell, fixed advance
  int cellWidth = 0;
  // Underline and strike-out bars: top row relative to the baseline (down positive), rows.
  int underlineTop = 0;
  int underlineRows = 1;
  int strikeTop = 0;
  int strikeRows = 1;
  CodePage codePage;
  std::mutex mutex;
  std::unordered_map<char32_t, Glyph> glyphs;
};

}  // namespace platform::gdi

// Text drawn into 32-bit bitmaps and caller buffers: where ink lands, colours, background modes,
// clipping, and the font-texture build the text module performs.
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>

#include "tests/support/face_ink.h"

namespace gdi = platform::gdi;

namespace {

// The three channels differ from one another, so swapped red and blue bytes cannot pass for the
// right colour.
constexpr gdi::ColorRef kInk = gdi::Rgb(250, 128, 10);  // bytes B=10, G=128, R=250
constexpr gdi::ColorRef kPaper = gdi::Rgb(20, 40, 60);

gdi::FontHandle MakeFont(const char* face, int height, int quality = gdi::QualityNonAntialiased) {
  return gdi::CreateFont(height, 0, 0, 0, gdi::FontWeightNormal, false, false, false, gdi::CharsetAnsi, 0, 0, quality,
                         gdi::PitchVariable, face);
}

// Here y is a row in memory, which is the picture row only for a top-down bitmap. The copy through
// memcpy avoids reading a byte buffer through a pointer of another type.
std::uint32_t PixelAt(const gdi::Bitmap& dib, int x, int y) {
  std::uint32_t p;
  std::memcpy(&p, dib.Bits() + y * dib.Pitch() + x * 4, 4);
  return p;
}
// A ColorRef has red in its low byte, a pixel has blue there, so the channels are put together
// anew. kInk becomes 0x00FA800A: red 250, green 128, blue 10 and a zero top byte.
constexpr std::uint32_t AsPixel(gdi::ColorRef c, std::uint32_t alpha = 0) {
  return std::uint32_t(gdi::BlueOf(c)) | std::uint32_t(gdi::GreenOf(c)) << 8 | std::uint32_t(gdi::RedOf(c)) << 16 | alpha << 24;
}

// A top-down bitmap with every pixel preset to a known value, and a context ready to draw on it.
// The background mode is left at the context's default, which paints the paper; a test that wants
// ink alone sets the transparent mode itself.
struct Canvas {
  gdi::BitmapHandle dib;
  gdi::DeviceContext dc;
  Canvas(int w, int h, const gdi::FontHandle& font, std::uint32_t fill = 0) {
    dib = gdi::CreateDibSection({40, w, -h, 1, 32, gdi::BitmapRgb});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) std::memcpy(dib->Bits() + y * dib->Pitch() + x * 4, &fill, 4);
    dc.SelectBitmap(dib);
    dc.SelectFont(font);
    dc.SetTextColor(kInk);
    dc.SetBkColor(kPaper);
  }
  // The whole 32-bit value has to match, fourth byte included, so a pixel of the right colour with
  // another alpha is not found.
  std::set<std::pair<int, int>> PixelsOf(std::uint32_t value) const {
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < dib->Height(); ++y)
      for (int x = 0; x < dib->Width(); ++x)
        if (PixelAt(*dib, x, y) == value) found.insert({x, y});
    return found;
  }
};

// The ink of a character as the face itself renders it (FreeType, mono, the same em), placed at
// the pen and baseline.
std::set<std::pair<int, int>> FaceInk(const std::string& file, int em, char32_t code, int penX, int baseline) {
  // The baseline is a row of the bitmap, so callers add the font's ascent to the y they gave
  // TextOut.
  return korvex_test::RenderFaceGlyph(file, em, code, penX, baseline).ink;
}

TEST(TextDrawing, GlyphInkIsExactlyWhereTheFaceHasInk) {
  for (char c : {'H', 'g', '@', 'Q'}) {
    SCOPED_TRACE(c);
    gdi::FontHandle font = MakeFont("Arial", -32);
    Canvas canvas(80, 60, font);
    canvas.dc.SetBkMode(gdi::BackgroundTransparent);
    ASSERT_TRUE(canvas.dc.TextOut(10, 5, &c, 1));
    const auto drawn = canvas.PixelsOf(AsPixel(kInk));
    EXPECT_FALSE(drawn.empty());
    // TextOut takes the top of the cell, here row 5, and the reference glyph is placed by its
    // baseline, one ascent lower. The em is 32 because the font was made with height -32.
    EXPECT_EQ(drawn, FaceInk(font->FontFile(), 32, char32_t(c), 10, 5 + font->Metrics().ascent));
    // Non-antialiased ink is binary: every other pixel is untouched.
    EXPECT_EQ(drawn.size() + canvas.PixelsOf(0).size(), size_t(80 * 60));
  }
}

TEST(TextDrawing, FixedCellInkStaysInsideEachCell) {
  gdi::FontHandle font = MakeFont("Fixedsys", 12);
  for (int c = 33; c < 256; ++c) {
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D || c == 0xA0 || c == 0xAD) continue;  // no glyph
    const char ch = char(c);
    // The 8 by 15 cell gets a margin of 10 pixels on every side. Ink that strays out of it is then
    // visible to the check instead of being cut off by the bitmap's edge.
    Canvas canvas(8 + 20, 15 + 20, font);
    canvas.dc.SetBkMode(gdi::BackgroundTransparent);
    canvas.dc.TextOut(10, 10, &ch, 1);
    const auto ink = canvas.PixelsOf(AsPixel(kInk));
    ASSERT_FALSE(ink.empty()) << "code " << c;
    for (auto [x, y] : ink) ASSERT_TRUE(x >= 10 && x < 18 && y >= 10 && y < 25) << "code " << c << " at " << x << "," << y;
  }
  // Readable: distinct letters have distinct ink.
  std::set<std::set<std::pair<int, int>>> shapes;
  // A set of pixel sets keeps equal shapes only once, so 26 entries at the end mean that no two
  // capitals look the same.
  for (char c = 'A'; c <= 'Z'; ++c) {
    Canvas canvas(8, 15, font);
    canvas.dc.TextOut(0, 0, &c, 1);
    shapes.insert(canvas.PixelsOf(AsPixel(kInk)));
  }
  EXPECT_EQ(shapes.size(), 26u);
}

TEST(TextDrawing, OpaqueModeFillsExactlyTheTextCellAndTransparentLeavesThePaper) {
  gdi::FontHandle font = MakeFont("Fixedsys", 12);
  // This value is neither the ink nor the paper, and its fourth byte is not zero, so a write
  // outside the cell shows in any of the four bytes.
  const std::uint32_t before = 0x11223344;
  Canvas opaque(100, 40, font, before);
  opaque.dc.SetBkMode(gdi::BackgroundOpaque);
  opaque.dc.TextOut(7, 9, "Hi there", 8);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      // Eight characters of 8 pixels make the cell 64 wide: columns 7 to 70 and rows 9 to 23.
      const bool inCell = x >= 7 && x < 7 + 64 && y >= 9 && y < 9 + 15;
      const std::uint32_t p = PixelAt(*opaque.dib, x, y);
      if (inCell)
        ASSERT_TRUE(p == AsPixel(kInk) || p == AsPixel(kPaper)) << x << "," << y;
      else
        ASSERT_EQ(p, before) << x << "," << y;
    }
  Canvas transparent(100, 40, font, before);
  transparent.dc.SetBkMode(gdi::BackgroundTransparent);
  transparent.dc.TextOut(7, 9, "Hi there", 8);
  EXPECT_TRUE(transparent.PixelsOf(AsPixel(kPaper)).empty());
  // The mode may only decide about the paper; the ink has to be the same pixels either way.
  EXPECT_EQ(transparent.PixelsOf(AsPixel(kInk)), opaque.PixelsOf(AsPixel(kInk)));
}

TEST(TextDrawing, OpaqueRectangleFillsAndClippedRectangleCutsTheInk) {
  gdi::FontHandle font = MakeFont("Fixedsys", 12);
  Canvas canvas(60, 30, font);
  canvas.dc.SetBkMode(gdi::BackgroundTransparent);
  // Right and bottom are exclusive, so the box covers 12 - 2 = 10 columns and 20 - 3 = 17 rows.
  // The opaque flag has to fill it even though the background mode is transparent.
  const gdi::Rect box{2, 3, 12, 20};
  canvas.dc.ExtTextOut(40, 40, gdi::TextOutOpaque, &box, "W", 1, nullptr);  // text off the bitmap
  EXPECT_EQ(canvas.PixelsOf(AsPixel(kPaper)).size(), size_t(10 * 17));
  // The clip ends at column 4, inside the first M, so that letter is cut and the second one, which
  // starts at column 8, disappears.
  const gdi::Rect clip{0, 0, 4, 30};
  Canvas clipped(60, 30, font);
  clipped.dc.ExtTextOut(0, 0, gdi::TextOutClipped, &clip, "MM", 2, nullptr);
  const auto ink = clipped.PixelsOf(AsPixel(kInk));
  ASSERT_FALSE(ink.empty());
  for (auto [x, y] : ink) EXPECT_LT(x, 4);
  // Per-byte spacing: the second M starts 20 pixels after the first.
  Canvas spaced(60, 30, font);
  // Each entry is the advance after its byte and replaces the font's own 8. The last entry only
  // moves the pen past the end of the text.
  const int dx[2] = {20, 8};
  spaced.dc.ExtTextOut(0, 0, 0, nullptr, "MM", 2, dx);
  // The first M lies within columns 0 to 7, so ink from column 8 on belongs to the second.
  // Comparing the leftmost ink of both removes the side bearing from the result.
  int firstOfSecond = 60;
  for (auto [x, y] : spaced.PixelsOf(AsPixel(kInk)))
    if (x >= 8) firstOfSecond = std::min(firstOfSecond, x);
  int firstOfFirst = 60;
  for (auto [x, y] : spaced.PixelsOf(AsPixel(kInk))) firstOfFirst = std::min(firstOfFirst, x);
  EXPECT_EQ(firstOfSecond - firstOfFirst, 20);
}

TEST(TextDrawing, AlignmentMovesTheCellAroundTheReferencePoint) {
  gdi::FontHandle font = MakeFont("Fixedsys", 12);
  struct Case { unsigned align; int left, top; };
  // The text is 16 by 15 and the reference point is (40, 20). Right alignment puts the left edge
  // at 24, centre at 32. Bottom alignment puts the top at 5, and baseline at 8, because the ascent
  // is 12.
  for (Case c : {Case{gdi::AlignLeft | gdi::AlignTop, 40, 20}, Case{gdi::AlignRight | gdi::AlignTop, 40 - 16, 20},
                 Case{gdi::AlignCenter | gdi::AlignBottom, 40 - 8, 20 - 15},
                 Case{gdi::AlignLeft | gdi::AlignBaseline, 40, 20 - 12}}) {
    Canvas canvas(100, 60, font);
    canvas.dc.SetTextAlign(c.align);
    canvas.dc.TextOut(40, 20, "ab", 2);
    const auto paper = canvas.PixelsOf(AsPixel(kPaper));
    ASSERT_FALSE(paper.empty());
    int left = 100, top = 60, right = 0, bottom = 0;
    // The cell is measured from its paper alone, which works as long as ink never covers one whole
    // edge of it.
    for (auto [x, y] : canvas.PixelsOf(AsPixel(kPaper))) {
      left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    EXPECT_EQ(left, c.left) << c.align;
    EXPECT_EQ(top, c.top) << c.align;
    EXPECT_EQ(right - left + 1, 16) << c.align;
    EXPECT_EQ(bottom - top + 1, 15) << c.align;
  }
}

TEST(TextDrawing, AntialiasedQualityBlendsAndNonAntialiasedDoesNot) {
  // With white on black the blue byte of a pixel is the glyph's coverage there. The canvas starts
  // at zero, the same as the black paper, so pixels outside the text add no level of their own.
  auto levels = [](int quality) {
    Canvas canvas(120, 50, MakeFont("Times New Roman", -30, quality));
    canvas.dc.SetTextColor(gdi::Rgb(255, 255, 255));
    canvas.dc.SetBkColor(gdi::Rgb(0, 0, 0));
    canvas.dc.TextOut(2, 2, "sway", 4);
    std::set<int> found;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 120; ++x) found.insert(canvas.dib->Bits()[y * canvas.dib->Pitch() + x * 4]);
    return found;
  };
  EXPECT_EQ(levels(gdi::QualityNonAntialiased), (std::set<int>{0, 255}));
  EXPECT_GT(levels(gdi::QualityAntialiased).size(), 8u);
}

TEST(TextDrawing, CallerBufferKeepsItsRowPaddingAndGetsTheAlphaAsked) {
  // A row has 80 bytes of pixels and 12 of padding. The buffer is filled with 0xAB so that a write
  // into the padding shows.
  constexpr int w = 20, h = 16, pitch = w * 4 + 12;
  std::vector<std::uint8_t> buffer(size_t(pitch) * h, 0xAB);
  gdi::DeviceContext dc(buffer.data(), w, h, pitch, 0xFF);
  dc.SelectFont(MakeFont("Fixedsys", 12));
  dc.SetTextColor(kInk);
  dc.SetBkColor(kPaper);
  EXPECT_EQ(dc.GetDeviceCaps(gdi::CapsHorizontalResolution), w);
  EXPECT_EQ(dc.GetDeviceCaps(gdi::CapsLogPixelsY), 96);
  // Drawn far past every edge too: nothing outside the rows may change.
  for (int x : {-5, 15, INT_MIN, INT_MAX - 4}) dc.TextOut(x, -3, "XYZ", 3);
  dc.TextOut(3, 2, "AB", 2);
  for (int y = 0; y < h; ++y) {
    for (int x = w * 4; x < pitch; ++x) ASSERT_EQ(buffer[size_t(y) * pitch + x], 0xAB) << "padding of row " << y;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &buffer[size_t(y) * pitch + x * 4];
      // Four bytes still at 0xAB mean an untouched pixel, which keeps its own fourth byte. One
      // that was drawn has to carry the alpha given to the constructor.
      const bool touched = !(p[0] == 0xAB && p[1] == 0xAB && p[2] == 0xAB && p[3] == 0xAB);
      if (touched) {
        ASSERT_EQ(p[3], 0xFF);
      }
    }
  }
  const std::uint8_t* inCell = &buffer[size_t(2) * pitch + 3 * 4];  // top-left of the first cell: paper
  EXPECT_EQ(inCell[0], gdi::BlueOf(kPaper));
  EXPECT_EQ(inCell[1], gdi::GreenOf(kPaper));
  EXPECT_EQ(inCell[2], gdi::RedOf(kPaper));
}

TEST(TextDrawing, BottomUpBitmapsAndContextsWithoutBitmapsOrFonts) {
  gdi::FontHandle font = MakeFont("Fixedsys", 12);
  // The positive height makes the bitmap bottom-up: picture row y is memory row 19 - y. A cell at
  // the top, rows 0 to 14, therefore ends up in memory rows 19 down to 5.
  auto bottomUp = gdi::CreateDibSection({40, 16, 20, 1, 32, gdi::BitmapRgb});
  ASSERT_TRUE(bottomUp);
  gdi::DeviceContext dc;
  dc.SelectFont(font);
  EXPECT_TRUE(dc.TextOut(0, 0, "A", 1));  // no bitmap yet: nothing to draw on, not an error
  dc.SelectBitmap(bottomUp);
  dc.SetTextColor(kInk);
  dc.TextOut(0, 0, "A", 1);  // the cell's 15 rows are the last 15 in memory, its paper white
  for (int row = 0; row < 20; ++row)
    for (int x = 0; x < 16; ++x)
      if (row < 5 || x >= 8) {
        ASSERT_EQ(PixelAt(*bottomUp, x, row), 0u) << x << "," << row;
      }
  // No background colour was set on this context, so its default white shows at the cell's
  // top-left corner, memory row 19, and at its bottom-left corner, row 5.
  EXPECT_EQ(PixelAt(*bottomUp, 0, 19), AsPixel(0xFFFFFF));
  EXPECT_EQ(PixelAt(*bottomUp, 0, 5), AsPixel(0xFFFFFF));
  EXPECT_FALSE(dc.TextOut(0, 0, nullptr, 3));
  EXPECT_FALSE(dc.TextOut(0, 0, "A", -1));

  gdi::DeviceContext bare;  // no font selected: the default face measures
  gdi::Size size;
  ASSERT_TRUE(bare.GetTextExtentPoint32("abc", 3, &size));
  // Three characters of 8 pixels, the cell of the built-in face.
  EXPECT_EQ(size.cx, 24);
  EXPECT_EQ(size.cy, 15);

  // Each header differs in one field from a usable 4 by 4 one of 32 bits: zero width, 24 bits per
  // pixel, a height that cannot be negated, another compression value, and a very large width.
  for (gdi::BitmapInfoHeader bad : {gdi::BitmapInfoHeader{40, 0, -4, 1, 32, 0}, gdi::BitmapInfoHeader{40, 4, -4, 1, 24, 0},
                                    gdi::BitmapInfoHeader{40, 4, INT_MIN, 1, 32, 0}, gdi::BitmapInfoHeader{40, 4, -4, 1, 32, 3},
                                    gdi::BitmapInfoHeader{40, 100000, -4, 1, 32, 0}})
    EXPECT_FALSE(gdi::CreateDibSection(bad));
}

// The font texture build: fixedsys 12 on a 256 texture, white on black, one character at a time
// with the pen stepping cx + 16 and rows cy + 2 (the last rows fall below the texture); the
// blue byte's top nibble is the glyph mask.
TEST(TextDrawing, FontTextureBuildGivesABinaryMaskInsideEachGlyphRectangle) {
  gdi::DeviceContext dc;
  // The call returns the mode that was in force before, so this also shows that a new context
  // starts in text mode.
  EXPECT_EQ(dc.SetMapMode(gdi::MapModeText), gdi::MapModeText);
  dc.SetTextAlign(gdi::AlignLeft | gdi::AlignTop);
  gdi::FontHandle font = gdi::CreateFont(12, 0, 0, 0, 400, false, false, false, 0, 0, 0, 3, 2, "fixedsys");
  dc.SelectFont(font);
  gdi::Size g;
  // Measuring comes before any bitmap is selected, since the texture's side is chosen from the
  // result.
  dc.GetTextExtentPoint32("g", 1, &g);
  ASSERT_EQ(g.cy, 15);  // 15 and below: side 256
  const int side = 256;
  auto dib = gdi::CreateDibSection({40, side, -side, 1, 32, gdi::BitmapRgb});
  dc.SelectBitmap(dib);
  dc.SetTextColor(0xFFFFFF);
  dc.SetBkColor(0);
  std::vector<std::vector<bool>> owned(side, std::vector<bool>(side, false));
  int x = 0, y = 0, inkTexels = 0;
  for (int c = 32; c < 256; ++c) {
    const char ch = char(c);
    gdi::Size s;
    dc.GetTextExtentPoint32(&ch, 1, &s);
    // Glyphs are 8 + 16 = 24 apart, so a row holds 11 of them, at x = 0 to 240; at 264 the line
    // wraps. The 224 characters take 21 rows of 17 pixels, and the last row starts at y = 340.
    if (x + s.cx + 1 > side) x = 0, y += s.cy + 2;
    dc.ExtTextOut(x, y, gdi::TextOutOpaque, nullptr, &ch, 1, nullptr);
    // The rectangle takes in one column and one row beyond the cell, and is cut at the texture's
    // edge so that owned is not indexed out of range.
    for (int v = y; v <= std::min(side - 1, y + s.cy); ++v)
      for (int u = x; u <= std::min(side - 1, x + s.cx); ++u) owned[v][u] = true;
    x += s.cx + 16;
  }
  EXPECT_GT(y, side);  // the pen runs off the bottom: those glyphs are clipped, not written out of bounds
  for (int v = 0; v < side; ++v)
    for (int u = 0; u < side; ++u) {
      const std::uint8_t* p = dib->Bits() + v * dib->Pitch() + u * 4;
      // Black gives a top nibble of 0 and white gives 15. A value in between would mean that the
      // glyph was blended.
      const int n = p[0] >> 4;
      ASSERT_TRUE(n == 0 || n == 15) << u << "," << v;
      ASSERT_EQ(p[3], 0);  // GDI leaves the fourth byte 0
      if (n) {
        ++inkTexels;
        ASSERT_TRUE(owned[v][u]) << "ink outside every glyph rectangle at " << u << "," << v;
      }
    }
  // That is an average of 8 texels for each of the 224 codes, although only the first 15 rows, 165
  // glyphs, fit whole on the texture.
  EXPECT_GT(inkTexels, 224 * 8);
}

TEST(TextDrawing, UnderlineAndStrikeOutDrawBarsAcrossTheText) {
  gdi::FontHandle plain = MakeFont("Arial", -20);
  gdi::FontHandle barred = gdi::CreateFont(-20, 0, 0, 0, 400, false, true, true, 0, 0, 0, 3, 2, "Arial");
  ASSERT_TRUE(barred->Metrics().underlined && barred->Metrics().struckOut);
  Canvas a(60, 30, plain), b(60, 30, barred);
  a.dc.SetBkMode(gdi::BackgroundTransparent);
  b.dc.SetBkMode(gdi::BackgroundTransparent);
  a.dc.TextOut(0, 0, "__ii", 4);
  b.dc.TextOut(0, 0, "__ii", 4);
  const auto plainInk = a.PixelsOf(AsPixel(kInk)), barredInk = b.PixelsOf(AsPixel(kInk));
  EXPECT_GT(barredInk.size(), plainInk.size());
  // The bars may only add ink. Every plain pixel must still be there, which also means that the
  // glyphs have not moved.
  for (auto p : plainInk) EXPECT_TRUE(barredInk.count(p));
}

}  // namespace

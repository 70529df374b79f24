// Font creation and metrics: the GDI height rule, face names through fontconfig, and the
// built-in 8 by 15 cell face that the text module's layout relies on.
#include "platform/gdi/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace gdi = platform::gdi;

namespace {

// Width 0 leaves the face its natural proportions. Non-antialiased is the default quality, so a
// test that wants smooth glyphs has to ask for them.
gdi::FontHandle MakeFont(const char* face, int height, int weight = gdi::FontWeightNormal, bool italic = false,
                         int quality = gdi::QualityNonAntialiased) {
  return gdi::CreateFont(height, 0, 0, 0, weight, italic, false, false, gdi::CharsetAnsi, gdi::OutDefaultPrecision,
                         gdi::ClipDefaultPrecision, quality, gdi::PitchVariable, face);
}

// EXPECT is used rather than ASSERT because ASSERT returns without a value, which does not compile
// in a function that returns one. A failed call is reported and the test goes on with whatever
// size holds.
gdi::Size Extent(gdi::DeviceContext& dc, const char* text) {
  gdi::Size size;
  EXPECT_TRUE(dc.GetTextExtentPoint32(text, int(std::strlen(text)), &size));
  return size;
}

// Rows of ink of one character drawn at the top of a tall bitmap.
int InkRows(const gdi::FontHandle& font, char c) {
  gdi::DeviceContext dc;
  dc.SelectFont(font);
  // The negative height makes the bitmap top-down, so row y in memory is row y of the picture. 400
  // rows leave ample room for the 100 pixel fonts drawn from row 10.
  auto dib = gdi::CreateDibSection({40, 400, -400, 1, 32, gdi::BitmapRgb});
  dc.SelectBitmap(dib);
  dc.SetTextColor(gdi::Rgb(255, 255, 255));
  dc.SetBkMode(gdi::BackgroundTransparent);
  dc.TextOut(10, 10, &c, 1);
  int first = -1, last = -1;
  // White ink sets every colour byte, so looking at the first byte of each pixel is enough to find
  // it.
  for (int y = 0; y < dib->Height(); ++y)
    for (int x = 0; x < dib->Width(); ++x)
      if (dib->Bits()[y * dib->Pitch() + x * 4] != 0) {
        if (first < 0) first = y;
        last = y;
      }
  // This is the span from the first inked row to the last, gaps included: rows 12 to 14 give 3. No
  // ink at all gives 0.
  return first < 0 ? 0 : last - first + 1;
}

// The font file's own design numbers, read with FreeType apart from the stand-in.
struct Design {
  // All four are in font design units; dividing by unitsPerEm and multiplying by the em in pixels
  // turns them into pixels.
  double unitsPerEm, capHeight, winAscent, winDescent;
};
Design ReadDesign(const std::string& file) {
  FT_Library library;
  FT_Face face;
  // Everything stays zero when the library or the file cannot be opened. Callers have to check for
  // that before dividing by these numbers.
  Design d{};
  if (FT_Init_FreeType(&library) != 0) return d;
  if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
    // The table belongs to the face, so its numbers are copied into d before FT_Done_Face releases
    // it.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    d = {double(face->units_per_EM), double(os2->sCapHeight), double(os2->usWinAscent), double(os2->usWinDescent)};
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return d;
}

TEST(FixedCellFace, EveryCharacterIsEightByFifteenAtTheTextModuleHeights) {
  // Each of these heights must end up at a scale of one. 29 is the largest that does, since two
  // cells need 30, and 0 asks for the default size.
  for (int height : {12, 15, -12, -15, 0, 29}) {
    SCOPED_TRACE(height);
    gdi::FontHandle font = MakeFont("fixedsys", height);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->FaceName(), "Fixedsys");
    const gdi::TextMetrics& tm = font->Metrics();
    EXPECT_EQ(tm.height, 15);
    EXPECT_EQ(tm.ascent, 12);
    EXPECT_EQ(tm.descent, 3);
    EXPECT_EQ(tm.internalLeading, 0);
    EXPECT_EQ(tm.aveCharWidth, 8);
    EXPECT_EQ(tm.maxCharWidth, 8);
    EXPECT_EQ(tm.pitchAndFamily & gdi::MetricPitchVariable, 0);
    gdi::DeviceContext dc;
    dc.SelectFont(font);
    // Codes from 128 up turn negative where char is signed, so the loop also covers the step from
    // a char back to a byte value. ASSERT stops at the first bad code instead of reporting up to
    // 224 of them.
    for (int c = 32; c < 256; ++c) {
      const char ch = char(c);
      gdi::Size size;
      ASSERT_TRUE(dc.GetTextExtentPoint32(&ch, 1, &size));
      ASSERT_EQ(size.cx, 8) << "code " << c;
      ASSERT_EQ(size.cy, 15) << "code " << c;
    }
  }
}

TEST(FixedCellFace, NameIsMatchedWithoutCaseAndStylesKeepTheCell) {
  for (const char* name : {"Fixedsys", "FIXEDSYS", " fixedsys "}) {
    gdi::FontHandle font = MakeFont(name, 12);
    ASSERT_TRUE(font) << name;
    EXPECT_EQ(font->FaceName(), "Fixedsys") << name;
  }
  // Bold, italic and both together: the 12 characters must still measure 12 * 8 = 96 pixels, so
  // neither emboldening nor slanting may widen the advance.
  for (auto [weight, italic] : {std::pair{700, false}, {400, true}, {700, true}}) {
    gdi::FontHandle font = MakeFont("fixedsys", 12, weight, italic);
    ASSERT_TRUE(font);
    gdi::DeviceContext dc;
    dc.SelectFont(font);
    const gdi::Size size = Extent(dc, "Hello, world");
    EXPECT_EQ(size.cx, 12 * 8);
    EXPECT_EQ(size.cy, 15);
  }
}

TEST(FixedCellFace, LargerHeightsScaleTheCellByWholeMultiples) {
  struct Case { int height, cellWidth, cellHeight; };
  // The factor is the size of the height divided by 15, rounded down: 30 gives 2, -44 gives 2 as
  // well, and 45 gives 3. The extreme heights stop at 8, a cell of 64 by 120. INT_MIN matters on
  // its own because its negation does not fit in an int.
  for (Case c : {Case{30, 16, 30}, Case{-44, 16, 30}, Case{45, 24, 45}, Case{INT_MAX, 64, 120}, Case{INT_MIN, 64, 120}}) {
    gdi::FontHandle font = MakeFont("Fixedsys", c.height);
    ASSERT_TRUE(font) << c.height;
    EXPECT_EQ(font->Metrics().height, c.cellHeight) << c.height;
    EXPECT_EQ(font->Metrics().aveCharWidth, c.cellWidth) << c.height;
  }
}

TEST(FaceNames, WindowsCoreFacesResolveToLiberationWithoutCase) {
  struct Case { const char* asked; const char* family; bool fixedPitch; };
  for (Case c : {Case{"Arial", "Liberation Sans", false}, Case{"aRIAL", "Liberation Sans", false},
                 Case{"Courier New", "Liberation Mono", true}, Case{"courier new", "Liberation Mono", true},
                 Case{"Times New Roman", "Liberation Serif", false}, Case{"TIMES NEW ROMAN", "Liberation Serif", false}}) {
    gdi::FontHandle font = MakeFont(c.asked, -16);
    ASSERT_TRUE(font) << c.asked;
    EXPECT_EQ(font->FaceName(), c.family) << c.asked;
    // The bit is set for a face whose pitch varies, so a clear bit is what stands for fixed pitch.
    EXPECT_EQ((font->Metrics().pitchAndFamily & gdi::MetricPitchVariable) == 0, c.fixedPitch) << c.asked;
    gdi::DeviceContext dc;
    dc.SelectFont(font);
    std::string face;
    // The context reports the family that was resolved, not the name that was asked for.
    ASSERT_TRUE(dc.GetTextFace(&face));
    EXPECT_EQ(face, c.family);
  }
}

TEST(FaceNames, BoldAndItalicPickTheStyledFilesAndUnknownFacesFallBack) {
  // Only part of the path is compared, so the test does not depend on the directory the fonts are
  // installed in.
  EXPECT_NE(MakeFont("Arial", -16, 700)->FontFile().find("LiberationSans-Bold"), std::string::npos);
  EXPECT_NE(MakeFont("Arial", -16, 400, true)->FontFile().find("LiberationSans-Italic"), std::string::npos);
  EXPECT_EQ(MakeFont("Arial", -16, 700)->Metrics().weight, 700);
  gdi::FontHandle fallback = MakeFont("No Such Face Anywhere", -16);
  ASSERT_TRUE(fallback);
  EXPECT_FALSE(fallback->FaceName().empty());
  // Which face answers for an unknown name is left open, but the height rule still holds for it:
  // -16 asks for an em of 16, which is the height without its internal leading.
  EXPECT_EQ(fallback->Metrics().height - fallback->Metrics().internalLeading, 16);
}

// Positive heights are cells (ascent + descent), negative ones ems; the drawn capital shows the
// em that was really used, from the face's own cap height.
TEST(HeightRule, PositiveIsTheCellAndNegativeTheEm) {
  for (const char* face : {"Arial", "Times New Roman", "Courier New"}) {
    for (int height : {20, -20, 100, -100}) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(height));
      gdi::FontHandle font = MakeFont(face, height);
      ASSERT_TRUE(font);
      const Design design = ReadDesign(font->FontFile());
      // ReadDesign gives zeros on failure, and this check stops the test before they are used as
      // divisors.
      ASSERT_GT(design.capHeight, 0);
      const gdi::TextMetrics& tm = font->Metrics();
      // A positive height is shared between ascent and descent, so the em is smaller than the
      // height. With 1000 units per em and 1200 units of ascent plus descent, height 20 would give
      // an em of 20 * 1000 / 1200, about 16.7 pixels. A negative height is the em itself.
      const double em = height > 0 ? height * design.unitsPerEm / (design.winAscent + design.winDescent) : -height;
      if (height > 0) {
        EXPECT_EQ(tm.height, height);
      } else {
        EXPECT_EQ(tm.height - tm.internalLeading, -height);
      }
      EXPECT_EQ(tm.ascent + tm.descent, tm.height);
      // The metric is a whole number of pixels while the computed value is not, hence the
      // tolerance of one.
      EXPECT_NEAR(tm.ascent, design.winAscent * em / design.unitsPerEm, 1.0);
      // The allowance is wider here because both the top and the bottom edge of the drawn capital
      // land on whole rows.
      EXPECT_NEAR(InkRows(font, 'H'), design.capHeight * em / design.unitsPerEm, 1.5);
    }
  }
}

TEST(HeightRule, WidthScalesTheAverageCharacterWidth) {
  // The second argument is the wanted average character width. Both fonts share the em of 32, so
  // only their horizontal scale may differ, and the heights are compared to show it.
  gdi::FontHandle narrow = gdi::CreateFont(-32, 8, 0, 0, 400, false, false, false, 0, 0, 0, 3, 2, "Arial");
  gdi::FontHandle wide = gdi::CreateFont(-32, 30, 0, 0, 400, false, false, false, 0, 0, 0, 3, 2, "Arial");
  ASSERT_TRUE(narrow && wide);
  EXPECT_NEAR(narrow->Metrics().aveCharWidth, 8, 1);
  EXPECT_NEAR(wide->Metrics().aveCharWidth, 30, 1);
  EXPECT_EQ(narrow->Metrics().height, wide->Metrics().height);
  gdi::DeviceContext dc;
  dc.SelectFont(narrow);
  const int narrowWidth = Extent(dc, "Hello").cx;
  dc.SelectFont(wide);
  // The widths asked for are 30 and 8, a ratio of 3.75. Testing for more than 3 leaves room for
  // advances that were rounded to whole pixels.
  EXPECT_GT(Extent(dc, "Hello").cx, 3 * narrowWidth);
}

TEST(HeightRule, ExtentIsTheSumOfAdvancesAndTheSameAtEveryQuality) {
  gdi::FontHandle mono = MakeFont("Arial", -16, 400, false, gdi::QualityNonAntialiased);
  gdi::FontHandle smooth = MakeFont("Arial", -16, 400, false, gdi::QualityAntialiased);
  gdi::DeviceContext dc;
  dc.SelectFont(mono);
  const gdi::Size hello = Extent(dc, "Hello");
  int sum = 0;
  // Each character is measured alone and the advances are added. Equality with the whole word
  // means that no kerning is applied between neighbours.
  for (char c : std::string("Hello")) sum += Extent(dc, std::string(1, c).c_str()).cx;
  EXPECT_EQ(hello.cx, sum);
  EXPECT_EQ(hello.cy, mono->Metrics().height);
  EXPECT_EQ(Extent(dc, "").cx, 0);
  gdi::AbcWidth abc[5];
  // The range includes both ends, so H to L fills exactly the five entries of the array.
  ASSERT_TRUE(dc.GetCharAbcWidths('H', 'L', abc));
  EXPECT_EQ(abc[0].a + int(abc[0].b) + abc[0].c, Extent(dc, "H").cx);
  EXPECT_GT(abc[0].b, 0u);
  dc.SelectFont(smooth);
  // Layout must not depend on the quality, so the smooth font has to advance by the same whole
  // pixels as the mono one.
  EXPECT_EQ(Extent(dc, "Hello").cx, hello.cx);
}

TEST(Arithmetic, MulDivRoundsHalvesAwayFromZero) {
  struct Case { int a, b, c, expected; };
  // 12 * 96 / 72 = 16 is the usual step from points to pixels at 96 dots per inch. 5 / 2 = 2.5
  // goes to 3 and -2.5 to -3, while 7 / 3 = 2.33 goes down to 2. A zero divisor and a result too
  // large for an int both give -1. The last case has a product that overflows 32 bits but a
  // quotient that fits, so the product has to be held in a wider type.
  for (Case t : {Case{12, 96, 72, 16}, Case{-12, 96, 72, -16}, Case{5, 1, 2, 3}, Case{-5, 1, 2, -3},
                 Case{5, 1, -2, -3}, Case{-5, -1, -2, -3}, Case{7, 1, 3, 2}, Case{1, 1, 0, -1},
                 Case{INT_MAX, 2, 1, -1}, Case{INT_MAX, INT_MAX, INT_MAX, INT_MAX}}) {
    EXPECT_EQ(gdi::MulDiv(t.a, t.b, t.c), t.expected) << t.a << " " << t.b << " " << t.c;
  }
}

}  // namespace

// Character sets: bytes of the Windows code pages decoded to characters, single- and double-byte.
#include "platform/gdi/font_internal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace gdi = platform::gdi;

namespace {

// The length comes from strlen, so a zero byte would end the input early and cannot be part of a
// case. Only the codes are kept; byte positions are checked on Decode itself further down.
std::vector<char32_t> Codes(int charSet, const char* bytes) {
  gdi::CodePage page(charSet);
  std::vector<char32_t> codes;
  for (const gdi::DecodedChar& c : page.Decode(bytes, int(std::strlen(bytes)))) codes.push_back(c.code);
  return codes;
}

TEST(CodePages, SingleByteCharacterSetsUseTheirWindowsCodePage) {
  struct Case { int charSet; const char* bytes; std::vector<char32_t> codes; };
  const Case cases[] = {
      {gdi::CharsetAnsi, "A\x80\xE9\xFF", {U'A', U'\u20AC', U'\u00E9', U'\u00FF'}},
      {gdi::CharsetAnsi, "\x81\x8D", {U'\u0081', U'\u008D'}},  // left undefined by 1252: kept as they are
      {gdi::CharsetDefault, "\x93\x94", {U'\u201C', U'\u201D'}},
      {gdi::CharsetRussian, "\xC0\xFF", {U'\u0410', U'\u044F'}},
      {gdi::CharsetGreek, "\xC1", {U'\u0391'}},
      {gdi::CharsetEastEurope, "\x8A", {U'\u0160'}},
      {gdi::CharsetOem, "\xDB", {U'\u2588'}},
      {77, "\x80", {U'\u20AC'}},  // an unknown set reads as ANSI
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(c.charSet, c.bytes), c.codes) << "charset " << c.charSet;
}

TEST(CodePages, DoubleByteCharacterSetsTakeLeadAndTrailBytesTogether) {
  struct Case { int charSet; const char* bytes; std::vector<char32_t> codes; };
  // The Shift-JIS literal is split before B because a hex escape swallows every hex digit after
  // it: "\xA0B" would be one escape too large for a char.
  const Case cases[] = {
      {gdi::CharsetShiftJis, "A\x82\xA0" "B", {U'A', U'\u3042', U'B'}},
      {gdi::CharsetShiftJis, "\xB1", {U'\uFF71'}},  // half-width katakana: one byte
      {gdi::CharsetHangul, "\xB0\xA1", {U'\uAC00'}},
      {gdi::CharsetGb2312, "\xC4\xE3", {U'\u4F60'}},
      {gdi::CharsetBig5, "\xA4\xA4", {U'\u4E2D'}},
      {gdi::CharsetShiftJis, "x\x82", {U'x', U'\uFFFD'}},  // a final lead byte alone
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(c.charSet, c.bytes), c.codes) << "charset " << c.charSet;

  gdi::CodePage page(gdi::CharsetShiftJis);
  EXPECT_TRUE(page.DoubleByte());
  // The bytes are A, 82, A0, B at offsets 0 to 3. The pair is therefore character 1, at byte 1 and
  // two bytes long, and the B after it starts at byte 3 rather than 2.
  const auto chars = page.Decode("A\x82\xA0" "B", 4);
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[1].firstByte, 1);
  EXPECT_EQ(chars[1].byteCount, 2);
  EXPECT_EQ(chars[2].firstByte, 3);
  EXPECT_FALSE(gdi::CodePage(gdi::CharsetAnsi).DoubleByte());
}

TEST(CodePages, ADoubleByteCharacterMeasuresAndSpacesAsOne) {
  gdi::FontHandle font = gdi::CreateFont(-16, 0, 0, 0, 400, false, false, false, gdi::CharsetShiftJis, 0, 0, 3, 2, "MS Gothic");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->Metrics().charSet, gdi::CharsetShiftJis);
  gdi::DeviceContext dc;
  dc.SelectFont(font);
  gdi::Size one, two;
  // Counts are in bytes, so 2 here is one character and 4 below is two.
  dc.GetTextExtentPoint32("\x82\xA0", 2, &one);
  dc.GetTextExtentPoint32("\x82\xA0\x82\xA0", 4, &two);
  gdi::AbcWidth abc;
  // A double-byte character is asked for with its lead byte in the high half of the code, 82 then
  // A0. Its a, b and c parts add up to the advance; b is cast so that the sum stays signed.
  ASSERT_TRUE(dc.GetCharAbcWidths(0x82A0, 0x82A0, &abc));
  EXPECT_EQ(one.cx, abc.a + int(abc.b) + abc.c);
  EXPECT_EQ(two.cx, 2 * one.cx);
}

TEST(FontFamilies, ListIsSortedWithoutCaseUniqueAndHoldsTheInstalledFaces) {
  const std::vector<std::string> names = gdi::ListFontFamilies();
  for (const char* expected : {"Liberation Sans", "Liberation Mono", "Liberation Serif", "DejaVu Sans Mono", "Fixedsys"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  // Strictly less than, so two names that differ only in case fail here as well as names out of
  // order.
  for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(strcasecmp(names[i - 1].c_str(), names[i].c_str()), 0) << names[i];

  int seen = 0;
  // The callback returns 1 for the first name and 0 for the second. Enumeration must stop at that
  // 0 and hand it back, so exactly two calls are seen.
  EXPECT_EQ(gdi::EnumFontFamilies([&](const std::string&) { return ++seen < 2 ? 1 : 0; }), 0);
  EXPECT_EQ(seen, 2);
  std::vector<std::string> all;
  EXPECT_EQ(gdi::EnumFontFamilies([&](const std::string& name) { all.push_back(name); return 1; }), 1);
  EXPECT_EQ(all, names);
}

}  // namespace

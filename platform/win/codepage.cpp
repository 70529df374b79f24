// Windows-1252 <-> UTF-8. Bytes 0x80-0x9F carry typographic characters; the five bytes the code
// page leaves undefined map to the C1 control of the same number, so every byte round-trips.
#include "platform/win/codepage.h"

#include <cstdint>

namespace platform::win {
namespace {

// Indexed by the byte minus 0x80: byte 0x80 gives U+20AC, and the undefined 0x81 gives U+0081.
constexpr char16_t kHighHalf[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Stops at three bytes, enough for the code page, whose highest character is U+2122. U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Returns -1 for a character the code page lacks. U+0080 is one, as byte 0x80 belongs to the euro
// sign.
int CodePointToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHighHalf[i] == cp) return 0x80 + i;
  return -1;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kHighHalf[c - 0x80] : c);
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // The lead byte's high bits give the number of bytes that follow, and the mask keeps its
    // payload: 0xE2 gives 2 and leaves 0x02.
    const int extra = (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 0;
    char32_t cp = lead & (0x3F >> extra);
    // Checks that the last continuation byte lies inside the text before the loop reads any.
    bool valid = extra > 0 && i + extra < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!valid) {  // a stray continuation byte or a cut sequence: drop the lead byte
      // Skips one byte only, so E2 82 followed by "A" loses two bytes but keeps the "A".
      ++i;
      continue;
    }
    i += extra + 1;
    const int byte = CodePointToCp1252(cp);
    // A whole sequence without an equivalent becomes a single "?".
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

}  // namespace platform::win

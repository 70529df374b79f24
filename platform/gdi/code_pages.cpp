// Character sets to Windows code pages, decoded with iconv. Single-byte pages become a
// 256-entry table once per character set; double-byte pages are decoded one character at a time
// so that each character knows which bytes it came from (ExtTextOut's spacing is per byte).
#include "platform/gdi/font_internal.h"

#include <cerrno>
#include <map>

namespace platform::gdi {
namespace {

const char* CodePageName(int charSet) {
  switch (charSet) {
    case CharsetShiftJis: return "CP932";
    case CharsetHangul: return "CP949";
    case CharsetJohab: return "JOHAB";
    case CharsetGb2312: return "CP936";
    case CharsetBig5: return "CP950";
    case CharsetSymbol: return "ISO-8859-1";  // symbol faces map bytes straight to codes
    case CharsetGreek: return "CP1253";
    case CharsetTurkish: return "CP1254";
    case CharsetVietnamese: return "CP1258";
    case CharsetHebrew: return "CP1255";
    case CharsetArabic: return "CP1256";
    case CharsetBaltic: return "CP1257";
    case CharsetRussian: return "CP1251";
    case CharsetThai: return "CP874";
    case CharsetEastEurope: return "CP1250";
    case CharsetOem: return "CP437";
    default: return "CP1252";  // ANSI, DEFAULT and anything unknown
  }
}

bool IsDoubleByte(int charSet) {
  return charSet == CharsetShiftJis || charSet == CharsetHangul || charSet == CharsetJohab ||
         charSet == CharsetGb2312 || charSet == CharsetBig5;
}

// Converts one complete character; false when the bytes are no character (or an incomplete one).
bool ConvertOne(iconv_t converter, const char* bytes, size_t count, char32_t* code) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  size_t inLeft = count;
  unsigned char out[16];
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  if (iconv(converter, &in, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0) return false;
  iconv(converter, nullptr, nullptr, &outPtr, &outLeft);  // flush a held-back character
  if (sizeof out - outLeft < 4) return false;
  *code = char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
  return true;
}

std::array<char32_t, 256> BuildSingleByteTable(const char* codePage) {
  std::array<char32_t, 256> table;
  for (int b = 0; b < 256; ++b) table[b] = char32_t(b);  // bytes the page leaves undefined
  iconv_t converter = iconv_open("UTF-32LE", codePage);
  if (converter == iconv_t(-1)) return table;
  for (int b = 1; b < 256; ++b) {
    char byte = char(b);
    char32_t code;
    if (ConvertOne(converter, &byte, 1, &code)) table[b] = code;
  }
  iconv_close(converter);
  return table;
}

const std::array<char32_t, 256>& SingleByteTable(const char* codePage) {
  static std::mutex mutex;
  static std::map<std::string, std::array<char32_t, 256>> tables;
  std::lock_guard lock(mutex);
  auto it = tables.find(codePage);
  if (it == tables.end()) it = tables.emplace(codePage, BuildSingleByteTable(codePage)).first;
  return it->second;
}

}  // namespace

CodePage::CodePage(int charSet) {
  const char* name = CodePageName(charSet);
  if (IsDoubleByte(charSet)) {
    converter_ = iconv_open("UTF-32LE", name);
    for (int b = 0; b < 128; ++b) singleByte_[b] = char32_t(b);
  }
  if (converter_ == iconv_t(-1)) singleByte_ = SingleByteTable(IsDoubleByte(charSet) ? "CP1252" : name);
}

CodePage::~CodePage() {
  if (converter_ != iconv_t(-1)) iconv_close(converter_);
}

std::vector<DecodedChar> CodePage::Decode(const char* text, int length) {
  std::vector<DecodedChar> chars;
  if (!text || length <= 0) return chars;
  chars.reserve(size_t(length));
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (int i = 0; i < length;) {
    if (!DoubleByte() || bytes[i] < 0x80) {
      chars.push_back({singleByte_[bytes[i]], i, 1});
      ++i;
      continue;
    }
    char32_t code;
    if (ConvertOne(converter_, text + i, 1, &code)) {  // a single-byte character above 127
      chars.push_back({code, i, 1});
      ++i;
    } else if (i + 1 < length && ConvertOne(converter_, text + i, 2, &code)) {
      chars.push_back({code, i, 2});
      i += 2;
    } else {  // a stray or final lead byte: one unknown character
      chars.push_back({U'\uFFFD', i, 1});
      ++i;
    }
  }
  return chars;
}

}  // namespace platform::gdi

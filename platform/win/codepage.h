// The single-byte code page (Windows-1252) the engine's strings use, to and from UTF-8 (what
// SDL, X11 and the clipboard speak).
#pragma once

#include <string>
#include <string_view>

namespace platform::win {

std::string Cp1252ToUtf8(std::string_view text);
// Characters without a cp1252 byte become '?'; malformed UTF-8 bytes are dropped.
std::string Utf8ToCp1252(std::string_view text);
// The cp1252 byte of one Unicode code point, or -1 when it has none.
int CodePointToCp1252(char32_t codePoint);

}  // namespace platform::win

// Font settings, measuring, and the list of font families.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/checklist.h"
#include "engine/core/module_entries.h"
#include "engine/text/text_state.h"

namespace gdi = platform::gdi;

namespace {

// The face buffer holds 79 characters and its terminator; longer names are cut.
void StoreFaceName(const char* name) {
  // The clear comes first because strncpy writes no terminator when the name fills its whole
  // limit; the last byte is then the zero left here.
  std::memset(g_TextFaceName, 0, sizeof g_TextFaceName);
  std::strncpy(g_TextFaceName, name, sizeof g_TextFaceName - 1);
}

// Both flags are stored before the single rebuild, so a change of both, as in SetTextToBoldItalic,
// builds the font texture once and never from a half-changed style.
void SetStyle(uint8_t bold, uint8_t italic) {
  g_TextBold = bold;
  g_TextItalic = italic;
  RebuildFontTexture();
}

void SetOpaque(uint8_t opaque) {
  g_TextOpaque = opaque;
  RebuildFontTexture();
}

}  // namespace

// A null name drops the whole call, character set included. Name and set are both in place before
// the rebuild reads them.
void SetTextFont(const char* name, int characterSet) {
  if (!name) return;
  StoreFaceName(name);
  g_TextCharacterSet = characterSet;
  RebuildFontTexture();
}

void SetTextFontName(const char* name) {
  if (!name) return;
  StoreFaceName(name);
  RebuildFontTexture();
}

// An unchanged size costs no rebuild. Larger requests are stored as kLargestTextSize, so 150
// becomes 100, and so does a negative number that arrived here as a huge unsigned one.
void SetTextSize(unsigned size) {
  if (size == g_TextSize) return;
  g_TextSize = std::min(size, kLargestTextSize);
  RebuildFontTexture();
}

void SetTextToNormal() { SetStyle(0, 0); }
void SetTextToItalic() { SetStyle(0, 1); }
void SetTextToBold() { SetStyle(1, 0); }
void SetTextToBoldItalic() { SetStyle(1, 1); }
void SetTextToOpaque() { SetOpaque(1); }
void SetTextToTransparent() { SetOpaque(0); }

// Packs the colour as ARGB from the low byte of each part: (255, 255, 128, 0) gives 0xFFFF8000,
// while 256 counts as 0 and -1 as 255. With a core record present, TextAt and CenterTextAt replace
// this value by the core's InkColor whenever the two differ.
void SetTextInkColor(int alpha, int red, int green, int blue) {
  g_TextInkColor = static_cast<uint32_t>(alpha & 0xFF) << 24 | static_cast<uint32_t>(red & 0xFF) << 16 |
                   static_cast<uint32_t>(green & 0xFF) << 8 | static_cast<uint32_t>(blue & 0xFF);
}
void SetTextColor(int alpha, int red, int green, int blue) { SetTextInkColor(alpha, red, green, blue); }

// The length passed on includes the terminator. The result is null without a callback, and also
// when the callback leaves the pointer null, so callers must test it.
char* GetTextFontName() {
  if (!g_TextAllocOrFree) return nullptr;
  const size_t length = std::strlen(g_TextFaceName);
  char* name = nullptr;
  g_TextAllocOrFree(&name, static_cast<int>(length + 1));
  if (name) std::memcpy(name, g_TextFaceName, length + 1);
  return name;
}

int GetTextSize() { return static_cast<int>(g_TextSize); }
// 0 is normal, 1 italic, 2 bold and 3 bold italic.
int GetTextStyle() { return g_TextItalic + 2 * g_TextBold; }
int GetTextBackgroundType() { return g_TextOpaque ? 1 : 0; }

// Summed as the 32-bit machine sums: a text of millions of wide glyphs wraps, it is no fault.
int GetTextWidth(const char* text) {
  if (!text) return 0;
  uint32_t width = 0;
  // The cast to an unsigned byte keeps codes 128 to 255 from turning negative. Codes below 32 have
  // no glyph and add nothing, so a line feed does not start a new sum: two lines measure as if
  // they stood side by side.
  for (const char* p = text; *p; ++p)
    if (const GlyphEntry* glyph = GlyphOf(static_cast<uint8_t>(*p))) width += static_cast<uint32_t>(glyph->advance);
  return static_cast<int>(width);
}

// The tallest glyph decides; line feeds add no height, and an empty text measures 0.
int GetTextHeight(const char* text) {
  if (!text) return 0;
  int height = 0;
  for (const char* p = text; *p; ++p)
    if (const GlyphEntry* glyph = GlyphOf(static_cast<uint8_t>(*p))) height = std::max(height, glyph->height);
  return height;
}

int MeasureTextWidth(const char* text) { return GetTextWidth(text); }
int MeasureTextHeight(const char* text) { return GetTextHeight(text); }

// Runs the enumeration twice: the first pass counts the families and finds the longest name, then
// the entries are made to that size, and the second pass fills them.
void PerformChecklistForFonts() {
  CoreData* core = g_TextCoreData;
  if (!core) return;
  core->ChecklistHasValues = 0;
  core->ChecklistHasStrings = 1;
  int longest = 0;
  core->ChecklistCount = 0;
  gdi::EnumFontFamilies([&](const std::string& name) {
    // The size includes the terminator, so "Arial" counts as 6.
    longest = std::max(longest, static_cast<int>(name.size()) + 1);
    ++core->ChecklistCount;
    // As with GDI's own callback, a nonzero return asks for the next family.
    return 1;
  });
  const int counted = core->ChecklistCount;
  for (int index = 0; index < counted; ++index) EnsureChecklistEntry(index, longest);
  // The count starts again at zero because the second pass uses it as the index of the next entry
  // to fill.
  core->ChecklistCount = 0;
  gdi::EnumFontFamilies([&](const std::string& name) {
    if (core->ChecklistCount < counted) {  // entries exist only for the families first counted
      ChecklistEntry& entry = core->ChecklistEntries[core->ChecklistCount];
      // strncpy may fill all StringCapacity characters, and the terminator then goes to index
      // StringCapacity; this relies on a buffer one byte longer than the capacity.
      std::strncpy(entry.String, name.c_str(), static_cast<size_t>(entry.StringCapacity));
      entry.String[entry.StringCapacity] = '\0';
      ++core->ChecklistCount;
    }
    return 1;
  });
  core->ChecklistHasEntries = core->ChecklistCount > 0 ? 1 : 0;
}

void ApiSetTextFont(const char* name, int characterSet) { SetTextFont(name, characterSet); }
void ApiSetTextFontName(const char* name) { SetTextFontName(name); }
void ApiSetTextSize(unsigned size) { SetTextSize(size); }
void ApiSetTextToNormal() { SetTextToNormal(); }
void ApiSetTextToItalic() { SetTextToItalic(); }
void ApiSetTextToBold() { SetTextToBold(); }
void ApiSetTextToBoldItalic() { SetTextToBoldItalic(); }
void ApiSetTextToOpaque() { SetTextToOpaque(); }
void ApiSetTextOpaque() { ApiSetTextToOpaque(); }
void ApiSetTextToTransparent() { SetTextToTransparent(); }
void ApiSetTextTransparent() { ApiSetTextToTransparent(); }
void ApiSetTextInkColor(int alpha, int red, int green, int blue) { SetTextInkColor(alpha, red, green, blue); }
// Goes straight to SetTextInkColor, so both public colour commands set the same ink.
void ApiSetTextColor(int alpha, int red, int green, int blue) { SetTextInkColor(alpha, red, green, blue); }
char* ApiGetTextFontName() { return GetTextFontName(); }
int ApiGetTextSize() { return GetTextSize(); }
int ApiGetTextStyle() { return GetTextStyle(); }
int ApiGetTextBackgroundType() { return GetTextBackgroundType(); }
int ApiGetTextWidth(const char* text) { return GetTextWidth(text); }
int ApiGetTextHeight(const char* text) { return GetTextHeight(text); }
int ApiMeasureTextWidth(const char* text) { return MeasureTextWidth(text); }
int ApiMeasureTextHeight(const char* text) { return MeasureTextHeight(text); }
void ApiPerformChecklistForFonts() { PerformChecklistForFonts(); }

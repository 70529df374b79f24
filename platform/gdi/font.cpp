// Fonts: a face found by name, sized by GDI's height rule, with GDI-style metrics, and glyphs
// rendered once by FreeType. "Fixedsys" is DejaVu Sans Mono fitted into an exact 8 by 15 cell.
#include "platform/gdi/font_internal.h"

#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace platform::gdi {
namespace {

// Heights beyond this many pixels are clamped: nothing reads larger glyphs, and their bitmaps
// would take gigabytes.
constexpr int kLargestHeight = 2048;
constexpr int kDefaultEm = 16;  // a height of 0 asks for the default size

// The built-in cell face: an 8 by 15 cell with a 12-pixel ascent. DejaVu Sans Mono at 13 pixels
// per em has an 8-pixel advance and 12 + 3 pixels of ascent and descent, so it fills the cell.
constexpr const char* kFixedCellName = "Fixedsys";
constexpr const char* kFixedCellFamily = "DejaVu Sans Mono";
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 15;
constexpr int kCellAscent = 12;
constexpr int kCellEm = 13;
constexpr int kLargestCellScale = 8;

std::string Trimmed(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  size_t end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

int Round(double v) { return int(std::lround(v)); }

// |height| clamped to the largest height, without overflowing on the most negative int.
int HeightMagnitude(int height) {
  return height < 0 ? (height < -kLargestHeight ? kLargestHeight : -height) : std::min(height, kLargestHeight);
}

struct VerticalUnits {
  double winAscent;
  double winDescent;
};

VerticalUnits WindowsVerticalUnits(FT_Face face) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  VerticalUnits units{0, 0};
  if (os2 && os2->version != 0xFFFF) units = {double(os2->usWinAscent), double(os2->usWinDescent)};
  if (units.winAscent + units.winDescent <= 0) units = {double(face->ascender), double(-face->descender)};
  if (units.winAscent + units.winDescent <= 0) units = {face->units_per_EM * 0.8, face->units_per_EM * 0.2};
  return units;
}

// Sizes a scalable face by the height rule and fills the metrics from its tables.
void SizeScalableFace(Font::Impl& font, int weight) {
  FT_Face face = font.face;
  const LogFont& request = font.request;
  const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  const VerticalUnits units = WindowsVerticalUnits(face);
  const double cellUnits = units.winAscent + units.winDescent;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));

  TextMetrics& tm = font.metrics;
  double ppem;
  if (request.height > 0) {  // the cell height
    const int cell = HeightMagnitude(request.height);
    ppem = cell * upem / cellUnits;
    tm.ascent = Round(units.winAscent * cell / cellUnits);
    tm.descent = cell - tm.ascent;
  } else {  // the em height
    const int em = request.height < 0 ? HeightMagnitude(request.height) : kDefaultEm;
    ppem = em;
    tm.ascent = Round(units.winAscent * em / upem);
    tm.descent = Round(units.winDescent * em / upem);
  }
  ppem = std::max(ppem, 1.0);
  const double scaleY = ppem / upem;
  double ppemX = ppem;
  const double avgUnits = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
  if (request.width > 0) ppemX = std::clamp(std::min(request.width, kLargestHeight) * upem / avgUnits, 1.0, 4.0 * kLargestHeight);
  const double scaleX = ppemX / upem;
  if (FT_IS_SCALABLE(face)) {
    FT_Set_Char_Size(face, FT_F26Dot6(std::lround(ppemX * 64)), FT_F26Dot6(std::lround(ppem * 64)), 72, 72);
  } else if (face->num_fixed_sizes > 0) {  // a bitmap face: the nearest strike
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
      if (std::abs(face->available_sizes[i].y_ppem / 64.0 - ppem) < std::abs(face->available_sizes[best].y_ppem / 64.0 - ppem))
        best = i;
    FT_Select_Size(face, best);
  }

  tm.height = tm.ascent + tm.descent;
  tm.internalLeading = std::max(0, tm.height - Round(ppem));
  tm.externalLeading = 0;
  if (hhea) {
    const double hheaCell = double(hhea->Ascender) - double(hhea->Descender);
    tm.externalLeading = std::max(0, Round((hhea->Line_Gap - (cellUnits - hheaCell)) * scaleY));
  }
  tm.aveCharWidth = std::max(1, Round(avgUnits * scaleX));
  tm.maxCharWidth = std::max(tm.aveCharWidth, Round(face->max_advance_width * scaleX));
  tm.weight = font.emboldened || !os2 ? weight : int(os2->usWeightClass);
  const bool fixedPitch = FT_IS_FIXED_WIDTH(face);
  int family = request.pitchAndFamily & 0xF0;
  if (family == FamilyDontCare) family = fixedPitch ? FamilyModern : FamilySwiss;
  tm.pitchAndFamily = (fixedPitch ? 0 : MetricPitchVariable) | (FT_IS_SCALABLE(face) ? MetricVector : 0) |
                      (FT_IS_SFNT(face) ? MetricTrueType : 0) | family;

  const double underlinePosition = face->underline_thickness > 0 ? face->underline_position : -upem / 10;
  const double underlineThickness = face->underline_thickness > 0 ? face->underline_thickness : upem / 20;
  font.underlineRows = std::max(1, Round(underlineThickness * scaleY));
  font.underlineTop = std::max(0, Round(-underlinePosition * scaleY) - font.underlineRows / 2);
  const double strikePosition = os2 && os2->yStrikeoutSize > 0 ? os2->yStrikeoutPosition : upem / 4;
  const double strikeSize = os2 && os2->yStrikeoutSize > 0 ? os2->yStrikeoutSize : underlineThickness;
  font.strikeRows = std::max(1, Round(strikeSize * scaleY));
  font.strikeTop = -Round(strikePosition * scaleY);
}

// Sizes the built-in cell face: raster-style, the cell grows only by whole multiples.
void SizeFixedCellFace(Font::Impl& font, int weight) {
  const int asked = font.request.height != 0 ? HeightMagnitude(font.request.height) : kCellHeight;
  const int scale = std::clamp(asked / kCellHeight, 1, kLargestCellScale);
  FT_Set_Pixel_Sizes(font.face, 0, FT_UInt(kCellEm * scale));
  font.fixedCell = true;
  font.cellWidth = kCellWidth * scale;
  TextMetrics& tm = font.metrics;
  tm.height = kCellHeight * scale;
  tm.ascent = kCellAscent * scale;
  tm.descent = tm.height - tm.ascent;
  tm.internalLeading = 0;
  tm.externalLeading = 0;
  tm.aveCharWidth = font.cellWidth;
  tm.maxCharWidth = font.cellWidth;
  tm.weight = weight;
  tm.pitchAndFamily = FamilyModern;  // fixed pitch, not scalable: a raster face
  font.underlineTop = 1 * scale;
  font.underlineRows = scale;
  font.strikeTop = -4 * scale;
  font.strikeRows = scale;
}

// Copies a rendered FreeType bitmap into coverage bytes, top row first.
void CopyCoverage(const FT_Bitmap& bitmap, Glyph* glyph) {
  glyph->width = int(bitmap.width);
  glyph->height = int(bitmap.rows);
  glyph->coverage.assign(size_t(glyph->width) * size_t(glyph->height), 0);
  const int pitch = std::abs(bitmap.pitch);
  for (int row = 0; row < glyph->height; ++row) {
    const unsigned char* src = bitmap.buffer + size_t(bitmap.pitch >= 0 ? row : glyph->height - 1 - row) * size_t(pitch);
    std::uint8_t* dst = glyph->coverage.data() + size_t(row) * size_t(glyph->width);
    for (int x = 0; x < glyph->width; ++x) {
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        const int levels = std::max(2, int(bitmap.num_grays));
        dst[x] = std::uint8_t(src[x] * 255 / (levels - 1));
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
        dst[x] = src[x * 4 + 3];
      }
    }
  }
}

// Keeps only the ink inside the cell [0, width) x [-ascent, descent) around the pen and baseline.
void ClipToCell(Glyph* glyph, int cellWidth, int ascent, int descent) {
  const int x0 = std::max(0, -glyph->left);
  const int x1 = std::min(glyph->width, cellWidth - glyph->left);
  const int y0 = std::max(0, glyph->top - ascent);
  const int y1 = std::min(glyph->height, glyph->top + descent);
  if (x0 >= x1 || y0 >= y1) {
    glyph->width = glyph->height = 0;
    glyph->coverage.clear();
    return;
  }
  std::vector<std::uint8_t> clipped;
  clipped.reserve(size_t(x1 - x0) * size_t(y1 - y0));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) clipped.push_back(glyph->coverage[size_t(y) * size_t(glyph->width) + size_t(x)]);
  glyph->coverage = std::move(clipped);
  glyph->left += x0;
  glyph->top -= y0;
  glyph->width = x1 - x0;
  glyph->height = y1 - y0;
}

}  // namespace

FT_Library FreeTypeLibrary() {
  // Kept for the life of the program, like fontconfig: fonts may live in other statics.
  static FT_Library library = [] {
    FT_Library created = nullptr;
    return FT_Init_FreeType(&created) == 0 ? created : nullptr;
  }();
  return library;
}

namespace {
// Opening and closing faces changes the shared library's lists; fonts may be made on any thread.
std::mutex& FaceListMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

Font::Impl::~Impl() {
  if (!face) return;
  std::lock_guard lock(FaceListMutex());
  FT_Done_Face(face);
}

const Glyph& Font::Impl::GlyphFor(char32_t code) {
  auto cached = glyphs.find(code);
  if (cached != glyphs.end()) return cached->second;
  Glyph glyph;
  FT_Int32 flags = binaryInk ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
  if (emboldened || slanted) flags |= FT_LOAD_NO_BITMAP;  // synthesis works on outlines
  const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
  bool loaded = FT_Load_Glyph(face, index, flags) == 0 || (index != 0 && FT_Load_Glyph(face, 0, flags) == 0);
  if (loaded) {
    FT_GlyphSlot slot = face->glyph;
    // The advance is the design width rounded, the same at every quality as GDI keeps it;
    // synthetic bold widens it by what the emboldening added.
    const FT_Pos hintedAdvance = slot->advance.x;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (emboldened) FT_GlyphSlot_Embolden(slot);
      if (slanted) FT_GlyphSlot_Oblique(slot);
    }
    const FT_Pos designAdvance = FT_IS_SCALABLE(face) ? (slot->linearHoriAdvance + 0x200) >> 10 : hintedAdvance;
    glyph.advance = int((designAdvance + (slot->advance.x - hintedAdvance) + 32) >> 6);
    if (FT_Render_Glyph(slot, binaryInk ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
      CopyCoverage(slot->bitmap, &glyph);
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
    }
  } else {
    glyph.advance = metrics.aveCharWidth;
  }
  if (fixedCell) {
    glyph.left += (cellWidth - glyph.advance) / 2;  // centre faces narrower than the cell
    glyph.advance = cellWidth;
    ClipToCell(&glyph, cellWidth, metrics.ascent, metrics.descent);
  }
  return glyphs.emplace(code, std::move(glyph)).first->second;
}

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;
const LogFont& Font::Request() const { return impl_->request; }
const TextMetrics& Font::Metrics() const { return impl_->metrics; }
const std::string& Font::FaceName() const { return impl_->faceName; }
const std::string& Font::FontFile() const { return impl_->file; }

FontHandle CreateFontIndirect(const LogFont& asked) {
  FT_Library library = FreeTypeLibrary();
  if (!library) return nullptr;
  auto impl = std::make_unique<Font::Impl>(asked.charSet);
  LogFont& request = impl->request;
  request = asked;
  if (request.faceName.size() > 31) request.faceName.resize(31);
  const std::string face = Trimmed(request.faceName);
  const bool fixedCell = strcasecmp(face.c_str(), kFixedCellName) == 0;
  const int weight = request.weight <= 0 ? FontWeightNormal : std::min(request.weight, 1000);

  FaceLocation location;
  if (!MatchFace(fixedCell ? kFixedCellFamily : face, weight, request.italic, request.pitchAndFamily, &location))
    return nullptr;
  {
    std::lock_guard lock(FaceListMutex());
    if (FT_New_Face(library, location.file.c_str(), location.index, &impl->face) != 0) impl->face = nullptr;
  }
  if (!impl->face) return nullptr;
  impl->file = location.file;
  impl->faceName = fixedCell ? kFixedCellName : location.family;
  impl->binaryInk = request.quality == QualityNonAntialiased;
  impl->emboldened = weight >= 600 && !(impl->face->style_flags & FT_STYLE_FLAG_BOLD);
  impl->slanted = request.italic && !(impl->face->style_flags & FT_STYLE_FLAG_ITALIC);
  FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE);

  if (fixedCell)
    SizeFixedCellFace(*impl, weight);
  else
    SizeScalableFace(*impl, weight);
  TextMetrics& tm = impl->metrics;
  tm.italic = request.italic;
  tm.underlined = request.underline;
  tm.struckOut = request.strikeOut;
  tm.charSet = request.charSet == CharsetDefault ? CharsetAnsi : request.charSet;
  return std::make_shared<Font>(std::move(impl));
}

FontHandle CreateFont(int height, int width, int escapement, int orientation, int weight, bool italic,
                      bool underline, bool strikeOut, int charSet, int outPrecision, int clipPrecision,
                      int quality, int pitchAndFamily, const char* faceName) {
  LogFont request;
  request.height = height;
  request.width = width;
  request.escapement = escapement;
  request.orientation = orientation;
  request.weight = weight;
  request.italic = italic;
  request.underline = underline;
  request.strikeOut = strikeOut;
  request.charSet = charSet;
  request.outPrecision = outPrecision;
  request.clipPrecision = clipPrecision;
  request.quality = quality;
  request.pitchAndFamily = pitchAndFamily;
  request.faceName = faceName ? faceName : "";
  return CreateFontIndirect(request);
}

}  // namespace platform::gdi

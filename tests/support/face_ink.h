// What a face itself inks for a character: FreeType's own mono rendering, the oracle that drawn
// text is compared with.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <set>
#include <string>
#include <utility>

namespace korvex_test {

struct FaceGlyph {
  std::set<std::pair<int, int>> ink;  // pixels (x, y)
  int advance = 0;                    // the design width at the em, rounded
};

// The character of the face in `file` at `em` pixels per em, its pen at penX and its baseline at
// row `baseline`.
inline FaceGlyph RenderFaceGlyph(const std::string& file, int em, char32_t code, int penX, int baseline) {
  FaceGlyph glyph;
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0) return glyph;
  if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(em));
    if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x)
          if (bm.buffer[y * bm.pitch + (x >> 3)] & (0x80 >> (x & 7)))
            glyph.ink.insert({penX + face->glyph->bitmap_left + int(x), baseline - face->glyph->bitmap_top + int(y)});
      glyph.advance = int((face->glyph->linearHoriAdvance + 0x8000) >> 16);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return glyph;
}

}  // namespace korvex_test

// A run-length coded 8-bit BMP that covers a large picture with a few kilobytes of codes, as a
// hostile or merely thrifty file may: the bottom `redRows` file rows are one red run after
// another, `greenRows` rows from file row `greenRow` hold a green run from `greenX` of
// `greenWidth` pixels, and the end-of-bitmap code leaves everything else palette colour 0
// (black). Palette: 0 black, 1 red (255, 0, 0), 2 green (0, 255, 0).
#pragma once

#include <cstdint>
#include <vector>

namespace rle_bmp {

struct Layout {
  uint32_t width = 3104, height = 5889;
  uint32_t redRows = 64;
  uint32_t greenRow = 2944, greenRows = 8, greenX = 1000, greenWidth = 200;
};

inline std::vector<uint8_t> Rle8Bmp(const Layout& l) {
  std::vector<uint8_t> codes;
  auto code = [&](uint8_t a, uint8_t b) { codes.push_back(a), codes.push_back(b); };
  auto run = [&](uint32_t count, uint8_t colour) {
    for (; count > 0; count -= count > 255 ? 255 : count) code(uint8_t(count > 255 ? 255 : count), colour);
  };
  for (uint32_t row = 0; row < l.redRows; ++row) {
    run(l.width, 1);
    code(0, 0);  // end of line
  }
  // Deltas up to the green band (each moves at most 255 rows), then its rows.
  for (uint32_t row = l.redRows; row < l.greenRow;) {
    const uint32_t step = l.greenRow - row > 255 ? 255 : l.greenRow - row;
    code(0, 2), code(0, uint8_t(step));
    row += step;
  }
  for (uint32_t row = 0; row < l.greenRows; ++row) {
    for (uint32_t x = l.greenX; x > 0; x -= x > 255 ? 255 : x) code(0, 2), code(uint8_t(x > 255 ? 255 : x), 0);
    run(l.greenWidth, 2);
    code(0, 0);
  }
  code(0, 1);  // end of bitmap

  const uint32_t paletteBytes = 3 * 4, offset = 14 + 40 + paletteBytes;
  std::vector<uint8_t> file;
  auto put16 = [&](uint32_t v) { file.push_back(uint8_t(v)), file.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  file.push_back('B'), file.push_back('M');
  put32(uint32_t(offset + codes.size())), put32(0), put32(offset);
  put32(40), put32(l.width), put32(l.height), put16(1), put16(8);
  put32(1 /* RLE8 */), put32(uint32_t(codes.size())), put32(2835), put32(2835), put32(3), put32(0);
  const uint8_t palette[paletteBytes] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};  // blue, green, red, -
  file.insert(file.end(), palette, palette + paletteBytes);
  file.insert(file.end(), codes.begin(), codes.end());
  return file;
}

}  // namespace rle_bmp

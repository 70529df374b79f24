// BMP and DIB files, read and written here: OS/2 and Windows headers (12 to 124 bytes), 1/4/8-bit
// palettes, RLE4 and RLE8, 16/24/32-bit with or without channel masks, bottom-up and top-down
// rows. A DIB may come without the 14-byte file header.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/gfxutil/texture_internal.h"

namespace platform::gfxutil::detail {
namespace {

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

struct BmpHeader {
  bool bare = false;  // no file header
  uint32_t headerSize = 0, width = 0, height = 0, bits = 0, compression = 0, colours = 0;
  bool topDown = false;
  uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
  size_t paletteOffset = 0, paletteEntryBytes = 4, dataOffset = 0;
};

// Bytes of one stored row, padded to 32 bits.
size_t RowStride(const BmpHeader& h) { return ((size_t(h.width) * h.bits + 31) / 32) * 4; }

bool ParseHeader(const uint8_t* data, size_t size, BmpHeader* h) {
  size_t base = 0;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    if (size < 14 + 12) return false;
    base = 14;
  } else {
    h->bare = true;
  }
  h->headerSize = Get32(data + base);
  const uint32_t hs = h->headerSize;
  if (hs != 12 && hs != 40 && hs != 52 && hs != 56 && hs != 64 && hs != 108 && hs != 124) return false;
  if (size < base + hs) return false;
  const uint8_t* p = data + base;
  int64_t w, hh;
  if (hs == 12) {  // OS/2 core header: 16-bit sizes, 3-byte palette entries
    w = Get16(p + 4);
    hh = Get16(p + 6);
    h->bits = Get16(p + 10);
    h->paletteEntryBytes = 3;
  } else {
    w = int32_t(Get32(p + 4));
    hh = int32_t(Get32(p + 8));
    h->bits = Get16(p + 14);
    h->compression = Get32(p + 16);
    h->colours = Get32(p + 32);
    if (hs >= 52) for (int i = 0; i < 3; ++i) h->masks[i] = Get32(p + 40 + 4 * i);
    if (hs >= 56) h->masks[3] = Get32(p + 52);
  }
  if (hh < 0) {
    h->topDown = true;
    hh = -hh;
  }
  if (w <= 0 || hh <= 0 || w > kMaxImageSide || hh > kMaxImageSide || uint64_t(w) * uint64_t(hh) > kMaxImagePixels)
    return false;
  h->width = uint32_t(w);
  h->height = uint32_t(hh);
  switch (h->bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  size_t after = base + hs;
  const uint32_t c = h->compression;
  if (c == kBiBitfields || c == kBiAlphaBitfields) {
    if (h->bits != 16 && h->bits != 32) return false;
    if (hs == 40) {  // the masks follow the header
      size_t n = c == kBiAlphaBitfields ? 4 : 3;
      if (size < after + 4 * n) return false;
      for (size_t i = 0; i < n; ++i) h->masks[i] = Get32(data + after + 4 * i);
      after += 4 * n;
    }
  } else if (c == kBiRle8) {
    if (h->bits != 8 || h->topDown) return false;
  } else if (c == kBiRle4) {
    if (h->bits != 4 || h->topDown) return false;
  } else if (c != kBiRgb) {
    return false;  // embedded JPEG or PNG, or unknown
  } else {
    for (uint32_t& m : h->masks) m = 0;  // BI_RGB: the fixed layouts
  }
  if (h->bits <= 8) {
    uint32_t maxColours = 1u << h->bits;
    if (h->colours == 0 || h->colours > maxColours) h->colours = maxColours;
  } else {
    h->colours = 0;
  }
  h->paletteOffset = after;
  size_t paletteBytes = size_t(h->colours) * h->paletteEntryBytes;
  if (h->bits <= 8 && size < after + paletteBytes) return false;
  if (h->bare) {
    h->dataOffset = after + (h->bits <= 8 ? paletteBytes : 0);
  } else {
    h->dataOffset = Get32(data + 10);
    if (h->dataOffset < 14 + hs) return false;
  }
  if (h->dataOffset > size) return false;
  // Uncompressed rows must all be there: a short file is refused before anything is made for
  // the picture its header claims. RLE codes may cover a large picture with few bytes.
  if (c == kBiRle8 || c == kBiRle4) return true;
  return size - h->dataOffset >= RowStride(*h) * h->height;
}

Format InfoFormat(const BmpHeader& h, bool alpha) {
  if (h.bits <= 8) return gfx::kFmtP8;
  if (h.bits == 24) return gfx::kFmtR8G8B8;
  if (h.bits == 16) {
    if (h.masks[1] == 0x7E0) return gfx::kFmtR5G6B5;
    return alpha ? gfx::kFmtA1R5G5B5 : gfx::kFmtX1R5G5B5;
  }
  return alpha ? gfx::kFmtA8R8G8B8 : gfx::kFmtX8R8G8B8;
}

uint8_t Masked(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  uint32_t shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint64_t max = mask >> shift;
  return uint8_t(((v & mask) >> shift) * 255u / max);
}

uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Walks RLE4/RLE8 codes, handing each pixel they give to put(x, file row counted bottom-up,
// palette index). False when the codes run past the data or the picture.
template <class Put>
bool WalkRle(const uint8_t* data, size_t size, const BmpHeader& h, Put put) {
  const bool four = h.compression == kBiRle4;
  size_t o = h.dataOffset;
  uint32_t x = 0, y = 0;
  while (true) {
    if (o + 2 > size) return false;
    uint8_t n = data[o], v = data[o + 1];
    o += 2;
    if (n > 0) {  // a run of n pixels
      for (uint32_t i = 0; i < n; ++i, ++x) put(x, y, four ? uint8_t(i & 1 ? v & 0xF : v >> 4) : v);
      continue;
    }
    if (v == 0) {  // end of line
      x = 0;
      ++y;
    } else if (v == 1) {  // end of bitmap
      return true;
    } else if (v == 2) {  // delta
      if (o + 2 > size) return false;
      x += data[o];
      y += data[o + 1];
      o += 2;
    } else {  // v literal pixels, padded to a 16-bit boundary
      size_t bytes = four ? (size_t(v) + 1) / 2 : v;
      if (o + bytes > size) return false;
      for (uint32_t i = 0; i < v; ++i, ++x)
        put(x, y, four ? uint8_t(i & 1 ? data[o + i / 2] & 0xF : data[o + i / 2] >> 4) : data[o + i]);
      o += (bytes + 1) & ~size_t(1);
    }
    if (y > h.height) return false;
  }
}

// Whether the codes are whole, walked before anything is made for the picture they claim: a
// few bytes of codes cut short must not cost a picture of hundreds of megabytes.
bool RleCodesWhole(const uint8_t* data, size_t size, const BmpHeader& h) {
  return WalkRle(data, size, h, [](uint32_t, uint32_t, uint8_t) {});
}

// RLE4/RLE8 straight into the 32-bit pixels (rows top-down), through the palette; pixels the
// codes skip keep colour 0.
bool DecodeRle(const uint8_t* data, size_t size, const BmpHeader& h, const uint32_t* palette, uint8_t* pixels) {
  // Colour 0 everywhere: one row, then copies of it (a few codes may cover a large picture).
  const size_t rowBytes = size_t(h.width) * 4;
  for (uint32_t x = 0; x < h.width; ++x) std::memcpy(pixels + size_t(x) * 4, &palette[0], 4);
  for (uint32_t y = 1; y < h.height; ++y) std::memcpy(pixels + y * rowBytes, pixels, rowBytes);
  return WalkRle(data, size, h, [&](uint32_t x, uint32_t y, uint8_t v) {
    if (x < h.width && y < h.height)
      std::memcpy(pixels + (size_t(h.height - 1 - y) * h.width + x) * 4, &palette[v], 4);
  });
}

}  // namespace

bool LooksLikeBmp(const uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return true;
  if (size < 16) return false;
  uint32_t hs = Get32(data);  // a bare DIB starts with its header's size
  return (hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124) && Get16(data + 12) == 1;
}

Result ReadBmpInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  BmpHeader h;
  if (!ParseHeader(data, size, &h)) return kErrInvalidData;
  bool alpha = h.masks[3] != 0;
  *info = {h.width, h.height, 1, 1, InfoFormat(h, alpha), gfx::kRtypeTexture, h.bare ? kIffDib : kIffBmp};
  return gfx::kOk;
}

Result ReadBmp(const uint8_t* data, size_t size, LoadedFile* out) {
  BmpHeader h;
  if (!ParseHeader(data, size, &h)) return kErrInvalidData;
  uint32_t palette[256] = {};
  for (uint32_t i = 0; i < h.colours; ++i) {
    const uint8_t* e = data + h.paletteOffset + size_t(i) * h.paletteEntryBytes;
    palette[i] = Argb(0xFF, e[2], e[1], e[0]);
  }
  const bool rle = h.compression == kBiRle4 || h.compression == kBiRle8;
  if (rle && !RleCodesWhole(data, size, h)) return kErrInvalidData;
  LoadedFile file;
  try {
    file.storage.resize(size_t(h.width) * h.height * 4);
  } catch (const std::bad_alloc&) {
    return gfx::kOutOfMemory;
  }
  uint8_t* pixels = file.storage.data();
  auto store = [&](uint32_t x, uint32_t fileRow, uint32_t argb) {
    uint32_t y = h.topDown ? fileRow : h.height - 1 - fileRow;
    std::memcpy(pixels + (size_t(y) * h.width + x) * 4, &argb, 4);
  };
  bool alpha = false;
  if (rle) {
    if (!DecodeRle(data, size, h, palette, pixels)) return kErrInvalidData;
  } else {
    const size_t stride = RowStride(h);
    uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    if (h.compression == kBiRgb && h.bits == 16) {
      masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F, masks[3] = 0;
    }
    // 32-bit BI_RGB carries alpha in the fourth byte when any of it is set.
    const bool guessAlpha = h.compression == kBiRgb && h.bits == 32;
    bool anyAlpha = false;
    for (uint32_t y = 0; y < h.height; ++y) {
      const uint8_t* row = data + h.dataOffset + stride * y;
      for (uint32_t x = 0; x < h.width; ++x) {
        uint32_t argb;
        switch (h.bits) {
          case 1: argb = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
          case 4: argb = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
          case 8: argb = palette[row[x]]; break;
          case 24: argb = Argb(0xFF, row[x * 3 + 2], row[x * 3 + 1], row[x * 3]); break;
          case 16: {
            uint32_t v = Get16(row + x * 2);
            argb = Argb(masks[3] ? Masked(v, masks[3]) : 0xFF, Masked(v, masks[0]), Masked(v, masks[1]),
                        Masked(v, masks[2]));
            break;
          }
          default: {
            uint32_t v = Get32(row + x * 4);
            if (h.compression == kBiRgb) {
              argb = v;
              anyAlpha |= (v >> 24) != 0;
            } else {
              argb = Argb(masks[3] ? Masked(v, masks[3]) : 0xFF, Masked(v, masks[0]), Masked(v, masks[1]),
                          Masked(v, masks[2]));
            }
          }
        }
        store(x, y, argb);
      }
    }
    if (guessAlpha && !anyAlpha)
      for (size_t i = 3; i < file.storage.size(); i += 4) file.storage[i] = 0xFF;
    alpha = masks[3] != 0 || (guessAlpha && anyAlpha);
  }
  file.info = {h.width, h.height, 1, 1, InfoFormat(h, alpha), gfx::kRtypeTexture, h.bare ? kIffDib : kIffBmp};
  file.format = alpha ? gfx::kFmtA8R8G8B8 : gfx::kFmtX8R8G8B8;
  RawLevel raw;
  raw.width = h.width;
  raw.height = h.height;
  raw.bits = file.storage.data();
  raw.rowPitch = h.width * 4;
  raw.slicePitch = uint64_t(raw.rowPitch) * h.height;
  file.raw.push_back(raw);
  *out = std::move(file);
  return gfx::kOk;
}

std::vector<uint8_t> WriteBmp(const Image& image, bool alpha) {
  // With alpha: 32-bit with a version-4 header naming the alpha mask; without: 24-bit BI_RGB.
  const uint32_t headerSize = alpha ? 108 : 40;
  const uint32_t bpp = alpha ? 4 : 3;
  const uint32_t stride = (image.width * bpp + 3) & ~3u;
  const uint32_t dataBytes = stride * image.height;
  const uint32_t offset = 14 + headerSize;
  std::vector<uint8_t> f;
  f.reserve(offset + dataBytes);
  f.push_back('B');
  f.push_back('M');
  Put32(f, offset + dataBytes);
  Put32(f, 0);
  Put32(f, offset);
  Put32(f, headerSize);
  Put32(f, image.width);
  Put32(f, image.height);
  Put16(f, 1);
  Put16(f, bpp * 8);
  Put32(f, alpha ? kBiBitfields : kBiRgb);
  Put32(f, dataBytes);
  Put32(f, 2835);  // 72 dpi
  Put32(f, 2835);
  Put32(f, 0);
  Put32(f, 0);
  if (alpha) {
    Put32(f, 0x00FF0000);
    Put32(f, 0x0000FF00);
    Put32(f, 0x000000FF);
    Put32(f, 0xFF000000);
    Put32(f, 0x73524742);  // "sRGB"
    f.resize(f.size() + 36 + 12, 0);  // end points and gamma
  }
  auto byte = [](float v) {
    float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : (v == v ? v : 0.0f);
    return uint8_t(std::floor(c * 255.0f + 0.5f));
  };
  for (uint32_t y = image.height; y-- > 0;) {
    size_t start = f.size();
    const float* p = image.Pixel(0, y);
    for (uint32_t x = 0; x < image.width; ++x, p += 4) {
      f.push_back(byte(p[2]));
      f.push_back(byte(p[1]));
      f.push_back(byte(p[0]));
      if (alpha) f.push_back(byte(p[3]));
    }
    f.resize(start + stride, 0);
  }
  return f;
}

}  // namespace platform::gfxutil::detail

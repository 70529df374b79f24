// Small image files built byte by byte from the formats' own layouts, so the readers are checked
// against files this module's writers did not make.
#pragma once
#include <squish.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The test picture: every pixel different, alpha varying when asked.
inline uint32_t PatternPixel(uint32_t x, uint32_t y, bool alpha) {
  uint32_t a = alpha ? (x * 37 + y * 11 + 5) & 0xFF : 0xFF;
  return a << 24 | ((x * 40 + 7) & 0xFF) << 16 | ((y * 30 + 3) & 0xFF) << 8 | ((x * 13 + y * 17) & 0xFF);
}
// A gentle gradient, the kind of picture block compression is made for.
inline std::vector<uint32_t> Smooth(uint32_t w, uint32_t h) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p[y * w + x] = (0xFF - (x + y) * 4) << 24 | (x * 8 + 20) << 16 | (y * 8 + 40) << 8 | 0x80;
  return p;
}
inline std::vector<uint32_t> Pattern(uint32_t w, uint32_t h, bool alpha) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p[y * w + x] = PatternPixel(x, y, alpha);
  return p;
}

// BITMAPFILEHEADER + BITMAPINFOHEADER.
inline Bytes BmpHeaders(uint32_t w, int32_t h, uint32_t bits, uint32_t compression, uint32_t colours,
                        uint32_t dataBytes) {
  Bytes b;
  uint32_t offset = 14 + 40 + colours * 4;
  b.push_back('B');
  b.push_back('M');
  Put32(b, offset + dataBytes);
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, w);
  Put32(b, uint32_t(h));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, compression);
  Put32(b, dataBytes);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, colours);
  Put32(b, 0);
  return b;
}

// 24-bit, bottom-up rows padded to four bytes.
inline Bytes Bmp24(uint32_t w, uint32_t h, const std::vector<uint32_t>& px) {
  uint32_t stride = (w * 3 + 3) & ~3u;
  Bytes b = BmpHeaders(w, int32_t(h), 24, 0, 0, stride * h);
  for (uint32_t y = h; y-- > 0;) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t p = px[y * w + x];
      b.push_back(uint8_t(p));
      b.push_back(uint8_t(p >> 8));
      b.push_back(uint8_t(p >> 16));
    }
    for (uint32_t i = w * 3; i < stride; ++i) b.push_back(0);
  }
  return b;
}

// 8-bit palette: pixel (x, y) uses entry (x + 2y) % colours.
inline const uint32_t kPalette[4] = {0xFF102030, 0xFFFF00FF, 0xFF00FF00, 0xFFFFFFFF};
inline uint32_t Bmp8Pixel(uint32_t x, uint32_t y) { return kPalette[(x + 2 * y) % 4]; }
inline Bytes Bmp8(uint32_t w, uint32_t h, bool topDown = false) {
  uint32_t stride = (w + 3) & ~3u;
  Bytes b = BmpHeaders(w, topDown ? -int32_t(h) : int32_t(h), 8, 0, 4, stride * h);
  for (uint32_t c : kPalette) Put32(b, c & 0xFFFFFF);
  for (uint32_t row = 0; row < h; ++row) {
    uint32_t y = topDown ? row : h - 1 - row;
    for (uint32_t x = 0; x < stride; ++x) b.push_back(x < w ? uint8_t((x + 2 * y) % 4) : 0);
  }
  return b;
}

// 8-bit run-length coded: each row one run of entry (y % 4) for 3 pixels, then the literal
// pixels 0, 1 (padded), end of line; end of bitmap.
inline Bytes Bmp8Rle(uint32_t h) {
  Bytes data;
  for (uint32_t row = 0; row < h; ++row) {
    uint32_t y = h - 1 - row;
    data.insert(data.end(), {3, uint8_t(y % 4), 0, 3, 0, 1, 2, 0, 0, 0});
  }
  data.insert(data.end(), {0, 1});
  Bytes b = BmpHeaders(6, int32_t(h), 8, 1, 4, uint32_t(data.size()));
  for (uint32_t c : kPalette) Put32(b, c & 0xFFFFFF);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
inline uint32_t Bmp8RlePixel(uint32_t x, uint32_t y) {
  return x < 3 ? kPalette[y % 4] : kPalette[x - 3];
}

// Uncompressed 32-bit TGA, top-left origin, 8 alpha bits.
inline Bytes Tga32(uint32_t w, uint32_t h, const std::vector<uint32_t>& px, bool rle = false) {
  Bytes b = {0, 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(b, w);
  Put16(b, h);
  b.push_back(32);
  b.push_back(0x28);
  for (uint32_t i = 0; i < w * h; ++i) {
    if (rle) b.push_back(0);  // one raw pixel per packet
    uint32_t p = px[i];
    b.push_back(uint8_t(p));
    b.push_back(uint8_t(p >> 8));
    b.push_back(uint8_t(p >> 16));
    b.push_back(uint8_t(p >> 24));
  }
  return b;
}

// ---- DDS ---------------------------------------------------------------------------------------
struct DdsPixelFormat {
  uint32_t flags, fourCc, bits, r, g, b, a;
};
constexpr DdsPixelFormat kDdsDxt1 = {0x4, 0x31545844, 0, 0, 0, 0, 0};
constexpr DdsPixelFormat kDdsDxt3 = {0x4, 0x33545844, 0, 0, 0, 0, 0};
constexpr DdsPixelFormat kDdsDxt5 = {0x4, 0x35545844, 0, 0, 0, 0, 0};
constexpr DdsPixelFormat kDdsArgb = {0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr DdsPixelFormat kDdsRgb565 = {0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
constexpr DdsPixelFormat kDdsBgr24 = {0x40, 0, 24, 0xFF, 0xFF00, 0xFF0000, 0};  // masks no format has

inline Bytes DdsHeader(uint32_t w, uint32_t h, uint32_t depth, uint32_t mips, DdsPixelFormat pf, uint32_t caps2) {
  Bytes b = {'D', 'D', 'S', ' '};
  Put32(b, 124);
  Put32(b, 0x1007 | (mips > 1 ? 0x20000 : 0) | (depth > 1 ? 0x800000 : 0));
  Put32(b, h);
  Put32(b, w);
  Put32(b, 0);
  Put32(b, depth > 1 ? depth : 0);
  Put32(b, mips);
  for (int i = 0; i < 11; ++i) Put32(b, 0);
  Put32(b, 32);
  Put32(b, pf.flags);
  Put32(b, pf.fourCc);
  Put32(b, pf.bits);
  Put32(b, pf.r);
  Put32(b, pf.g);
  Put32(b, pf.b);
  Put32(b, pf.a);
  Put32(b, 0x1000 | (mips > 1 ? 0x400008 : 0));
  Put32(b, caps2);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  return b;
}

// squish's RGBA byte order from 0xAARRGGBB words.
inline Bytes ToRgba(const std::vector<uint32_t>& px) {
  Bytes rgba;
  for (uint32_t p : px) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
  return rgba;
}

inline int SquishFlags(platform::gfx::Format f) {
  return f == platform::gfx::kFmtDXT1 ? squish::kDxt1 : f == platform::gfx::kFmtDXT3 ? squish::kDxt3 : squish::kDxt5;
}

inline Bytes Compress(const std::vector<uint32_t>& px, uint32_t w, uint32_t h, platform::gfx::Format f) {
  Bytes rgba = ToRgba(px);
  Bytes blocks(size_t(squish::GetStorageRequirements(int(w), int(h), SquishFlags(f))));
  squish::CompressImage(rgba.data(), int(w), int(h), blocks.data(), SquishFlags(f));
  return blocks;
}

// The pixels a decoder must produce from those blocks, as 0xAARRGGBB words.
inline std::vector<uint32_t> Decompress(const Bytes& blocks, uint32_t w, uint32_t h, platform::gfx::Format f) {
  Bytes rgba(size_t(w) * h * 4);
  squish::DecompressImage(rgba.data(), int(w), int(h), blocks.data(), SquishFlags(f));
  std::vector<uint32_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 |
            rgba[i * 4 + 2];
  return px;
}

// A DXT file with a full mip chain; each level a pattern of its own size. `levels` receives the
// blocks of each level.
inline Bytes DxtDds(uint32_t w, uint32_t h, platform::gfx::Format f, std::vector<Bytes>* levels = nullptr,
                    uint32_t caps2 = 0, uint32_t faces = 1) {
  uint32_t mips = 1;
  for (uint32_t m = std::max(w, h); m > 1; m >>= 1) ++mips;
  DdsPixelFormat pf = f == platform::gfx::kFmtDXT1 ? kDdsDxt1 : f == platform::gfx::kFmtDXT3 ? kDdsDxt3 : kDdsDxt5;
  Bytes file = DdsHeader(w, h, 1, mips, pf, caps2);
  for (uint32_t face = 0; face < faces; ++face) {
    for (uint32_t l = 0; l < mips; ++l) {
      uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
      std::vector<uint32_t> px = Pattern(lw, lh, f != platform::gfx::kFmtDXT1);
      for (uint32_t& p : px) p ^= face * 0x00400000u;  // faces differ
      Bytes blocks = Compress(px, lw, lh, f);
      if (levels) levels->push_back(blocks);
      file.insert(file.end(), blocks.begin(), blocks.end());
    }
  }
  return file;
}

// Uncompressed A8R8G8B8 cube map, one level; face f holds Pattern ^ (f << 20).
inline Bytes CubeDdsArgb(uint32_t edge) {
  Bytes file = DdsHeader(edge, edge, 1, 1, kDdsArgb, 0x200 | 0xFC00);
  for (uint32_t face = 0; face < 6; ++face)
    for (uint32_t p : Pattern(edge, edge, true)) Put32(file, p ^ (face << 20));
  return file;
}

}  // namespace fixtures

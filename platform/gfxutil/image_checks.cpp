// Completeness checks run before stb_image sees a file. stb_image reads past the end of short
// data as zeros, so a truncated TGA, PNM, PSD, GIF or PNG would load as a half-black picture, and some
// truncated HDR runs never end; these walks refuse such files instead.
#include <cctype>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gfxutil/texture_internal.h"

namespace platform::gfxutil::detail {
namespace {

uint32_t Get16Le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get16Be(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Get32Be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool TgaComplete(const uint8_t* d, size_t size) {
  if (size < 18) return false;
  const uint32_t idLength = d[0], mapType = d[1], type = d[2];
  const uint32_t mapLength = Get16Le(d + 5), mapBits = d[7];
  const uint64_t w = Get16Le(d + 12), h = Get16Le(d + 14);
  const uint32_t bits = d[16];
  if (w == 0 || h == 0 || bits == 0 || bits > 32) return false;
  const uint64_t pixelBytes = (bits + 7) / 8;
  uint64_t o = 18 + idLength + (mapType ? uint64_t(mapLength) * ((mapBits + 7) / 8) : 0);
  const uint64_t pixels = w * h;
  if (type == 1 || type == 2 || type == 3) return o + pixels * pixelBytes <= size;
  if (type != 9 && type != 10 && type != 11) return true;  // stb_image refuses the rest itself
  for (uint64_t done = 0; done < pixels;) {  // run-length packets
    if (o >= size) return false;
    uint8_t packet = d[o++];
    uint64_t n = (packet & 0x7F) + 1;
    o += packet & 0x80 ? pixelBytes : n * pixelBytes;
    done += n;
  }
  return o <= size;
}

// P5/P6: width, height and maximum value separated by whitespace and comments, one whitespace
// byte, then the samples.
bool PnmComplete(const uint8_t* d, size_t size) {
  size_t o = 2;
  uint64_t v[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    while (o < size && (std::isspace(d[o]) || d[o] == '#')) {
      if (d[o] == '#')
        while (o < size && d[o] != '\n') ++o;
      else
        ++o;
    }
    if (o >= size || !std::isdigit(d[o])) return false;
    while (o < size && std::isdigit(d[o]) && v[i] < (uint64_t(1) << 32)) v[i] = v[i] * 10 + uint64_t(d[o++] - '0');
  }
  ++o;
  const uint64_t channels = d[1] == '6' ? 3 : 1, bytes = v[2] > 255 ? 2 : 1;
  return v[0] && v[1] && o <= size && v[0] * v[1] * channels * bytes <= size - o;
}

bool PsdComplete(const uint8_t* d, size_t size) {
  if (size < 26 + 4) return false;
  const uint64_t channels = Get16Be(d + 12), h = Get32Be(d + 14), w = Get32Be(d + 18), depth = Get16Be(d + 22);
  if (!channels || !w || !h || w > kMaxImageSide || h > kMaxImageSide || (depth != 8 && depth != 16)) return false;
  uint64_t o = 26;
  for (int section = 0; section < 3; ++section) {  // colour mode data, resources, layers and masks
    if (o + 4 > size) return false;
    o += 4 + uint64_t(Get32Be(d + o));
  }
  if (o + 2 > size) return false;
  const uint32_t compression = Get16Be(d + o);
  o += 2;
  if (compression == 0) return o + channels * w * h * (depth / 8) <= size;
  if (compression != 1) return true;
  const uint64_t rows = channels * h;
  if (o + rows * 2 > size) return false;
  uint64_t data = 0;
  for (uint64_t r = 0; r < rows; ++r) data += Get16Be(d + o + r * 2);
  return o + rows * 2 + data <= size;
}

bool SkipSubBlocks(const uint8_t* d, size_t size, uint64_t* o) {
  while (true) {
    if (*o >= size) return false;
    uint8_t n = d[(*o)++];
    if (n == 0) return true;
    *o += n;
  }
}

// Every block up to the trailer.
bool GifComplete(const uint8_t* d, size_t size) {
  if (size < 13) return false;
  uint64_t o = 13;
  if (d[10] & 0x80) o += 3u << ((d[10] & 7) + 1);
  bool picture = false;
  while (true) {
    if (o >= size) return false;
    uint8_t block = d[o++];
    if (block == 0x21) {  // extension: label, then sub-blocks
      ++o;
      if (!SkipSubBlocks(d, size, &o)) return false;
    } else if (block == 0x2C) {  // image descriptor, local palette, code size, data
      if (o + 9 > size) return false;
      uint8_t flags = d[o + 8];
      o += 9;
      if (flags & 0x80) o += 3u << ((flags & 7) + 1);
      ++o;
      if (!SkipSubBlocks(d, size, &o)) return false;
      picture = true;
    } else {
      return block == 0x3B && picture;
    }
  }
}

// Chunks (length, type, data, CRC) up to IEND.
bool PngComplete(const uint8_t* d, size_t size) {
  uint64_t o = 8;
  while (o + 8 <= size) {
    uint64_t length = Get32Be(d + o);
    if (o + 12 + length > size) return false;
    if (std::memcmp(d + o + 4, "IEND", 4) == 0) return true;
    o += 12 + length;
  }
  return false;
}

// Radiance: text header to an empty line, "-Y h +X w", then flat RGBE or per-channel runs.
bool HdrComplete(const uint8_t* d, size_t size) {
  size_t o = 0;
  bool empty = false;
  while (!empty) {  // header lines
    size_t start = o;
    while (o < size && d[o] != '\n') ++o;
    if (o >= size) return false;
    empty = o == start;
    ++o;
  }
  size_t lineEnd = o;
  while (lineEnd < size && d[lineEnd] != '\n') ++lineEnd;
  if (lineEnd >= size) return false;
  std::string line(reinterpret_cast<const char*>(d + o), lineEnd - o);
  unsigned long h = 0, w = 0;
  if (std::sscanf(line.c_str(), "-Y %lu +X %lu", &h, &w) != 2 || !w || !h || w > kMaxImageSide || h > kMaxImageSide)
    return false;
  o = lineEnd + 1;
  const uint64_t flat = uint64_t(w) * h * 4;
  if (w < 8 || w >= 32768 || o + 4 > size || d[o] != 2 || d[o + 1] != 2 || (d[o + 2] & 0x80))
    return flat <= size - std::min(o, size);
  for (unsigned long y = 0; y < h; ++y) {
    if (o + 4 > size || d[o] != 2 || d[o + 1] != 2 || ((uint32_t(d[o + 2]) << 8) | d[o + 3]) != w) return false;
    o += 4;
    for (int channel = 0; channel < 4; ++channel) {
      for (unsigned long x = 0; x < w;) {
        if (o >= size) return false;
        uint32_t count = d[o++];
        if (count > 128) {
          count -= 128;
          ++o;
        } else {
          o += count;
        }
        if (count == 0 || count > w - x) return false;
        x += count;
      }
    }
  }
  return o <= size;
}

}  // namespace

bool IsCompleteImage(ImageFileFormat kind, const uint8_t* data, size_t size) {
  switch (kind) {
    case kIffTga: return TgaComplete(data, size);
    case kIffPpm: return PnmComplete(data, size);
    case kIffPsd: return PsdComplete(data, size);
    case kIffGif: return GifComplete(data, size);
    case kIffHdr: return HdrComplete(data, size);
    case kIffPng: return PngComplete(data, size);
    default: return true;  // the JPG decoder refuses short data itself
  }
}

}  // namespace platform::gfxutil::detail

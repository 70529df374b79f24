// Operations on the working image: colour key, resampling with the five filter kinds, mip sizes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfxutil/texture_internal.h"

namespace platform::gfxutil::detail {
namespace {

uint32_t ToByte(float v) {
  float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : (v == v ? v : 0.0f);
  return uint32_t(std::floor(c * 255.0f + 0.5f));
}

// Texel index addressing past the edges: wrapped, or mirrored.
uint32_t Address(int64_t i, uint32_t n, bool mirror) {
  int64_t len = int64_t(n);
  if (mirror) {
    int64_t m = ((i % (2 * len)) + 2 * len) % (2 * len);
    return uint32_t(m < len ? m : 2 * len - 1 - m);
  }
  return uint32_t(((i % len) + len) % len);
}

void ResamplePoint(const Image& src, Image* out) {
  for (uint32_t y = 0; y < out->height; ++y) {
    uint32_t sy = std::min(src.height - 1, uint32_t((uint64_t(y) * 2 + 1) * src.height / (2 * out->height)));
    for (uint32_t x = 0; x < out->width; ++x) {
      uint32_t sx = std::min(src.width - 1, uint32_t((uint64_t(x) * 2 + 1) * src.width / (2 * out->width)));
      std::memcpy(out->Pixel(x, y), src.Pixel(sx, sy), 4 * sizeof(float));
    }
  }
}

void ResampleLinear(const Image& src, Image* out, bool mirrorU, bool mirrorV) {
  const float sx = float(src.width) / float(out->width);
  const float sy = float(src.height) / float(out->height);
  for (uint32_t y = 0; y < out->height; ++y) {
    float v = (float(y) + 0.5f) * sy - 0.5f;
    float fy = std::floor(v);
    float ty = v - fy;
    uint32_t y0 = Address(int64_t(fy), src.height, mirrorV);
    uint32_t y1 = Address(int64_t(fy) + 1, src.height, mirrorV);
    for (uint32_t x = 0; x < out->width; ++x) {
      float u = (float(x) + 0.5f) * sx - 0.5f;
      float fx = std::floor(u);
      float tx = u - fx;
      uint32_t x0 = Address(int64_t(fx), src.width, mirrorU);
      uint32_t x1 = Address(int64_t(fx) + 1, src.width, mirrorU);
      const float* a = src.Pixel(x0, y0);
      const float* b = src.Pixel(x1, y0);
      const float* c = src.Pixel(x0, y1);
      const float* d = src.Pixel(x1, y1);
      float* o = out->Pixel(x, y);
      for (int i = 0; i < 4; ++i) {
        float top = a[i] + (b[i] - a[i]) * tx;
        float bottom = c[i] + (d[i] - c[i]) * tx;
        o[i] = top + (bottom - top) * ty;
      }
    }
  }
}

// The box and triangle filters at any ratio, as two separable passes. Each destination texel
// takes the source texels under the filter, widened by the ratio when shrinking so that every
// source texel contributes; the weights are normalised, so a flat colour stays flat.
struct FilterTaps {
  std::vector<uint32_t> first;  // per destination texel, its first tap; one extra at the end
  std::vector<uint32_t> source;
  std::vector<double> weight;
  uint32_t Count(uint32_t i) const { return first[i + 1] - first[i]; }
};

FilterTaps BuildFilterTaps(uint32_t from, uint32_t to, bool box, bool mirror) {
  FilterTaps taps;
  taps.first.reserve(size_t(to) + 1);
  const double scale = double(from) / double(to);
  const double widen = std::max(scale, 1.0);
  const double radius = (box ? 0.5 : 1.0) * widen;
  std::vector<double> raw;
  for (uint32_t i = 0; i < to; ++i) {
    taps.first.push_back(uint32_t(taps.source.size()));
    const double centre = (double(i) + 0.5) * scale;
    const int64_t lo = int64_t(std::floor(centre - radius)), hi = int64_t(std::ceil(centre + radius));
    raw.clear();
    double total = 0.0;
    for (int64_t j = lo; j < hi; ++j) {
      double w = box ? std::min(double(j + 1), centre + radius) - std::max(double(j), centre - radius)
                     : 1.0 - std::fabs(double(j) + 0.5 - centre) / widen;
      if (w <= 0.0) continue;
      taps.source.push_back(Address(j, from, mirror));
      raw.push_back(w);
      total += w;
    }
    for (double w : raw) taps.weight.push_back(w / total);
  }
  taps.first.push_back(uint32_t(taps.source.size()));
  return taps;
}

void FilterRows(const Image& src, const FilterTaps& taps, Image* out) {
  for (uint32_t y = 0; y < src.height; ++y) {
    const float* row = src.Pixel(0, y);
    float* o = out->Pixel(0, y);
    for (uint32_t x = 0; x < out->width; ++x, o += 4) {
      double sum[4] = {0, 0, 0, 0};
      for (uint32_t t = taps.first[x]; t < taps.first[x + 1]; ++t) {
        const float* p = row + size_t(taps.source[t]) * 4;
        const double w = taps.weight[t];
        for (int c = 0; c < 4; ++c) sum[c] += p[c] * w;
      }
      for (int c = 0; c < 4; ++c) o[c] = float(sum[c]);
    }
  }
}

void FilterColumns(const Image& src, const FilterTaps& taps, Image* out) {
  const size_t n = size_t(src.width) * 4;
  std::vector<double> sum(n);  // a wide shrink adds thousands of rows: float sums would drift
  for (uint32_t y = 0; y < out->height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0);
    for (uint32_t t = taps.first[y]; t < taps.first[y + 1]; ++t) {
      const float* row = src.Pixel(0, taps.source[t]);
      const double w = taps.weight[t];
      for (size_t i = 0; i < n; ++i) sum[i] += row[i] * w;
    }
    float* o = out->Pixel(0, y);
    for (size_t i = 0; i < n; ++i) o[i] = float(sum[i]);
  }
}

bool ResampleFiltered(const Image& src, bool box, bool mirrorU, bool mirrorV, Image* out) {
  // At the same size a pass is one tap of weight 1 per texel, which copies: only the other pass
  // runs, without a middle image (a picture stretched to a power of two keeps its width).
  if (src.width == out->width) {
    FilterColumns(src, BuildFilterTaps(src.height, out->height, box, mirrorV), out);
    return true;
  }
  if (src.height == out->height) {
    FilterRows(src, BuildFilterTaps(src.width, out->width, box, mirrorU), out);
    return true;
  }
  const FilterTaps across = BuildFilterTaps(src.width, out->width, box, mirrorU);
  const FilterTaps down = BuildFilterTaps(src.height, out->height, box, mirrorV);
  // The pass that shrinks more goes first, so the second pass works on fewer texels.
  const double rowsFirst = double(across.source.size()) * src.height + double(down.source.size()) * out->width;
  const double columnsFirst = double(down.source.size()) * src.width + double(across.source.size()) * out->height;
  Image middle;
  if (rowsFirst <= columnsFirst) {
    if (!middle.Allocate(out->width, src.height)) return false;
    FilterRows(src, across, &middle);
    FilterColumns(middle, down, out);
  } else {
    if (!middle.Allocate(src.width, out->height)) return false;
    FilterColumns(src, down, &middle);
    FilterRows(middle, across, out);
  }
  return true;
}

// The mip step: each destination pixel the mean of its 2x2 (or 2x1, 1x2) source block.
bool IsHalving(const Image& src, uint32_t w, uint32_t h) {
  auto half = [](uint32_t s, uint32_t d) { return (s == 1 && d == 1) || (s % 2 == 0 && d == s / 2); };
  return half(src.width, w) && half(src.height, h);
}

void Halve(const Image& src, Image* out) {
  const uint32_t sx = src.width > 1 ? 2 : 1, sy = src.height > 1 ? 2 : 1;
  const float k = 1.0f / float(sx * sy);
  for (uint32_t y = 0; y < out->height; ++y) {
    float* o = out->Pixel(0, y);
    for (uint32_t x = 0; x < out->width; ++x, o += 4) {
      float sum[4] = {0, 0, 0, 0};
      for (uint32_t dy = 0; dy < sy; ++dy) {
        const float* p = src.Pixel(x * sx, y * sy + dy);
        for (uint32_t dx = 0; dx < sx; ++dx, p += 4)
          for (int i = 0; i < 4; ++i) sum[i] += p[i];
      }
      for (int i = 0; i < 4; ++i) o[i] = sum[i] * k;
    }
  }
}

}  // namespace

void ApplyColorKey(Image* image, Color key) {
  if (key == 0) return;
  float* p = image->rgba.data();
  for (size_t i = 0, n = size_t(image->width) * image->height; i < n; ++i, p += 4) {
    Color argb = (ToByte(p[3]) << 24) | (ToByte(p[0]) << 16) | (ToByte(p[1]) << 8) | ToByte(p[2]);
    if (argb == key) p[0] = p[1] = p[2] = p[3] = 0.0f;
  }
}

bool ResolveFilter(uint32_t filter, uint32_t fallback, uint32_t* out) {
  if (filter == kDefault || filter == 0) filter = fallback;
  uint32_t kind = filter & 0xFF;
  if (kind < kFilterNone || kind > kFilterBox) return false;
  *out = filter;
  return true;
}

bool Resample(const Image& source, uint32_t width, uint32_t height, uint32_t filter, Image* out) {
  if (source.width == 0 || source.height == 0) return false;
  Image result;
  if (!result.Allocate(width, height)) return false;
  const uint32_t kind = filter & 0xFF;
  const bool mirrorU = (filter & kFilterMirrorU) != 0, mirrorV = (filter & kFilterMirrorV) != 0;
  if (width == source.width && height == source.height) {
    result.rgba = source.rgba;
  } else if (kind == kFilterNone) {
    // No scaling: the overlap is copied, the rest stays transparent black.
    uint32_t w = std::min(width, source.width), h = std::min(height, source.height);
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(result.Pixel(0, y), source.Pixel(0, y), size_t(w) * 4 * sizeof(float));
  } else if (kind == kFilterPoint) {
    ResamplePoint(source, &result);
  } else if (kind == kFilterLinear) {
    ResampleLinear(source, &result, mirrorU, mirrorV);
  } else if (kind == kFilterBox && IsHalving(source, width, height)) {
    Halve(source, &result);
  } else {
    if (!ResampleFiltered(source, kind == kFilterBox, mirrorU, mirrorV, &result)) return false;
  }
  *out = std::move(result);
  return true;
}

bool IsBytes32Format(Format format) {
  return format == gfx::kFmtA8R8G8B8 || format == gfx::kFmtX8R8G8B8 || format == gfx::kFmtA8B8G8R8 ||
         format == gfx::kFmtX8B8G8R8;
}

bool HalveBytes32(const uint8_t* bits, size_t pitch, uint32_t width, uint32_t height, std::vector<uint8_t>* out) {
  auto halves = [](uint32_t s) { return s == 1 || s % 2 == 0; };
  if (!halves(width) || !halves(height) || (width == 1 && height == 1)) return false;
  const uint32_t w = std::max(1u, width / 2), h = std::max(1u, height / 2);
  const uint32_t sx = width > 1 ? 2 : 1, sy = height > 1 ? 2 : 1, n = sx * sy;
  out->resize(size_t(w) * h * 4);
  uint8_t* o = out->data();
  if (n == 4) {
    // The common 2 x 2 block with its divisor known: one add and shift per channel.
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* a = bits + size_t(y) * 2 * pitch;
      const uint8_t* b = a + pitch;
      for (uint32_t x = 0; x < w; ++x, a += 8, b += 8, o += 4)
        for (int i = 0; i < 4; ++i) o[i] = uint8_t((uint32_t(a[i]) + a[i + 4] + b[i] + b[i + 4] + 2) >> 2);
    }
    return true;
  }
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* r0 = bits + size_t(y * sy) * pitch;
    const uint8_t* r1 = bits + size_t(y * sy + sy - 1) * pitch;
    for (uint32_t x = 0; x < w; ++x, o += 4) {
      const uint8_t* a = r0 + size_t(x) * sx * 4;
      const uint8_t* b = r1 + size_t(x) * sx * 4;
      for (int i = 0; i < 4; ++i) {
        uint32_t sum = sx == 2 ? uint32_t(a[i]) + a[4 + i] : uint32_t(a[i]);
        if (sy == 2) sum += sx == 2 ? uint32_t(b[i]) + b[4 + i] : uint32_t(b[i]);
        o[i] = uint8_t((sum + n / 2) / n);  // rounded like the float path
      }
    }
  }
  return true;
}

uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth) {
  uint32_t m = std::max({width, height, depth, 1u});
  uint32_t levels = 1;
  while (m > 1) {
    m >>= 1;
    ++levels;
  }
  return levels;
}

uint32_t NextPowerOfTwo(uint32_t n) {
  uint32_t p = 1;
  while (p < n && p < 0x80000000u) p <<= 1;
  return p < n ? n : p;
}

}  // namespace platform::gfxutil::detail

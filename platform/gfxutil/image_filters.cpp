// Operations on the working image: colour key, resampling with the five filter kinds, mip sizes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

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

// One row through the taps across: `row` is the source row, `out` takes `count` pixels.
// The loops over pixels work through plain pointers: in an unoptimised build every vector access
// is a call, and a cube face of 8,192 square takes billions of them.
void FilterRow(const float* row, const FilterTaps& taps, uint32_t count, float* out) {
  const uint32_t* first = taps.first.data();
  const uint32_t* source = taps.source.data();
  const double* weight = taps.weight.data();
  for (uint32_t x = 0; x < count; ++x, out += 4) {
    double sum[4] = {0, 0, 0, 0};
    for (uint32_t t = first[x], end = first[x + 1]; t < end; ++t) {
      const float* p = row + size_t(source[t]) * 4;
      const double w = weight[t];
      sum[0] += p[0] * w;
      sum[1] += p[1] * w;
      sum[2] += p[2] * w;
      sum[3] += p[3] * w;
    }
    out[0] = float(sum[0]);
    out[1] = float(sum[1]);
    out[2] = float(sum[2]);
    out[3] = float(sum[3]);
  }
}

// sum[i] += row[i] * w over n values.
void AddWeighted(double* sum, const float* row, double w, size_t n) {
  for (size_t i = 0; i < n; ++i) sum[i] += row[i] * w;
}
// The same for the last row of a sum, the total going to `out` as floats.
void AddWeightedInto(float* out, const double* sum, const float* row, double w, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = float(sum[i] + row[i] * w);
}

// The mip step: each destination pixel the mean of its 2x2 (or 2x1, 1x2) source block.
bool IsHalving(uint32_t srcWidth, uint32_t srcHeight, uint32_t w, uint32_t h) {
  auto half = [](uint32_t s, uint32_t d) { return (s == 1 && d == 1) || (s % 2 == 0 && d == s / 2); };
  return half(srcWidth, w) && half(srcHeight, h);
}

// The five kinds, a destination row at a time from source rows fetched as needed, so that no
// whole float copy of the source or of the result is held (16 bytes a pixel each).
void ResampleRowByRow(uint32_t srcWidth, uint32_t srcHeight, uint32_t width, uint32_t height, uint32_t filter,
                      const SourceRows& sourceRow, const TargetRows& put, bool* ok) {
  const uint32_t kind = filter & 0xFF;
  const bool mirrorU = (filter & kFilterMirrorU) != 0, mirrorV = (filter & kFilterMirrorV) != 0;
  const size_t srcFloats = size_t(srcWidth) * 4;
  std::vector<float> out(size_t(width) * 4), held;
  auto emit = [&](uint32_t y, const float* row) {
    if (*ok && !put(y, row)) *ok = false;
  };
  if (width == srcWidth && height == srcHeight) {
    for (uint32_t y = 0; y < height && *ok; ++y) emit(y, sourceRow(y));
  } else if (kind == kFilterNone) {
    // No scaling: the overlap is copied, the rest stays transparent black.
    const uint32_t w = std::min(width, srcWidth);
    for (uint32_t y = 0; y < height && *ok; ++y) {
      std::fill(out.begin(), out.end(), 0.0f);
      if (y < srcHeight) std::memcpy(out.data(), sourceRow(y), size_t(w) * 4 * sizeof(float));
      emit(y, out.data());
    }
  } else if (kind == kFilterPoint) {
    for (uint32_t y = 0; y < height && *ok; ++y) {
      const uint32_t sy = std::min(srcHeight - 1, uint32_t((uint64_t(y) * 2 + 1) * srcHeight / (2 * height)));
      const float* row = sourceRow(sy);
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t sx = std::min(srcWidth - 1, uint32_t((uint64_t(x) * 2 + 1) * srcWidth / (2 * width)));
        std::memcpy(&out[size_t(x) * 4], row + size_t(sx) * 4, 4 * sizeof(float));
      }
      emit(y, out.data());
    }
  } else if (kind == kFilterLinear) {
    const float scaleX = float(srcWidth) / float(width);
    const float scaleY = float(srcHeight) / float(height);
    held.resize(srcFloats);
    for (uint32_t y = 0; y < height && *ok; ++y) {
      const float v = (float(y) + 0.5f) * scaleY - 0.5f;
      const float fy = std::floor(v);
      const float ty = v - fy;
      const uint32_t y0 = Address(int64_t(fy), srcHeight, mirrorV);
      const uint32_t y1 = Address(int64_t(fy) + 1, srcHeight, mirrorV);
      std::memcpy(held.data(), sourceRow(y0), srcFloats * sizeof(float));
      const float* lower = sourceRow(y1);
      for (uint32_t x = 0; x < width; ++x) {
        const float u = (float(x) + 0.5f) * scaleX - 0.5f;
        const float fx = std::floor(u);
        const float tx = u - fx;
        const uint32_t x0 = Address(int64_t(fx), srcWidth, mirrorU);
        const uint32_t x1 = Address(int64_t(fx) + 1, srcWidth, mirrorU);
        const float* a = &held[size_t(x0) * 4];
        const float* b = &held[size_t(x1) * 4];
        const float* c = lower + size_t(x0) * 4;
        const float* d = lower + size_t(x1) * 4;
        float* o = &out[size_t(x) * 4];
        for (int i = 0; i < 4; ++i) {
          const float top = a[i] + (b[i] - a[i]) * tx;
          const float bottom = c[i] + (d[i] - c[i]) * tx;
          o[i] = top + (bottom - top) * ty;
        }
      }
      emit(y, out.data());
    }
  } else if (kind == kFilterBox && IsHalving(srcWidth, srcHeight, width, height)) {
    const uint32_t sx = srcWidth > 1 ? 2 : 1, sy = srcHeight > 1 ? 2 : 1;
    const float k = 1.0f / float(sx * sy);
    held.resize(srcFloats);
    float* first = held.data();
    float* o = out.data();
    for (uint32_t y = 0; y < height && *ok; ++y) {
      std::memcpy(first, sourceRow(y * sy), srcFloats * sizeof(float));
      const float* second = sy == 2 ? sourceRow(y * sy + 1) : nullptr;
      if (sx == 2 && sy == 2) {
        // The common 2 x 2 block, added in the same order as below.
        for (uint32_t x = 0; x < width; ++x) {
          const float* a = first + size_t(x) * 8;
          const float* b = second + size_t(x) * 8;
          float* d = o + size_t(x) * 4;
          for (int i = 0; i < 4; ++i) d[i] = (((0.0f + a[i]) + a[4 + i]) + b[i] + b[4 + i]) * k;
        }
        emit(y, o);
        continue;
      }
      for (uint32_t x = 0; x < width; ++x) {
        float sum[4] = {0, 0, 0, 0};
        for (uint32_t dy = 0; dy < sy; ++dy) {
          const float* p = (dy == 0 ? first : second) + size_t(x) * sx * 4;
          for (uint32_t dx = 0; dx < sx; ++dx, p += 4)
            for (int i = 0; i < 4; ++i) sum[i] += p[i];
        }
        for (int i = 0; i < 4; ++i) o[size_t(x) * 4 + i] = sum[i] * k;
      }
      emit(y, o);
    }
  } else {
    // Two separable passes; the pass that shrinks more goes first, so the second works on
    // fewer texels.
    const bool box = kind == kFilterBox;
    const FilterTaps across = BuildFilterTaps(srcWidth, width, box, mirrorU);
    const FilterTaps down = BuildFilterTaps(srcHeight, height, box, mirrorV);
    const double rowsFirst = double(across.source.size()) * srcHeight + double(down.source.size()) * width;
    const double columnsFirst = double(down.source.size()) * srcWidth + double(across.source.size()) * height;
    if (rowsFirst <= columnsFirst) {
      // Source rows filtered across, kept while the rows below still need them; then down.
      std::vector<std::vector<float>> across_rows(srcHeight);
      std::vector<uint32_t> lastUse(srcHeight, 0);
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t t = down.first[y]; t < down.first[y + 1]; ++t) lastUse[down.source[t]] = y;
      const size_t n = size_t(width) * 4;
      std::vector<double> sum(n);
      double* s = sum.data();
      float* o = out.data();
      for (uint32_t y = 0; y < height && *ok; ++y) {
        std::memset(s, 0, n * sizeof(double));
        for (uint32_t t = down.first[y]; t < down.first[y + 1]; ++t) {
          std::vector<float>& row = across_rows[down.source[t]];
          if (row.empty()) {
            row.resize(n);
            FilterRow(sourceRow(down.source[t]), across, width, row.data());
          }
          if (t + 1 < down.first[y + 1]) AddWeighted(s, row.data(), down.weight[t], n);
          else AddWeightedInto(o, s, row.data(), down.weight[t], n);  // the last tap gives the row
        }
        for (uint32_t t = down.first[y]; t < down.first[y + 1]; ++t)
          if (lastUse[down.source[t]] == y) std::vector<float>().swap(across_rows[down.source[t]]);
        if (down.first[y] == down.first[y + 1]) std::fill(out.begin(), out.end(), 0.0f);
        emit(y, o);
      }
    } else {
      // Each destination row summed down from its source rows, then filtered across.
      std::vector<double> sum(srcFloats);  // a wide shrink adds thousands of rows: float sums would drift
      held.resize(srcFloats);
      double* s = sum.data();
      float* h = held.data();
      for (uint32_t y = 0; y < height && *ok; ++y) {
        std::memset(s, 0, srcFloats * sizeof(double));
        for (uint32_t t = down.first[y]; t < down.first[y + 1]; ++t)
          AddWeighted(s, sourceRow(down.source[t]), down.weight[t], srcFloats);
        for (size_t i = 0; i < srcFloats; ++i) h[i] = float(s[i]);
        FilterRow(h, across, width, out.data());
        emit(y, out.data());
      }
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

bool ResampleRows(uint32_t srcWidth, uint32_t srcHeight, uint32_t width, uint32_t height, uint32_t filter,
                  const SourceRows& sourceRow, const TargetRows& put) {
  if (srcWidth == 0 || srcHeight == 0 || width == 0 || height == 0) return false;
  bool ok = true;
  try {
    ResampleRowByRow(srcWidth, srcHeight, width, height, filter, sourceRow, put, &ok);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return ok;
}

bool Resample(const Image& source, uint32_t width, uint32_t height, uint32_t filter, Image* out) {
  if (source.width == 0 || source.height == 0) return false;
  Image result;
  if (!result.Allocate(width, height)) return false;
  const size_t rowFloats = size_t(width) * 4;
  if (!ResampleRows(
          source.width, source.height, width, height, filter, [&](uint32_t y) { return source.Pixel(0, y); },
          [&](uint32_t y, const float* row) {
            std::memcpy(result.Pixel(0, y), row, rowFloats * sizeof(float));
            return true;
          }))
    return false;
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

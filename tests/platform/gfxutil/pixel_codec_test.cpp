// Pixel formats, DXT blocks, colour key and the resampling filters on the working image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image_fixtures.h"
#include "platform/gfxutil/texture_internal.h"

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
using gu::detail::Image;

namespace {

Image Solid(uint32_t w, uint32_t h, float r, float g, float b, float a) {
  Image img;
  EXPECT_TRUE(img.Allocate(w, h));
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = a;
  }
  return img;
}

Image FromArgb(const std::vector<uint32_t>& px, uint32_t w, uint32_t h) {
  Image img;
  EXPECT_TRUE(img.Allocate(w, h));
  for (size_t i = 0; i < px.size(); ++i) {
    img.rgba[i * 4] = float((px[i] >> 16) & 0xFF) / 255.0f;
    img.rgba[i * 4 + 1] = float((px[i] >> 8) & 0xFF) / 255.0f;
    img.rgba[i * 4 + 2] = float(px[i] & 0xFF) / 255.0f;
    img.rgba[i * 4 + 3] = float(px[i] >> 24) / 255.0f;
  }
  return img;
}

uint32_t ToArgb(const float* p) {
  auto b = [](float v) { return uint32_t(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f)); };
  return b(p[3]) << 24 | b(p[0]) << 16 | b(p[1]) << 8 | b(p[2]);
}

std::vector<uint8_t> Encode(const Image& img, gfx::Format f, bool dither = false) {
  std::vector<uint8_t> bytes(size_t(gu::detail::FormatSurfaceBytes(f, img.width, img.height)));
  EXPECT_TRUE(gu::detail::EncodeRegion(img, f, bytes.data(), gu::detail::FormatRowPitch(f, img.width), img.width,
                                       img.height, {0, 0, int32_t(img.width), int32_t(img.height)}, dither));
  return bytes;
}

Image Decode(const std::vector<uint8_t>& bytes, gfx::Format f, uint32_t w, uint32_t h) {
  Image img;
  EXPECT_TRUE(gu::detail::DecodeRegion(f, bytes.data(), gu::detail::FormatRowPitch(f, w), w, h,
                                       {0, 0, int32_t(w), int32_t(h)}, &img));
  return img;
}

}  // namespace

TEST(PixelCodec, PackedLayoutsPlaceEachChannelWhereTheFormatSays) {
  // One pixel of (r, g, b, a) = (1, 0.5, 0, 0.25) in each layout, as the little-endian word.
  struct Case {
    gfx::Format format;
    uint32_t word;
  } cases[] = {
      // The unused byte of the X8 formats is written opaque, whatever the alpha.
      {gfx::kFmtA8R8G8B8, 0x40FF8000},  {gfx::kFmtX8R8G8B8, 0xFFFF8000}, {gfx::kFmtA8B8G8R8, 0x400080FF},
      {gfx::kFmtX8B8G8R8, 0xFF0080FF},
      {gfx::kFmtR5G6B5, 0xFC00},        {gfx::kFmtA1R5G5B5, 0x7E00},     {gfx::kFmtX1R5G5B5, 0x7E00},
      {gfx::kFmtA4R4G4B4, 0x4F80},      {gfx::kFmtR3G3B2, 0xF0},         {gfx::kFmtA8, 0x40},
      {gfx::kFmtA2R10G10B10, 0x3FF80000 | (0x200 << 10) | 0x40000000},   {gfx::kFmtG16R16, 0x8000FFFF},
      {gfx::kFmtR8G8B8, 0xFF8000},
  };
  Image px = Solid(1, 1, 1.0f, 0.5f, 0.0f, 0.25f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<uint8_t> bytes = Encode(px, c.format);
    uint32_t word = 0;
    std::memcpy(&word, bytes.data(), bytes.size());
    EXPECT_EQ(word, c.word);
  }
}

TEST(PixelCodec, EveryFormatRoundTripsWithinItsPrecision) {
  struct Case {
    gfx::Format format;
    float step;  // largest rounding error
    bool grey, alpha;
  } cases[] = {
      {gfx::kFmtA8R8G8B8, 0.5f / 255, false, true},   {gfx::kFmtX8R8G8B8, 0.5f / 255, false, false},
      {gfx::kFmtR8G8B8, 0.5f / 255, false, false},    {gfx::kFmtR5G6B5, 0.5f / 31, false, false},
      {gfx::kFmtA4R4G4B4, 0.5f / 15, false, true},    {gfx::kFmtA2B10G10R10, 0.5f / 3, false, true},
      {gfx::kFmtA16B16G16R16, 1e-5f, false, true},    {gfx::kFmtA16B16G16R16F, 1e-3f, false, true},
      {gfx::kFmtA32B32G32R32F, 0, false, true},        {gfx::kFmtL8, 0.5f / 255, true, false},
      {gfx::kFmtA8L8, 0.5f / 255, true, true},        {gfx::kFmtL16, 1e-5f, true, false},
  };
  std::vector<uint32_t> pattern = fixtures::Pattern(7, 3, true);
  Image src = FromArgb(pattern, 7, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Image in = src;
    if (c.grey)
      for (size_t i = 0; i < in.rgba.size(); i += 4) in.rgba[i + 1] = in.rgba[i + 2] = in.rgba[i];
    Image out = Decode(Encode(in, c.format), c.format, 7, 3);
    for (size_t i = 0; i < in.rgba.size(); ++i) {
      float want = (i % 4 == 3 && !c.alpha) ? 1.0f : in.rgba[i];
      ASSERT_NEAR(out.rgba[i], want, c.step + 1e-6f) << "component " << i;
    }
  }
  // Missing colour channels read as 1: the blue of G16R16, green and blue of R16F.
  Image g16 = Decode(Encode(Solid(1, 1, 0.25f, 0.5f, 0.0f, 0.0f), gfx::kFmtG16R16), gfx::kFmtG16R16, 1, 1);
  EXPECT_FLOAT_EQ(g16.rgba[2], 1.0f);
  EXPECT_FLOAT_EQ(g16.rgba[3], 1.0f);
}

TEST(PixelCodec, DxtBlocksDecodeExactlyAsSquishAndEncodeWithinError) {
  const uint32_t w = 10, h = 6;  // partial blocks on both edges
  for (gfx::Format f : {gfx::kFmtDXT1, gfx::kFmtDXT3, gfx::kFmtDXT5}) {
    SCOPED_TRACE(f);
    std::vector<uint32_t> px = fixtures::Pattern(w, h, f != gfx::kFmtDXT1);
    fixtures::Bytes blocks = fixtures::Compress(px, w, h, f);
    std::vector<uint32_t> want = fixtures::Decompress(blocks, w, h, f);
    Image decoded = Decode(blocks, f, w, h);
    for (uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(ToArgb(&decoded.rgba[i * 4]), want[i]) << i;

    // Our encoder: close to the source on average, never wildly off.
    Image src = FromArgb(px, w, h);
    Image back = Decode(Encode(src, f), f, w, h);
    float sum = 0;
    for (size_t i = 0; i < src.rgba.size(); ++i) {
      float e = std::fabs(back.rgba[i] - src.rgba[i]);
      ASSERT_LT(e, 0.3f) << i;
      sum += e;
    }
    EXPECT_LT(sum / float(src.rgba.size()), 0.05f);
  }
  // DXT1 keeps one bit of alpha: transparent pixels come back as transparent black.
  Image cut = Solid(4, 4, 1, 1, 1, 1);
  cut.Pixel(1, 2)[3] = 0.0f;
  Image back = Decode(Encode(cut, gfx::kFmtDXT1), gfx::kFmtDXT1, 4, 4);
  EXPECT_EQ(ToArgb(back.Pixel(1, 2)), 0u);
  EXPECT_EQ(ToArgb(back.Pixel(0, 0)), 0xFFFFFFFFu);
}

TEST(PixelCodec, DxtWriteOffTheBlockGridKeepsTheNeighbours) {
  const gfx::Format f = gfx::kFmtDXT5;
  std::vector<uint8_t> bytes = Encode(Solid(8, 8, 0, 0, 1, 1), f);  // all blue
  Image red = Solid(2, 3, 1, 0, 0, 1);
  ASSERT_TRUE(gu::detail::EncodeRegion(red, f, bytes.data(), gu::detail::FormatRowPitch(f, 8), 8, 8, {3, 2, 5, 5}, false));
  Image out = Decode(bytes, f, 8, 8);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      bool inside = x >= 3 && x < 5 && y >= 2 && y < 5;
      EXPECT_EQ(ToArgb(out.Pixel(x, y)), inside ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
    }
}

TEST(PixelCodec, DitherSpreadsAGreyThatFiveBitsCannotHold) {
  // 0.5 lies between two 5-bit steps: without dither every pixel rounds the same way, with it
  // both steps appear and the mean stays near 0.5.
  Image grey = Solid(8, 8, 0.5f, 0.5f, 0.5f, 1);
  Image plain = Decode(Encode(grey, gfx::kFmtX1R5G5B5, false), gfx::kFmtX1R5G5B5, 8, 8);
  Image dithered = Decode(Encode(grey, gfx::kFmtX1R5G5B5, true), gfx::kFmtX1R5G5B5, 8, 8);
  float lo = 1, hi = 0, sum = 0;
  for (size_t i = 0; i < dithered.rgba.size(); i += 4) {
    EXPECT_EQ(plain.rgba[i], plain.rgba[0]);
    lo = std::fmin(lo, dithered.rgba[i]);
    hi = std::fmax(hi, dithered.rgba[i]);
    sum += dithered.rgba[i];
  }
  EXPECT_LT(lo, hi);
  EXPECT_NEAR(sum / 64, 0.5f, 0.01f);
}

TEST(PixelCodec, ColourKeyClearsExactlyTheMatchingPixels) {
  std::vector<uint32_t> px = {0xFFFF00FF, 0xFEFF00FF, 0xFFFF00FE, 0xFF000000, 0xFFFF00FF, 0x00000000};
  Image img = FromArgb(px, 3, 2);
  gu::detail::ApplyColorKey(&img, 0xFFFF00FF);
  const uint32_t want[] = {0, 0xFEFF00FF, 0xFFFF00FE, 0xFF000000, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ToArgb(&img.rgba[i * 4]), want[i]) << i;
  Image untouched = FromArgb(px, 3, 2);
  gu::detail::ApplyColorKey(&untouched, 0);  // key 0 is off
  EXPECT_EQ(ToArgb(&untouched.rgba[0]), 0xFFFF00FFu);
}

TEST(PixelCodec, FiltersScaleAsTheirKindsSay) {
  // 2x2: red, green / blue, white.
  Image src = FromArgb({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, 2, 2);
  Image out;
  ASSERT_TRUE(gu::detail::Resample(src, 4, 4, gu::kFilterPoint, &out));
  EXPECT_EQ(ToArgb(out.Pixel(1, 1)), 0xFFFF0000u);
  EXPECT_EQ(ToArgb(out.Pixel(2, 1)), 0xFF00FF00u);
  EXPECT_EQ(ToArgb(out.Pixel(3, 3)), 0xFFFFFFFFu);

  ASSERT_TRUE(gu::detail::Resample(src, 1, 1, gu::kFilterBox, &out));  // the 2x2 average
  EXPECT_NEAR(out.rgba[0], 0.5f, 1e-5f);
  EXPECT_NEAR(out.rgba[1], 0.5f, 1e-5f);
  EXPECT_NEAR(out.rgba[2], 0.5f, 1e-5f);

  ASSERT_TRUE(gu::detail::Resample(src, 3, 3, gu::kFilterNone, &out));  // no scaling: padded
  EXPECT_EQ(ToArgb(out.Pixel(1, 1)), 0xFFFFFFFFu);
  EXPECT_EQ(ToArgb(out.Pixel(2, 0)), 0u);
  EXPECT_EQ(ToArgb(out.Pixel(0, 2)), 0u);

  // Linear between two texels, with the edges mirrored: halfway red to green.
  Image row = FromArgb({0xFFFF0000, 0xFF00FF00}, 2, 1);
  ASSERT_TRUE(gu::detail::Resample(row, 3, 1, gu::kFilterLinear | gu::kFilterMirror, &out));
  EXPECT_EQ(ToArgb(out.Pixel(0, 0)), 0xFFFF0000u);
  EXPECT_NEAR(out.Pixel(1, 0)[0], 0.5f, 1e-5f);
  EXPECT_EQ(ToArgb(out.Pixel(2, 0)), 0xFF00FF00u);

  // Triangle keeps a flat colour flat whatever the scale.
  Image flat = Solid(5, 3, 0.25f, 0.5f, 0.75f, 1);
  for (uint32_t size : {2u, 7u, 16u}) {
    ASSERT_TRUE(gu::detail::Resample(flat, size, size, gu::kFilterTriangle, &out));
    for (size_t i = 0; i < out.rgba.size(); ++i) ASSERT_NEAR(out.rgba[i], flat.rgba[i % 4], 1e-4f);
  }
  uint32_t f;
  EXPECT_FALSE(gu::detail::ResolveFilter(6, gu::kFilterBox, &f));
  ASSERT_TRUE(gu::detail::ResolveFilter(gu::kDefault, gu::kFilterTriangle | gu::kFilterDither, &f));
  EXPECT_EQ(f, uint32_t(gu::kFilterTriangle | gu::kFilterDither));
}

TEST(PixelCodec, SizesAndLimits) {
  EXPECT_EQ(gu::detail::NextPowerOfTwo(0), 1u);
  EXPECT_EQ(gu::detail::NextPowerOfTwo(3), 4u);
  EXPECT_EQ(gu::detail::NextPowerOfTwo(512), 512u);
  EXPECT_EQ(gu::detail::FullMipCount(100, 60, 1), 7u);
  EXPECT_EQ(gu::detail::FullMipCount(1, 1, 1), 1u);
  EXPECT_EQ(gu::detail::FormatRowPitch(gfx::kFmtDXT1, 10), 24u);
  EXPECT_EQ(gu::detail::FormatRowCount(gfx::kFmtDXT5, 6), 2u);
  EXPECT_EQ(gu::detail::FormatSurfaceBytes(gfx::kFmtDXT5, 1, 1), 16u);
  Image huge;
  EXPECT_FALSE(huge.Allocate(0, 4));
  EXPECT_FALSE(huge.Allocate(gu::detail::kMaxImageSide + 1, 1));
  EXPECT_FALSE(huge.Allocate(16384, 16384));
}

// Box and triangle resizes between sizes real images have (two model skins of 220 x 193 and
// 308 x 193 made into one cube map, texture sizes, a 3 x 16384 strip made 16384 x 2), each way.
// The byte mip step: each texel of the half-size level is the mean of its 2 x 2 (2 x 1 or 1 x 2
// at a side of one texel) block of the level above, rounded half up, channel by channel; rows may
// lie further apart than their texels.
TEST(PixelCodec, TheByteMipStepIsTheRoundedBlockMean) {
  struct Case {
    uint32_t w, h;
  };
  for (const Case c : {Case{8, 6}, Case{2, 2}, Case{16, 1}, Case{1, 8}, Case{4, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const size_t pitch = size_t(c.w) * 4 + 12;
    std::vector<uint8_t> level(pitch * c.h);
    for (size_t i = 0; i < level.size(); ++i) level[i] = uint8_t((i * 97 + 13) % 256);
    std::vector<uint8_t> half;
    ASSERT_TRUE(gu::detail::HalveBytes32(level.data(), pitch, c.w, c.h, &half));
    const uint32_t w = std::max(1u, c.w / 2), h = std::max(1u, c.h / 2);
    const uint32_t sx = c.w / w, sy = c.h / h;
    ASSERT_EQ(half.size(), size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t ch = 0; ch < 4; ++ch) {
          uint32_t sum = 0;
          for (uint32_t dy = 0; dy < sy; ++dy)
            for (uint32_t dx = 0; dx < sx; ++dx) sum += level[(y * sy + dy) * pitch + (x * sx + dx) * 4 + ch];
          const uint32_t mean = uint32_t(std::floor(double(sum) / double(sx * sy) + 0.5));
          ASSERT_EQ(half[(size_t(y) * w + x) * 4 + ch], mean) << x << "," << y << " channel " << ch;
        }
  }
}

// A picture stretched along one axis only (a 256 x 640 picture made 256 x 1024) is the triangle
// filter's weighted mean along that axis, computed here from the filter's rule with wrapped edges,
// and the other axis keeps every value as it was.
TEST(PixelCodec, AStretchAlongOneAxisIsTheTriangleMeanAlongIt) {
  const uint32_t w = 5, h = 7, stretched = 12;
  Image src;
  ASSERT_TRUE(src.Allocate(w, h));
  for (size_t i = 0; i < src.rgba.size(); ++i) src.rgba[i] = float((i * 37) % 101) / 100.0f;
  for (bool down : {true, false}) {
    SCOPED_TRACE(down ? "down" : "across");
    Image out;
    ASSERT_TRUE(gu::detail::Resample(src, down ? w : stretched, down ? stretched : h, gu::kFilterTriangle, &out));
    const uint32_t from = down ? h : w;
    const double scale = double(from) / double(stretched);
    for (uint32_t y = 0; y < out.height; ++y)
      for (uint32_t x = 0; x < out.width; ++x) {
        const uint32_t i = down ? y : x;
        const double centre = (double(i) + 0.5) * scale;
        double sum[4] = {0, 0, 0, 0}, total = 0;
        for (int64_t j = int64_t(std::floor(centre - 1.0)); j < int64_t(std::ceil(centre + 1.0)); ++j) {
          const double weight = 1.0 - std::fabs(double(j) + 0.5 - centre);
          if (weight <= 0) continue;
          const uint32_t k = uint32_t((j % int64_t(from) + from) % from);
          const float* p = down ? src.Pixel(x, k) : src.Pixel(k, y);
          for (int c = 0; c < 4; ++c) sum[c] += p[c] * weight;
          total += weight;
        }
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(out.Pixel(x, y)[c], sum[c] / total, 1e-6) << x << "," << y;
      }
  }
}

// A ramp across and a ramp down must come out as the ramps at the destination's texel centres
// wherever the filter stays inside the picture, every value within the source's range (the
// weights are a mean), and whole ratios must keep the picture's mean exactly (with wrapped edges
// every source texel weighs the same).
TEST(PixelCodec, FilteredResizesHoldAtEveryRatio) {
  struct Size {
    uint32_t w, h;
  };
  struct Case {
    Size from, to;
  };
  const Case cases[] = {
      {{220, 193}, {308, 193}}, {{308, 193}, {220, 193}}, {{220, 193}, {256, 256}},
      {{308, 193}, {512, 256}}, {{308, 193}, {64, 32}},   {{640, 480}, {1, 1}},
      {{100, 60}, {128, 64}},   {{256, 256}, {7, 3}},     {{17, 5}, {1024, 2}},
      {{3, 16384}, {16384, 2}}, {{256, 256}, {64, 16}},   {{1, 1}, {5, 9}},
      {{193, 220}, {193, 308}}, {{256, 640}, {256, 1024}},
  };
  for (const Case& c : cases) {
    Image ramps;
    ASSERT_TRUE(ramps.Allocate(c.from.w, c.from.h));
    for (uint32_t y = 0; y < c.from.h; ++y)
      for (uint32_t x = 0; x < c.from.w; ++x) {
        float* p = ramps.Pixel(x, y);
        p[0] = (float(x) + 0.5f) / float(c.from.w);
        p[1] = (float(y) + 0.5f) / float(c.from.h);
        p[2] = 0.25f;
        p[3] = 1.0f;
      }
    for (uint32_t filter : {uint32_t(gu::kFilterTriangle), uint32_t(gu::kFilterBox), gu::kFilterTriangle | gu::kFilterMirror,
                            gu::kFilterBox | gu::kFilterMirror}) {
      SCOPED_TRACE(::testing::Message() << c.from.w << "x" << c.from.h << " -> " << c.to.w << "x"
                                        << c.to.h << " filter " << filter);
      Image out;
      ASSERT_TRUE(gu::detail::Resample(ramps, c.to.w, c.to.h, filter, &out));
      ASSERT_EQ(out.rgba.size(), size_t(c.to.w) * c.to.h * 4);
      const float reach = (filter & 0xFF) == gu::kFilterBox ? 0.5f : 1.0f;
      // Where the filter's reach stays inside the picture a ramp is kept.
      auto inside = [&](uint32_t i, uint32_t from, uint32_t to) {
        const float scale = float(from) / float(to);
        const float centre = (float(i) + 0.5f) * scale, radius = reach * std::max(scale, 1.0f) + 1.0f;
        return centre - radius >= 0.0f && centre + radius <= float(from);
      };
      int wrong = 0;
      for (uint32_t y = 0; y < c.to.h; ++y)
        for (uint32_t x = 0; x < c.to.w; ++x) {
          const float* p = out.Pixel(x, y);
          for (int k = 0; k < 2; ++k) {
            const uint32_t n = k == 0 ? c.from.w : c.from.h;
            const float lo = 0.5f / float(n), hi = 1.0f - lo;
            if (!(p[k] >= lo - 1e-5f && p[k] <= hi + 1e-5f)) ++wrong;
          }
          if (std::fabs(p[2] - 0.25f) > 1e-5f || std::fabs(p[3] - 1.0f) > 1e-5f) ++wrong;
          if (inside(x, c.from.w, c.to.w) &&
              std::fabs(p[0] - (float(x) + 0.5f) / float(c.to.w)) > 0.6f / float(c.from.w) + 1e-5f)
            ++wrong;
          if (inside(y, c.from.h, c.to.h) &&
              std::fabs(p[1] - (float(y) + 0.5f) / float(c.to.h)) > 0.6f / float(c.from.h) + 1e-5f)
            ++wrong;
        }
      EXPECT_EQ(wrong, 0);
      const bool wholeRatio = c.from.w % c.to.w == 0 && c.from.h % c.to.h == 0;
      if (wholeRatio && (filter & gu::kFilterMirror) == 0) {
        double before = 0, after = 0;
        for (size_t i = 0; i < ramps.rgba.size(); i += 4) before += ramps.rgba[i] + ramps.rgba[i + 1];
        for (size_t i = 0; i < out.rgba.size(); i += 4) after += out.rgba[i] + out.rgba[i + 1];
        EXPECT_NEAR(after / double(c.to.w * c.to.h), before / double(c.from.w * c.from.h), 1e-4);
      }
    }
  }
}

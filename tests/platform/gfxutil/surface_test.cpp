// Surface loading, conversion and saving, texture saving, mip filtering and filling, on the
// in-memory fakes (no device needed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fake_resources.h"
#include "image_fixtures.h"
#include "platform/gfxutil/texture_internal.h"
#include "platform/gfxutil/texture_io.h"
#include "tests/engine/importers/peak_heap.h"

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
namespace dt = platform::gfxutil::detail;
using fixtures::Bytes;

namespace {

// Guards against leaked references: the count of live fake objects is taken before each test and
// must be the same after it. Comparing with the earlier count, not with zero, keeps a leak in one
// test from failing the ones after it. The fakes are reference counted, so tests make them with
// new and end them with Release.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = fake::g_LiveObjects; }
  void TearDown() override { EXPECT_EQ(fake::g_LiveObjects, live_) << "fake objects left alive"; }
  int live_ = 0;
};

// Compares the four bytes of a pixel separately, alpha included, and the tolerance itself still
// passes: 0x80 against 0x84 is the same within 4. The cast to int keeps the difference from
// wrapping below zero.
bool SameWithin(uint32_t a, uint32_t b, int tolerance) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

// The pixels are row by row without padding, and px must hold at least width x height of them.
void Fill(fake::Surface& s, const std::vector<uint32_t>& px) {
  for (uint32_t y = 0; y < s.height(); ++y)
    for (uint32_t x = 0; x < s.width(); ++x) s.SetPixel32(x, y, px[y * s.width() + x]);
}

// Level 0 of a file as 0xAARRGGBB words.
std::vector<uint32_t> FilePixels(const Bytes& bytes, uint32_t* w = nullptr, uint32_t* h = nullptr) {
  // The file is parsed to its raw level, which is then loaded into a 32-bit fake so that any file
  // format can be compared as the same words. No scaling and no colour key are asked for, so
  // nothing but the format conversion touches the values.
  dt::LoadedFile f;
  EXPECT_EQ(dt::ReadImageFile(bytes.data(), bytes.size(), &f), gfx::kOk);
  // EXPECT does not stop the function, so a file that failed to parse has to leave here before
  // raw[0] is read.
  if (f.raw.empty()) return {};
  const dt::RawLevel& raw = f.raw[0];
  if (w) *w = raw.width;
  if (h) *h = raw.height;
  auto* s = new fake::Surface(raw.width, raw.height, gfx::kFmtA8R8G8B8);
  const gfx::Rect all = {0, 0, int32_t(raw.width), int32_t(raw.height)};
  EXPECT_EQ(gu::LoadSurfaceFromMemory(s, nullptr, raw.bits, f.format, raw.rowPitch, &all, gu::kFilterNone, 0), gfx::kOk);
  std::vector<uint32_t> px;
  for (uint32_t y = 0; y < raw.height; ++y)
    for (uint32_t x = 0; x < raw.width; ++x) px.push_back(s->Pixel32(x, y));
  s->Release();
  return px;
}

}  // namespace

TEST_F(SurfaceTest, FilesLoadIntoRectanglesWithFiltersAndColourKey) {
  auto p53 = fixtures::Pattern(5, 3, true);
  Bytes tga = fixtures::Tga32(5, 3, p53);
  auto* s = new fake::Surface(5, 3, gfx::kFmtA8R8G8B8);
  gu::ImageInfo info{};
  // The default filter at equal sizes must not blur or resample: all 15 pixels are compared
  // exactly.
  ASSERT_EQ(gu::LoadSurfaceFromFileInMemory(s, nullptr, tga.data(), tga.size(), nullptr, gu::kDefault, 0, &info), gfx::kOk);
  EXPECT_EQ(info.imageFileFormat, gu::kIffTga);
  for (uint32_t i = 0; i < 15; ++i) ASSERT_EQ(s->Pixel32(i % 5, i / 5), p53[i]) << i;
  // Loading locks the surface to write it, and the lock has to be given back before the call
  // returns.
  EXPECT_FALSE(s->locked());
  s->Release();

  // A 3x2 source rectangle into (1,1)-(4,3) unscaled; the rest of the surface stays as it was.
  s = new fake::Surface(6, 4, gfx::kFmtA8R8G8B8);
  // Right and bottom edges are exclusive, so both rectangles are 3 x 2. Both start at x = 1, and
  // only y shifts by one: surface pixel (3, 2) is source pixel (3, 1), which is p53[8].
  gfx::Rect src = {1, 0, 4, 2}, dst = {1, 1, 4, 3};
  ASSERT_EQ(gu::LoadSurfaceFromFileInMemory(s, &dst, tga.data(), tga.size(), &src, gu::kFilterNone, 0, nullptr), gfx::kOk);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x) {
      bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      // 0xCDCDCDCD is what a fresh fake surface holds, so it marks the pixels that the load did
      // not touch.
      EXPECT_EQ(s->Pixel32(x, y), inside ? p53[(y - 1) * 5 + x] : 0xCDCDCDCDu) << x << "," << y;
    }
  s->Release();

  // Point-stretched to twice the size.
  s = new fake::Surface(10, 6, gfx::kFmtA8R8G8B8);
  ASSERT_EQ(gu::LoadSurfaceFromFileInMemory(s, nullptr, tga.data(), tga.size(), nullptr, gu::kFilterPoint, 0, nullptr), gfx::kOk);
  // Each source pixel becomes a 2 x 2 square: (9, 5) reads p53[2 * 5 + 4], the last of the 15.
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 10; ++x) ASSERT_EQ(s->Pixel32(x, y), p53[(y / 2) * 5 + x / 2]);
  s->Release();

  // A magenta key: exactly the magenta pixels of the 8-bit BMP turn transparent black.
  Bytes bmp = fixtures::Bmp8(5, 3);
  s = new fake::Surface(5, 3, gfx::kFmtA8R8G8B8);
  ASSERT_EQ(gu::LoadSurfaceFromFileInMemory(s, nullptr, bmp.data(), bmp.size(), nullptr, gu::kFilterNone, 0xFFFF00FF, nullptr), gfx::kOk);
  // Counts the magenta pixels of the source, because without one the comparison below would pass
  // with a key that does nothing.
  int keyed = 0;
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) {
      uint32_t want = fixtures::Bmp8Pixel(x, y);
      keyed += want == 0xFFFF00FF;
      EXPECT_EQ(s->Pixel32(x, y), want == 0xFFFF00FF ? 0u : want);
    }
  EXPECT_GT(keyed, 0);
  s->Release();
}

TEST_F(SurfaceTest, BadArgumentsChangeNothing) {
  // The bytes are a TGA file, whatever the variable is called.
  Bytes png = fixtures::Tga32(2, 2, fixtures::Pattern(2, 2, true));
  auto* s = new fake::Surface(4, 4, gfx::kFmtA8R8G8B8);
  // The first rectangle reaches x = 5 on a surface 4 wide. The second has its left and right edges
  // both at 1, so it holds no pixels and is refused too, not treated as an empty success.
  gfx::Rect outside = {2, 2, 5, 4}, empty = {1, 1, 1, 3};
  EXPECT_EQ(gu::LoadSurfaceFromFileInMemory(s, &outside, png.data(), png.size(), nullptr, gu::kDefault, 0, nullptr), gfx::kInvalidCall);
  EXPECT_EQ(gu::LoadSurfaceFromFileInMemory(s, &empty, png.data(), png.size(), nullptr, gu::kDefault, 0, nullptr), gfx::kInvalidCall);
  EXPECT_EQ(gu::LoadSurfaceFromFileInMemory(s, nullptr, png.data(), png.size(), nullptr, 7, 0, nullptr), gfx::kInvalidCall);
  // Ten bytes are fewer than a TGA header's 18. Bad file data has its own error code, apart from
  // the invalid call used for bad arguments.
  EXPECT_EQ(gu::LoadSurfaceFromFileInMemory(s, nullptr, png.data(), 10, nullptr, gu::kDefault, 0, nullptr), gu::kErrInvalidData);
  EXPECT_EQ(gu::LoadSurfaceFromSurface(s, nullptr, nullptr, nullptr, gu::kDefault, 0), gfx::kInvalidCall);
  // After all the refused loads the surface must still hold its initial fill and be unlocked.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(s->Pixel32(x, y), 0xCDCDCDCDu);
  EXPECT_FALSE(s->locked());
  // Depth formats have no colour to convert, so such a surface is refused both as a source and for
  // saving.
  auto* depth = new fake::Surface(4, 4, gfx::kFmtD24S8);
  EXPECT_EQ(gu::LoadSurfaceFromSurface(s, nullptr, depth, nullptr, gu::kDefault, 0), gfx::kInvalidCall);
  std::vector<uint8_t> out;
  EXPECT_EQ(gu::SaveSurfaceToFileInMemory(&out, gu::kIffPng, depth, nullptr), gfx::kInvalidCall);
  depth->Release();
  s->Release();
}

TEST_F(SurfaceTest, SurfaceToSurfaceConvertsIncludingDxtEncoding) {
  // DXT1, 3 and 5 blocks are libsquish's, byte for byte, even for a picture as hard as the pattern.
  auto pattern = fixtures::Pattern(12, 8, true);
  auto* src = new fake::Surface(12, 8, gfx::kFmtA8R8G8B8);
  Fill(*src, pattern);
  for (gfx::Format f : {gfx::kFmtDXT1, gfx::kFmtDXT3, gfx::kFmtDXT5}) {
    SCOPED_TRACE(f);
    auto* dst = new fake::Surface(12, 8, f);
    ASSERT_EQ(gu::LoadSurfaceFromSurface(dst, nullptr, src, nullptr, gu::kFilterNone, 0), gfx::kOk);
    Bytes want = fixtures::Compress(pattern, 12, 8, f);
    // 12 x 8 pixels are 3 x 2 blocks, so half of the data is one row of blocks: 24 bytes for DXT1
    // and 48 for DXT3 and DXT5. The rows are compared one at a time because the surface's rows
    // need not lie end to end as the packed blocks do.
    size_t row = want.size() / 2;
    EXPECT_EQ(std::memcmp(dst->Row(0), want.data(), row), 0);
    EXPECT_EQ(std::memcmp(dst->Row(1), want.data() + row, row), 0);
    dst->Release();
  }

  // Every target format brings a smooth picture back within its own error.
  auto smooth = fixtures::Smooth(12, 8);
  Fill(*src, smooth);
  // The tolerance is per channel in steps of 255. Five bits err by at most 255 / 31 / 2, about
  // 4.1, and four bits by 8.5, hence 4 and 9. The 255 of A8L8 is never used, since that case is
  // compared by alpha only.
  struct Case {
    gfx::Format format;
    int tolerance;
    bool alpha;
  } cases[] = {{gfx::kFmtDXT1, 20, false}, {gfx::kFmtDXT2, 20, true}, {gfx::kFmtDXT3, 20, true},
               {gfx::kFmtDXT4, 20, true},  {gfx::kFmtDXT5, 20, true}, {gfx::kFmtR5G6B5, 4, false},
               {gfx::kFmtA4R4G4B4, 9, true}, {gfx::kFmtX8R8G8B8, 0, false}, {gfx::kFmtA8L8, 255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto* dst = new fake::Surface(12, 8, c.format);
    auto* back = new fake::Surface(12, 8, gfx::kFmtA8R8G8B8);
    ASSERT_EQ(gu::LoadSurfaceFromSurface(dst, nullptr, src, nullptr, gu::kFilterNone, 0), gfx::kOk);
    // The way back runs through the same function, so one round covers both encoding and decoding
    // of the format.
    ASSERT_EQ(gu::LoadSurfaceFromSurface(back, nullptr, dst, nullptr, gu::kFilterNone, 0), gfx::kOk);
    for (uint32_t i = 0; i < 96; ++i) {
      // A format without alpha must read back opaque, so the expected alpha is forced to 0xFF.
      uint32_t want = c.alpha ? smooth[i] : smooth[i] | 0xFF000000u;
      uint32_t got = back->Pixel32(i % 12, i / 12);
      if (c.format == gfx::kFmtA8L8) {  // grey: the alpha is what must survive
        EXPECT_NEAR(int(got >> 24), int(want >> 24), 1) << i;
        continue;
      }
      ASSERT_TRUE(SameWithin(got, want, c.tolerance)) << i << ": " << std::hex << got << " vs " << want;
    }
    back->Release();
    dst->Release();
  }

  // One surface as both ends: its left half copied over its right half.
  gfx::Rect left = {0, 0, 6, 8}, right = {6, 0, 12, 8};
  ASSERT_EQ(gu::LoadSurfaceFromSurface(src, &right, src, &left, gu::kFilterNone, 0), gfx::kOk);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 6; ++x) ASSERT_EQ(src->Pixel32(x + 6, y), smooth[y * 12 + x]);
  src->Release();
}

// Opaque 32-bit pixels into an alpha surface at the same size copy the bytes with alpha set;
// into an X8R8G8B8 one likewise, the unused byte written opaque. The general path (taken with a
// colour key that matches nothing) is the oracle, and pixels outside the destination rectangle
// stay as they were.
TEST_F(SurfaceTest, OpaquePixelsIntoAlphaKeepTheirColoursWithFullAlpha) {
  const uint32_t w = 5, h = 3;
  std::vector<uint32_t> source(w * h);
  // The alpha bytes run through 0, 1 and 2, never 0xFF, so a copy that forgot to set alpha would
  // show in every pixel.
  for (uint32_t i = 0; i < source.size(); ++i) source[i] = ((i * 0x9E3779B9u) & 0x00FFFFFFu) | (i % 3) << 24;  // alpha bytes that must go
  const gfx::Rect from = {0, 0, int32_t(w), int32_t(h)}, into = {2, 1, int32_t(2 + w), int32_t(1 + h)};
  for (gfx::Format format : {gfx::kFmtA8R8G8B8, gfx::kFmtX8R8G8B8}) {
    SCOPED_TRACE(format);
    auto* fast = new fake::Surface(9, 6, format);
    auto* general = new fake::Surface(9, 6, format);
    ASSERT_EQ(gu::LoadSurfaceFromMemory(fast, &into, source.data(), gfx::kFmtX8R8G8B8, w * 4, &from, gu::kFilterNone, 0),
              gfx::kOk);
    // The key has alpha 0x01, while X8R8G8B8 pixels are read with alpha 0xFF, so it cannot match a
    // pixel and only chooses the path.
    ASSERT_EQ(gu::LoadSurfaceFromMemory(general, &into, source.data(), gfx::kFmtX8R8G8B8, w * 4, &from, gu::kFilterNone,
                                        0x01020304),
              gfx::kOk);
    for (uint32_t y = 0; y < 6; ++y)
      for (uint32_t x = 0; x < 9; ++x) {
        const bool inside = x >= 2 && x < 2 + w && y >= 1 && y < 1 + h;
        // This is compared over the whole surface, so a write outside the rectangle by one path
        // alone shows as well.
        EXPECT_EQ(fast->Pixel32(x, y), general->Pixel32(x, y)) << x << "," << y;
        if (inside) {
          // The rectangle starts at (2, 1), so surface pixel (3, 2) is source[1 * 5 + 1], the
          // seventh pixel.
          EXPECT_EQ(fast->Pixel32(x, y), source[(y - 1) * w + x - 2] | 0xFF000000u) << x << "," << y;
        }
      }
    fast->Release();
    general->Release();
  }
}

// The load of an opaque picture into an alpha surface of its size holds no float copy of the
// picture (16 bytes a pixel: 64 MB here): the source and the surface (16 MB each) and a little.
TEST_F(SurfaceTest, OpaquePictureLoadsWithoutAFloatCopy) {
  const uint32_t side = 2048;
  // The limit is 40 MB. Source and surface take 32 of them, so 8 are left for the load itself, and
  // a 64 MB float copy cannot fit. Both buffers are made inside the measured function and so count
  // towards the peak.
  const HeapOutcome outcome = MeasurePeakHeap(40u << 20, [&] {
    std::vector<uint32_t> source(size_t(side) * side, 0x00336699u);
    auto* picture = new fake::Surface(side, side, gfx::kFmtA8R8G8B8);
    const gfx::Rect all = {0, 0, int32_t(side), int32_t(side)};
    // The last pixel is read only if the load succeeded. It shows that the copy reached the end
    // and turned the source's alpha of 0 into 0xFF. The result is returned and not asserted here,
    // so that the picture is always released first.
    const bool loaded = gu::LoadSurfaceFromMemory(picture, nullptr, source.data(), gfx::kFmtX8R8G8B8, side * 4,
                                                  &all, gu::kFilterNone, 0) == gfx::kOk &&
                        picture->Pixel32(side - 1, side - 1) == 0xFF336699u;
    picture->Release();
    return loaded;
  });
  EXPECT_TRUE(outcome.finished) << "peak " << outcome.peakBytes;
  EXPECT_TRUE(outcome.result);
}

TEST_F(SurfaceTest, MatchingFormatsCopyBytesUnchanged) {
  std::vector<Bytes> levels;
  // Only the level data is wanted here, so the returned file is dropped.
  fixtures::DxtDds(12, 8, gfx::kFmtDXT5, &levels);
  auto* s = new fake::Surface(12, 8, gfx::kFmtDXT5);
  gfx::Rect all = {0, 0, 12, 8};
  // The pitch of 48 is three DXT5 blocks of 16 bytes, for a row of blocks and not of pixels.
  // Identical bytes afterwards mean that the blocks were not decoded and encoded again, which
  // could change them.
  ASSERT_EQ(gu::LoadSurfaceFromMemory(s, nullptr, levels[0].data(), gfx::kFmtDXT5, 48, &all, gu::kDefault, 0), gfx::kOk);
  for (uint32_t row = 0; row < 2; ++row) EXPECT_EQ(std::memcmp(s->Row(row), levels[0].data() + row * 48, 48), 0);
  s->Release();
}

TEST_F(SurfaceTest, SavedSurfacesReadBackTheSame) {
  auto px = fixtures::Pattern(8, 8, true);
  auto* s = new fake::Surface(8, 8, gfx::kFmtA8R8G8B8);
  Fill(*s, px);
  // Everything but JPG must be exact, alpha included. JPG is lossy and has no alpha, so it gets a
  // wide tolerance and an opaque expected pixel.
  struct Case {
    gu::ImageFileFormat format;
    int tolerance;
  } cases[] = {{gu::kIffBmp, 0}, {gu::kIffDib, 0}, {gu::kIffPng, 0}, {gu::kIffDds, 0}, {gu::kIffTga, 0}, {gu::kIffJpg, 48}};
  gfx::Rect part = {0, 0, 5, 3};  // only the picture's part of a larger texture is written
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<uint8_t> file;
    ASSERT_EQ(gu::SaveSurfaceToFileInMemory(&file, c.format, s, &part), gfx::kOk);
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> got = FilePixels(file, &w, &h);
    ASSERT_EQ(w, 5u);
    ASSERT_EQ(h, 3u);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x) {
        // The source is indexed with its own width of 8 and the file's pixels with 5: pixel (2, 1)
        // is px[10] but got[7].
        uint32_t want = c.format == gu::kIffJpg ? px[y * 8 + x] | 0xFF000000u : px[y * 8 + x];
        ASSERT_TRUE(SameWithin(got[y * 5 + x], want, c.tolerance)) << x << "," << y << std::hex << " " << got[y * 5 + x];
      }
  }
  EXPECT_FALSE(s->locked());
  // Saving only reads, so the lock must say so.
  EXPECT_EQ(s->lastLockFlags, uint32_t(gfx::kLockReadOnly));

  // DXT: whole blocks are written as they are; a rectangle off the block grid is encoded afresh.
  std::vector<Bytes> levels;
  fixtures::DxtDds(8, 8, gfx::kFmtDXT1, &levels);
  auto* dxt = new fake::Surface(8, 8, gfx::kFmtDXT1);
  // 8 x 8 pixels in DXT1 are 2 x 2 blocks of 8 bytes, so a row of blocks is 16 bytes and the level
  // 32.
  for (uint32_t row = 0; row < 2; ++row) std::memcpy(dxt->Row(row), levels[0].data() + row * 16, 16);
  std::vector<uint8_t> file;
  ASSERT_EQ(gu::SaveSurfaceToFileInMemory(&file, gu::kIffDds, dxt, nullptr), gfx::kOk);
  // A DDS file has 128 bytes before its data: the 4-byte magic and the 124-byte header.
  ASSERT_EQ(file.size(), 128u + 32u);
  EXPECT_EQ(std::memcmp(file.data() + 128, levels[0].data(), 32), 0);
  // The rectangle is 5 x 5 and starts inside a block, so the stored blocks cannot be cut out of
  // the surface. It also needs 2 x 2 blocks, so the file size alone would not tell the two paths
  // apart.
  gfx::Rect offGrid = {1, 2, 6, 7};
  ASSERT_EQ(gu::SaveSurfaceToFileInMemory(&file, gu::kIffDds, dxt, &offGrid), gfx::kOk);
  dt::LoadedFile saved;
  ASSERT_EQ(dt::ReadImageFile(file.data(), file.size(), &saved), gfx::kOk);
  EXPECT_EQ(saved.info.width, 5u);
  EXPECT_EQ(saved.info.height, 5u);
  // The expected bytes are made the long way: decode the whole level, cut out the region, compress
  // it again.
  std::vector<uint32_t> source = fixtures::Decompress(levels[0], 8, 8, gfx::kFmtDXT1), region;
  for (uint32_t y = 2; y < 7; ++y)
    for (uint32_t x = 1; x < 6; ++x) region.push_back(source[y * 8 + x]);
  Bytes want = fixtures::Compress(region, 5, 5, gfx::kFmtDXT1);
  ASSERT_EQ(file.size(), 128 + want.size());
  EXPECT_EQ(std::memcmp(file.data() + 128, want.data(), want.size()), 0);
  dxt->Release();
  s->Release();
}

TEST_F(SurfaceTest, SavedTexturesKeepEveryLevelFaceAndSlice) {
  // A level count of 0 asks for the full chain: 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
  auto* tex = new fake::Texture(8, 4, 0, gfx::kFmtA8R8G8B8);
  ASSERT_EQ(tex->GetLevelCount(), 4u);
  for (uint32_t l = 0; l < 4; ++l) {
    fake::Surface& lv = tex->level(l);
    // The pattern is shifted by the level number, so a level stored in another's place does not
    // match.
    for (uint32_t y = 0; y < lv.height(); ++y)
      for (uint32_t x = 0; x < lv.width(); ++x) lv.SetPixel32(x, y, fixtures::PatternPixel(x + l, y, true));
  }
  std::vector<uint8_t> file;
  ASSERT_EQ(gu::SaveTextureToFileInMemory(&file, gu::kIffDds, tex), gfx::kOk);
  dt::LoadedFile back;
  ASSERT_EQ(dt::ReadImageFile(file.data(), file.size(), &back), gfx::kOk);
  ASSERT_EQ(back.levels, 4u);
  for (uint32_t l = 0; l < 4; ++l) {
    const dt::RawLevel& raw = back.Level(0, l);
    for (uint32_t y = 0; y < raw.height; ++y)
      for (uint32_t x = 0; x < raw.width; ++x) {
        uint32_t v;
        // The pixel is found through the level's own row pitch, and it is copied out because a
        // byte pointer promises no alignment for a 32-bit read.
        std::memcpy(&v, raw.bits + y * raw.rowPitch + x * 4, 4);
        ASSERT_EQ(v, fixtures::PatternPixel(x + l, y, true));
      }
  }
  ASSERT_EQ(gu::SaveTextureToFileInMemory(&file, gu::kIffPng, tex), gfx::kOk);  // level 0 only
  uint32_t w = 0, h = 0;
  // Index 9 is pixel (1, 1) in a picture 8 wide.
  EXPECT_EQ(FilePixels(file, &w, &h)[9], fixtures::PatternPixel(1, 1, true));
  EXPECT_EQ(w, 8u);
  // The save must drop any reference it took on the texture.
  EXPECT_EQ(tex->refs(), 1u);
  tex->Release();

  auto* cube = new fake::CubeTexture(4, 2, gfx::kFmtX8R8G8B8);
  // Level 1 of a 4 x 4 face is 2 x 2. Its last pixel carries the face number, so swapped faces or
  // levels are noticed; in the file it lies one row and 4 bytes in.
  for (uint32_t face = 0; face < 6; ++face) cube->face(face, 1).SetPixel32(1, 1, 0xFF000000u | face);
  ASSERT_EQ(gu::SaveTextureToFileInMemory(&file, gu::kIffDds, cube), gfx::kOk);
  ASSERT_EQ(dt::ReadImageFile(file.data(), file.size(), &back), gfx::kOk);
  ASSERT_EQ(back.faces, 6u);
  for (uint32_t face = 0; face < 6; ++face) {
    const dt::RawLevel& raw = back.Level(face, 1);
    uint32_t v;
    std::memcpy(&v, raw.bits + raw.rowPitch + 4, 4);
    EXPECT_EQ(v, 0xFF000000u | face);
  }
  cube->Release();

  auto* vol = new fake::VolumeTexture(4, 2, 3, 1, gfx::kFmtA8R8G8B8);
  // The slice number goes into the last pixel of the second row, (3, 1), which is one row pitch
  // and 12 bytes into its slice.
  for (uint32_t z = 0; z < 3; ++z) vol->SetPixel32(0, 3, 1, z, 0x11223300u | z);
  ASSERT_EQ(gu::SaveTextureToFileInMemory(&file, gu::kIffDds, vol), gfx::kOk);
  ASSERT_EQ(dt::ReadImageFile(file.data(), file.size(), &back), gfx::kOk);
  EXPECT_EQ(back.info.depth, 3u);
  for (uint32_t z = 0; z < 3; ++z) {
    uint32_t v;
    std::memcpy(&v, back.raw[0].bits + back.raw[0].slicePitch * z + back.raw[0].rowPitch + 12, 4);
    EXPECT_EQ(v, 0x11223300u | z);
  }
  vol->Release();
}

TEST_F(SurfaceTest, FilterTextureRemakesLowerLevelsAndFillTextureVisitsEveryTexel) {
  auto* tex = new fake::Texture(4, 4, 0, gfx::kFmtA8R8G8B8);
  // Quadrants 0x10, 0x30, 0x50, 0x70 in blue.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) tex->level(0).SetPixel32(x, y, 0xFF000000u | (0x10 + 0x20 * ((x / 2) + 2 * (y / 2))));
  // Each quadrant has one colour, so level 1 repeats the four values exactly. Level 2 is their
  // mean: (16 + 48 + 80 + 112) / 4 = 64, or 0x40.
  ASSERT_EQ(gu::FilterTexture(tex, 0, gu::kDefault), gfx::kOk);
  EXPECT_EQ(tex->level(1).Pixel32(0, 0), 0xFF000010u);
  EXPECT_EQ(tex->level(1).Pixel32(1, 1), 0xFF000070u);
  EXPECT_EQ(tex->level(2).Pixel32(0, 0), 0xFF000040u);
  // The chain has levels 0 to 2, so there is no level 3 to filter from.
  EXPECT_EQ(gu::FilterTexture(tex, 3, gu::kDefault), gfx::kInvalidCall);

  // Puts the coordinates and the texel width into the colour, so the pixels show what the callback
  // was given. The data pointer is passed through unchanged and counts the calls.
  auto fill = [](gfx::Vector4* out, const gfx::Vector2* uv, const gfx::Vector2* texel, void* data) {
    ++*static_cast<int*>(data);
    *out = {uv->x, uv->y, texel->x, 1.0f};
  };
  int calls = 0;
  ASSERT_EQ(gu::FillTexture(tex, fill, &calls), gfx::kOk);
  // One call for each texel of the 4 x 4, 2 x 2 and 1 x 1 levels.
  EXPECT_EQ(calls, 16 + 4 + 1);
  // Texel (3, 0) of level 0: centre (0.875, 0.125), texel width 0.25.
  EXPECT_EQ(tex->level(0).Pixel32(3, 0), 0xFFDF2040u);
  // The single texel has its centre at 0.5, which rounds up from 127.5 to 0x80, and its width is
  // the whole texture, 1.0 or 0xFF.
  EXPECT_EQ(tex->level(2).Pixel32(0, 0), 0xFF8080FFu);
  tex->Release();

  auto* vol = new fake::VolumeTexture(2, 2, 2, 2, gfx::kFmtA8R8G8B8);
  // Each slice has one colour, so only filtering across the depth can change a value: blue 1 and
  // blue 255 average to 128, or 0x80. A filter that worked slice by slice would give 1 or 255.
  for (uint32_t z = 0; z < 2; ++z)
    for (uint32_t i = 0; i < 4; ++i) vol->SetPixel32(0, i % 2, i / 2, z, z ? 0xFF0000FFu : 0xFF000001u);
  ASSERT_EQ(gu::FilterTexture(vol, 0, gu::kFilterBox), gfx::kOk);
  EXPECT_EQ(vol->Pixel32(1, 0, 0, 0), 0xFF000080u);  // the two slices averaged
  vol->Release();
}

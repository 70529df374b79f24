// File readers and writers: each kind to its pixels, header information, truncated and corrupt
// files refused without a crash, DDS sizes that disagree, and write-then-read round trips.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "image_fixtures.h"
#include "platform/gfxutil/texture_internal.h"
#include "platform/gfxutil/texture_io.h"

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
namespace dt = platform::gfxutil::detail;
using fixtures::Bytes;

namespace {

// Clamps each channel to 0..1, scales by 255 and rounds to nearest, so 0.5 becomes 127.5 and then
// 128. Without the clamp a float above 1 would spill into the neighbouring byte of the word.
uint32_t ToArgb(const float* p) {
  auto b = [](float v) { return uint32_t(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f)); };
  return b(p[3]) << 24 | b(p[0]) << 16 | b(p[1]) << 8 | b(p[2]);
}

// Level 0 (or another level / face / slice) of a loaded file as 0xAARRGGBB words.
std::vector<uint32_t> Pixels(const dt::LoadedFile& f, uint32_t face = 0, uint32_t level = 0, uint32_t slice = 0) {
  // A slice is reached by stepping whole slice pitches from the start of the level, so slice 2
  // begins at bits + 2 * slicePitch. The rectangle passed on covers the full level.
  const dt::RawLevel& raw = f.Level(face, level);
  dt::Image img;
  EXPECT_TRUE(dt::DecodeRegion(f.format, raw.bits + raw.slicePitch * slice, raw.rowPitch, raw.width, raw.height,
                               {0, 0, int32_t(raw.width), int32_t(raw.height)}, &img));
  std::vector<uint32_t> px(size_t(raw.width) * raw.height);
  for (size_t i = 0; i < px.size(); ++i) px[i] = ToArgb(&img.rgba[i * 4]);
  return px;
}

// stb_image_write may deliver its output in several pieces, so each call appends to the Bytes
// behind ctx instead of replacing them.
void AppendTo(void* ctx, void* data, int size) {
  auto* b = static_cast<Bytes*>(ctx);
  b->insert(b->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

std::vector<uint8_t> RgbaBytes(const std::vector<uint32_t>& px) { return fixtures::ToRgba(px); }

Bytes Png(uint32_t w, uint32_t h, const std::vector<uint32_t>& px) {
  Bytes out, rgba = RgbaBytes(px);
  // Four components with a stride of w * 4 bytes keep alpha, so the result can be compared with a
  // pattern whose alpha varies.
  stbi_write_png_to_func(AppendTo, &out, int(w), int(h), 4, rgba.data(), int(w * 4));
  return out;
}
Bytes Jpg(uint32_t w, uint32_t h, const std::vector<uint32_t>& px) {
  Bytes out, rgba = RgbaBytes(px);
  // Even at quality 100 JPEG is lossy, and it stores no alpha, so its fixture needs a tolerance
  // and an opaque source picture.
  stbi_write_jpg_to_func(AppendTo, &out, int(w), int(h), 4, rgba.data(), 100);
  return out;
}
Bytes Ppm(uint32_t w, uint32_t h, const std::vector<uint32_t>& px) {
  // The '#' line makes the reader skip a comment between the magic and the size. A maximum of 255
  // means one byte per sample.
  std::string head = "P6\n# made by the test\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  Bytes b(head.begin(), head.end());
  for (uint32_t p : px) b.insert(b.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  return b;
}
// Grey PFM, big-endian (positive scale), rows bottom-up: value = x + 10 y.
Bytes PfmGrey(uint32_t w, uint32_t h) {
  std::string head = "Pf\n" + std::to_string(w) + " " + std::to_string(h) + "\n1.0\n";
  Bytes b(head.begin(), head.end());
  for (uint32_t row = 0; row < h; ++row) {
    // File row 0 is the bottom picture row: for 3x2 the values go out as 10, 11, 12 and then 0, 1,
    // 2.
    uint32_t y = h - 1 - row;
    for (uint32_t x = 0; x < w; ++x) {
      float v = float(x) + 10.0f * float(y);
      uint32_t u;
      std::memcpy(&u, &v, 4);
      b.insert(b.end(), {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)});
    }
  }
  return b;
}
// 2x2, 3 channels, raw 8-bit planar: red plane, green plane, blue plane.
Bytes Psd2x2() {
  // PSD numbers are big-endian: version 1, six reserved bytes, 3 channels, height 2, width 2, 8
  // bits per channel, mode 3 for RGB.
  Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 2, 0, 8, 0, 3};
  for (int i = 0; i < 3; ++i) b.insert(b.end(), {0, 0, 0, 0});  // empty sections
  b.insert(b.end(), {0, 0});                                   // raw
  // The fourth byte of each plane belongs to the last pixel, giving (10, 20, 30), which
  // AllFixtures expects as 0xFF0A141E.
  b.insert(b.end(), {255, 0, 0, 10, /* green */ 0, 255, 0, 20, /* blue */ 0, 0, 255, 30});
  return b;
}
// The smallest GIF: 1x1, palette (white, black), the pixel index 0.
const Bytes kGif1x1 = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                       0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};

std::vector<uint32_t> Opaque(std::vector<uint32_t> px) {
  for (uint32_t& p : px) p |= 0xFF000000u;
  return px;
}

struct Fixture {
  std::string name;
  Bytes bytes;
  uint32_t width, height;
  gfx::Format infoFormat;
  gu::ImageFileFormat kind;
  std::vector<uint32_t> pixels;  // expected level 0; empty = not checked exactly
  int tolerance = 0;             // per channel, for lossy kinds
};

// Three tests walk this list. Each file must end exactly where its needed data ends, because the
// truncation test demands that every shorter prefix is refused; optional trailing bytes would
// break it.
std::vector<Fixture> AllFixtures() {
  std::vector<Fixture> f;
  auto p53 = fixtures::Pattern(5, 3, true);
  Bytes bmp24 = fixtures::Bmp24(5, 3, p53);
  f.push_back({"bmp24", bmp24, 5, 3, gfx::kFmtR8G8B8, gu::kIffBmp, Opaque(p53)});
  // Dropping the first 14 bytes removes the BMP file header and leaves a bare info header, which
  // must be recognised as a different kind with the same pixels.
  f.push_back({"dib without file header", Bytes(bmp24.begin() + 14, bmp24.end()), 5, 3, gfx::kFmtR8G8B8,
               gu::kIffDib, Opaque(p53)});
  std::vector<uint32_t> pal(15), palTop(15), rle(24);
  // Both row orders expect one picture, because Bmp8 works out y from the file row before choosing
  // the entry. Pixel (3, 1) uses entry (3 + 2) % 4 = 1 either way.
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) pal[y * 5 + x] = palTop[y * 5 + x] = fixtures::Bmp8Pixel(x, y);
  // Bmp8Rle fixes the width at 6: three pixels from a run of entry y % 4, then the literals 0, 1,
  // 2. The loops here must keep that width.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x) rle[y * 6 + x] = fixtures::Bmp8RlePixel(x, y);
  f.push_back({"bmp8", fixtures::Bmp8(5, 3), 5, 3, gfx::kFmtP8, gu::kIffBmp, pal});
  f.push_back({"bmp8 top-down", fixtures::Bmp8(5, 3, true), 5, 3, gfx::kFmtP8, gu::kIffBmp, palTop});
  f.push_back({"bmp8 rle", fixtures::Bmp8Rle(4), 6, 4, gfx::kFmtP8, gu::kIffBmp, rle});
  f.push_back({"tga32", fixtures::Tga32(5, 3, p53), 5, 3, gfx::kFmtA8R8G8B8, gu::kIffTga, p53});
  f.push_back({"tga32 rle", fixtures::Tga32(5, 3, p53, true), 5, 3, gfx::kFmtA8R8G8B8, gu::kIffTga, p53});
  f.push_back({"png", Png(5, 3, p53), 5, 3, gfx::kFmtA8R8G8B8, gu::kIffPng, p53});
  // This is the ordinary Pattern, not fixtures::Smooth, so red wraps between x = 6 (247) and x = 7
  // (31). The tolerance of 24 absorbs what the JPEG loses around such jumps.
  auto smooth = fixtures::Pattern(16, 8, false);
  f.push_back({"jpg", Jpg(16, 8, smooth), 16, 8, gfx::kFmtX8R8G8B8, gu::kIffJpg, smooth, 24});
  f.push_back({"ppm", Ppm(5, 3, p53), 5, 3, gfx::kFmtR8G8B8, gu::kIffPpm, Opaque(p53)});
  f.push_back({"gif", kGif1x1, 1, 1, gfx::kFmtA8R8G8B8, gu::kIffGif, {0xFFFFFFFF}});
  f.push_back({"psd", Psd2x2(), 2, 2, gfx::kFmtA8R8G8B8, gu::kIffPsd, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0A141E}});
  f.push_back({"pfm", PfmGrey(3, 2), 3, 2, gfx::kFmtA32B32G32R32F, gu::kIffPfm, {}});
  {
    std::vector<float> rgb(4 * 2 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = float(i) * 0.25f;
    Bytes hdr;
    // At width 4 the scanlines are stored as plain RGBE pixels, which takes a different reader
    // path from the 16-wide picture below.
    stbi_write_hdr_to_func(AppendTo, &hdr, 4, 2, 3, rgb.data());
    f.push_back({"hdr", hdr, 4, 2, gfx::kFmtA32B32G32R32F, gu::kIffHdr, {}});
    // Run-length scanlines (widths of 8 and up are written with runs).
    std::vector<float> wide(16 * 3 * 3, 0.5f);
    Bytes hdrRle;
    stbi_write_hdr_to_func(AppendTo, &hdrRle, 16, 3, 3, wide.data());
    f.push_back({"hdr rle", hdrRle, 16, 3, gfx::kFmtA32B32G32R32F, gu::kIffHdr, {}});
  }
  for (gfx::Format dxt : {gfx::kFmtDXT1, gfx::kFmtDXT3, gfx::kFmtDXT5}) {
    std::vector<Bytes> levels;
    // The expected pixels come from squish decoding these same blocks, so the loss made by
    // compression is already in them and the comparison can be exact.
    Bytes file = fixtures::DxtDds(12, 8, dxt, &levels);
    // The top byte of the format value is read as an ASCII digit: 0x31 is '1', which gives the
    // name "dds dxt1".
    f.push_back({"dds dxt" + std::to_string((dxt >> 24) - '0'), file, 12, 8, dxt, gu::kIffDds,
                 fixtures::Decompress(levels[0], 12, 8, dxt)});
  }
  f.push_back({"dds cube", fixtures::CubeDdsArgb(4), 4, 4, gfx::kFmtA8R8G8B8, gu::kIffDds, fixtures::Pattern(4, 4, true)});
  {
    // The red mask is 0xFF, so red is the first byte of each pixel. No format has these masks, so
    // the reader has to convert to A8R8G8B8. Rows are 9 bytes with no padding.
    Bytes file = fixtures::DdsHeader(3, 2, 1, 1, fixtures::kDdsBgr24, 0);
    auto px = fixtures::Pattern(3, 2, false);
    for (uint32_t p : px) file.insert(file.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    f.push_back({"dds masks of no format", file, 3, 2, gfx::kFmtA8R8G8B8, gu::kIffDds, px});
  }
  return f;
}

// Compares the four bytes one by one, alpha included. They become int before the subtraction,
// since an unsigned difference such as 3 - 5 would wrap to a huge number.
bool SameWithin(uint32_t a, uint32_t b, int tolerance) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

}  // namespace

TEST(ImageFiles, EachKindReadsToItsPixelsAndInformation) {
  for (const Fixture& f : AllFixtures()) {
    SCOPED_TRACE(f.name);
    gu::ImageInfo info{};
    // The information is asked for separately from the full read, so both paths have to agree on
    // the size. An ASSERT here ends the whole test, and later fixtures are then not tried.
    ASSERT_EQ(gu::GetImageInfoFromFileInMemory(f.bytes.data(), f.bytes.size(), &info), gfx::kOk);
    EXPECT_EQ(info.width, f.width);
    EXPECT_EQ(info.height, f.height);
    EXPECT_EQ(info.format, f.infoFormat);
    EXPECT_EQ(info.imageFileFormat, f.kind);
    dt::LoadedFile file;
    ASSERT_EQ(dt::ReadImageFile(f.bytes.data(), f.bytes.size(), &file), gfx::kOk);
    EXPECT_EQ(file.info.width, f.width);
    if (f.pixels.empty()) continue;
    std::vector<uint32_t> got = Pixels(file);
    ASSERT_EQ(got.size(), f.pixels.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_TRUE(SameWithin(got[i], f.pixels[i], f.tolerance)) << i << ": " << std::hex << got[i] << " vs " << f.pixels[i];
  }
}

TEST(ImageFiles, FloatKindsKeepTheirValues) {
  dt::LoadedFile file;
  Bytes pfm = PfmGrey(3, 2);
  ASSERT_EQ(dt::ReadImageFile(pfm.data(), pfm.size(), &file), gfx::kOk);
  const float* px = reinterpret_cast<const float*>(file.raw[0].bits);
  // Pixel (2, 1) starts at float (1 * 3 + 2) * 4 = 20 and holds 2 + 10 * 1 = 12. Grey is copied to
  // blue as well, and alpha is filled with 1.
  EXPECT_FLOAT_EQ(px[(1 * 3 + 2) * 4], 12.0f);  // (2, 1): top row first
  EXPECT_FLOAT_EQ(px[(1 * 3 + 2) * 4 + 2], 12.0f);
  EXPECT_FLOAT_EQ(px[3], 1.0f);
}

TEST(ImageFiles, DdsLayoutsMipsFacesAndVolumes) {
  std::vector<Bytes> levels;
  Bytes dxt5 = fixtures::DxtDds(12, 8, gfx::kFmtDXT5, &levels);
  // The same object takes all three reads below, so each read must replace the levels, faces and
  // surfaces left by the one before.
  dt::LoadedFile file;
  ASSERT_EQ(dt::ReadImageFile(dxt5.data(), dxt5.size(), &file), gfx::kOk);
  EXPECT_EQ(file.format, gfx::kFmtDXT5);
  ASSERT_EQ(file.levels, 4u);  // 12x8, 6x4, 3x2, 1x1
  for (uint32_t l = 0; l < 4; ++l) {
    const dt::RawLevel& raw = file.Level(0, l);
    EXPECT_EQ(raw.width, std::max(1u, 12u >> l));
    // Compares the stored blocks themselves, not decoded pixels, which shows that each level
    // starts at the right offset in the file.
    ASSERT_EQ(std::memcmp(raw.bits, levels[l].data(), levels[l].size()), 0) << l;
  }

  Bytes cube = fixtures::CubeDdsArgb(4);
  ASSERT_EQ(dt::ReadImageFile(cube.data(), cube.size(), &file), gfx::kOk);
  EXPECT_EQ(file.info.resourceType, gfx::kRtypeCubeTexture);
  ASSERT_EQ(file.faces, 6u);
  // Index 5 in a 4-wide face is pixel (1, 1). Face 3 differs from face 0 by 0x00300000 in red, so
  // swapped faces are noticed.
  for (uint32_t face = 0; face < 6; ++face) EXPECT_EQ(Pixels(file, face)[5], fixtures::PatternPixel(1, 1, true) ^ (face << 20));

  Bytes volume = fixtures::DdsHeader(4, 2, 3, 1, fixtures::kDdsRgb565, 0x200000);
  // Only slice 1 is red (0xF800); slices 0 and 2 are blue. Reading the first pixel of slice 1 and
  // the last of slice 2 pins both ends of the slice step.
  for (uint32_t z = 0; z < 3; ++z)
    for (uint32_t i = 0; i < 8; ++i) fixtures::Put16(volume, z == 1 ? 0xF800 : 0x001F);
  ASSERT_EQ(dt::ReadImageFile(volume.data(), volume.size(), &file), gfx::kOk);
  EXPECT_EQ(file.info.resourceType, gfx::kRtypeVolumeTexture);
  EXPECT_EQ(file.info.depth, 3u);
  EXPECT_EQ(file.format, gfx::kFmtR5G6B5);
  EXPECT_EQ(Pixels(file, 0, 0, 1)[0], 0xFFFF0000u);
  EXPECT_EQ(Pixels(file, 0, 0, 2)[7], 0xFF0000FFu);
}

TEST(ImageFiles, DdsWhoseSizesDisagreeIsRefused) {
  Bytes good = fixtures::DxtDds(8, 8, gfx::kFmtDXT1);
  // Patches one 32-bit field in a copy of the good file. Offsets count from the "DDS " magic: 4
  // header size, 12 height, 16 width, 24 depth, 28 mips, 84 four-character code, 112 caps2.
  auto with = [&](size_t offset, uint32_t value) {
    Bytes b = good;
    std::memcpy(b.data() + offset, &value, 4);
    return b;
  };
  Bytes shortByOne(good.begin(), good.end() - 1);
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"one byte short", shortByOne},
      {"more mips than the chain", with(28, 5)},
      {"zero width", with(16, 0)},
      {"huge height", with(12, 1u << 20)},
      {"wrong header size", with(4, 100)},
      {"unknown four-character code", with(84, 0x30315844)},  // "DX10"
      {"partial cube", with(112, 0x200 | 0x400)},
      {"non-square cube", with(112, 0x200 | 0xFC00)},  // 8x8 would pass; make it 8x4 below
      {"volume deeper than allowed", with(112, 0x200000)},
  };
  // These patches find their cases by position, 7 for the non-square cube and 8 for the deep
  // volume. Inserting a case above them means changing the indices.
  std::memcpy(cases[7].bytes.data() + 12, "\x04\x00\x00\x00", 4);  // height 4
  cases[8].bytes = with(112, 0x200000);
  std::memcpy(cases[8].bytes.data() + 24, "\x00\x10\x00\x00", 4);  // depth 4096
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gu::ImageInfo info{};
    dt::LoadedFile file;
    // Asking for information alone must already refuse the file, even when just the last data byte
    // is absent.
    EXPECT_EQ(gu::GetImageInfoFromFileInMemory(c.bytes.data(), c.bytes.size(), &info), gu::kErrInvalidData);
    EXPECT_EQ(dt::ReadImageFile(c.bytes.data(), c.bytes.size(), &file), gu::kErrInvalidData);
  }
  dt::LoadedFile file;
  // The control: the unpatched file loads, so the refusals above come from the changes made to it.
  EXPECT_EQ(dt::ReadImageFile(good.data(), good.size(), &file), gfx::kOk);
}

TEST(ImageFiles, TruncatedFilesOfEveryKindAreRefused) {
  for (const Fixture& f : AllFixtures()) {
    SCOPED_TRACE(f.name);
    for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
      Bytes part(f.bytes.begin(), f.bytes.begin() + cut);
      dt::LoadedFile file;
      gu::ImageInfo info{};
      // The result is ignored because a cut inside the pixel data may still leave a readable
      // header. Only the full read has to fail at each length.
      gu::GetImageInfoFromFileInMemory(part.data(), part.size(), &info);  // must not crash
      gfx::Result r = dt::ReadImageFile(part.data(), part.size(), &file);
      ASSERT_TRUE(gfx::Failed(r)) << "accepted at " << cut << " of " << f.bytes.size();
    }
  }
}

TEST(ImageFiles, CorruptBytesNeverCrash) {
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so a failing round repeats on the next run.
  // The low 16 bits are dropped because they have short periods; the first value returned is
  // 21468.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (const Fixture& f : AllFixtures()) {
    SCOPED_TRACE(f.name);
    for (int round = 0; round < 150; ++round) {
      Bytes b = f.bytes;
      // Overwrites one to four bytes. The first draw, 21468, is divisible by 4 and so gives a
      // single overwrite.
      for (int flips = 1 + int(next() % 4); flips-- > 0;) b[next() % b.size()] = uint8_t(next());
      dt::LoadedFile file;
      gu::ImageInfo info{};
      gu::GetImageInfoFromFileInMemory(b.data(), b.size(), &info);
      if (gfx::Succeeded(dt::ReadImageFile(b.data(), b.size(), &file)) && !file.raw.empty())
        Pixels(file);  // whatever was accepted must decode inside its buffer
    }
  }
  Bytes nothing;
  dt::LoadedFile file;
  EXPECT_EQ(dt::ReadImageFile(nothing.data(), 0, &file), gu::kErrInvalidData);
  Bytes garbage(100, 0x5A);
  EXPECT_EQ(dt::ReadImageFile(garbage.data(), garbage.size(), &file), gu::kErrInvalidData);
}

TEST(ImageFiles, WritersRoundTrip) {
  auto px = fixtures::Pattern(7, 5, true);
  dt::Image img;
  // An odd width makes row padding matter: 7 pixels of 24 bits take 21 bytes, which a BMP row pads
  // to 24.
  ASSERT_TRUE(img.Allocate(7, 5));
  for (size_t i = 0; i < px.size(); ++i) {
    img.rgba[i * 4] = float((px[i] >> 16) & 0xFF) / 255.0f;
    img.rgba[i * 4 + 1] = float((px[i] >> 8) & 0xFF) / 255.0f;
    img.rgba[i * 4 + 2] = float(px[i] & 0xFF) / 255.0f;
    img.rgba[i * 4 + 3] = float(px[i] >> 24) / 255.0f;
  }
  // Lossless kinds must return the exact bytes. HDR gets 2 because its channels share one
  // exponent, and JPEG gets 40. Cases without alpha expect 0xFF back, whatever the source held.
  struct Case {
    gu::ImageFileFormat format;
    bool alpha;
    int tolerance;
  } cases[] = {
      {gu::kIffBmp, true, 0}, {gu::kIffBmp, false, 0}, {gu::kIffDib, true, 0}, {gu::kIffPng, true, 0},
      {gu::kIffPng, false, 0}, {gu::kIffTga, true, 0},  {gu::kIffPpm, false, 0}, {gu::kIffPfm, false, 0},
      {gu::kIffHdr, false, 2}, {gu::kIffJpg, false, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << (c.alpha ? " with alpha" : ""));
    Bytes file;
    ASSERT_EQ(dt::WriteImageFile(c.format, img, c.alpha, &file), gfx::kOk);
    dt::LoadedFile back;
    ASSERT_EQ(dt::ReadImageFile(file.data(), file.size(), &back), gfx::kOk);
    std::vector<uint32_t> got = Pixels(back);
    ASSERT_EQ(got.size(), px.size());
    for (size_t i = 0; i < px.size(); ++i) {
      uint32_t want = c.alpha ? px[i] : px[i] | 0xFF000000u;
      ASSERT_TRUE(SameWithin(got[i], want, c.tolerance)) << i << ": " << std::hex << got[i] << " vs " << want;
    }
  }

  // DDS: what goes in comes out byte for byte, for mips, cube faces and volume slices.
  struct DdsCase {
    gfx::ResourceType type;
    gfx::Format format;
    uint32_t w, h, d, levels;
  } ddsCases[] = {
      {gfx::kRtypeTexture, gfx::kFmtA8R8G8B8, 8, 4, 1, 4}, {gfx::kRtypeTexture, gfx::kFmtDXT3, 8, 8, 1, 4},
      {gfx::kRtypeTexture, gfx::kFmtA16B16G16R16F, 2, 2, 1, 1}, {gfx::kRtypeTexture, gfx::kFmtL8, 3, 3, 1, 2},
      {gfx::kRtypeCubeTexture, gfx::kFmtX8R8G8B8, 4, 4, 1, 3}, {gfx::kRtypeVolumeTexture, gfx::kFmtR5G6B5, 4, 4, 2, 3},
  };
  for (const DdsCase& c : ddsCases) {
    SCOPED_TRACE(c.format);
    dt::DdsContent content;
    content.format = c.format;
    content.type = c.type;
    content.width = c.w;
    content.height = c.h;
    content.depth = c.d;
    content.levels = c.levels;
    // The counter runs on from one surface to the next, so exchanged surfaces show up. For the 4x4
    // cube a face takes 64 + 16 + 4 = 84 bytes, and face 1 therefore starts at 84.
    uint8_t counter = 0;
    for (uint32_t face = 0; face < (c.type == gfx::kRtypeCubeTexture ? 6u : 1u); ++face)
      for (uint32_t l = 0; l < c.levels; ++l) {
        // Width, height and depth halve separately and stop at 1, so the 4x4x2 volume has levels
        // 4x4x2, 2x2x1 and 1x1x1.
        uint64_t bytes = dt::FormatSurfaceBytes(c.format, std::max(1u, c.w >> l), std::max(1u, c.h >> l)) *
                         std::max(1u, c.d >> l);
        Bytes s(bytes);
        for (uint8_t& b : s) b = counter++;
        content.surfaces.push_back(s);
      }
    Bytes file;
    ASSERT_EQ(dt::WriteDds(content, &file), gfx::kOk);
    dt::LoadedFile back;
    ASSERT_EQ(dt::ReadImageFile(file.data(), file.size(), &back), gfx::kOk);
    EXPECT_EQ(back.format, c.format);
    EXPECT_EQ(back.info.resourceType, c.type);
    ASSERT_EQ(back.raw.size(), content.surfaces.size());
    for (size_t i = 0; i < back.raw.size(); ++i)
      ASSERT_EQ(std::memcmp(back.raw[i].bits, content.surfaces[i].data(), content.surfaces[i].size()), 0) << i;
  }
}

// Textures shipped in Debian packages, where installed: every reader agrees with stb_image on the
// pixels (BMP is read here, the rest by stb_image through the checks).
TEST(ImageFiles, RealFilesFromDebianPackages) {
  const char* files[] = {
      "/usr/share/assimp/models/MD2/faerie2.bmp",       "/usr/share/assimp/models/LWO/LWO2/white.bmp",
      "/usr/share/assimp/models/Collada/duckCM.tga",    "/usr/share/assimp/models/X/bottom.tga",
      "/usr/share/assimp/models/3DS/test.png",          "/usr/share/assimp/models/OBJ/SpiderTex.jpg",
      "/usr/share/assimp/models/MD2/sydney.bmp",
  };
  int seen = 0;
  for (const char* path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    SCOPED_TRACE(path);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++seen;
    dt::LoadedFile file;
    ASSERT_EQ(dt::ReadImageFile(bytes.data(), bytes.size(), &file), gfx::kOk);
    int w = 0, h = 0, comp = 0;
    uint8_t* ref = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp, 4);
    if (!ref) continue;  // a variant stb_image does not read
    EXPECT_EQ(uint32_t(w), file.info.width);
    EXPECT_EQ(uint32_t(h), file.info.height);
    std::vector<uint32_t> got = Pixels(file);
    // Differences are counted and checked after the loop, so one wrong picture gives one failure
    // and the stb_image buffer is freed first.
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      uint32_t want = uint32_t(ref[i * 4 + 3]) << 24 | uint32_t(ref[i * 4]) << 16 | uint32_t(ref[i * 4 + 1]) << 8 | ref[i * 4 + 2];
      differ += got[i] != want;
    }
    stbi_image_free(ref);
    EXPECT_EQ(differ, 0u);
  }
  if (seen == 0) GTEST_SKIP() << "assimp-testmodels is not installed";
}

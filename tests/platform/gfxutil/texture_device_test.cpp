// Textures on the real device: the size rules, loading every kind of file into 2D, cube and
// volume textures, colour key, mip levels, saving and reloading through files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "image_fixtures.h"
#include "platform/gfx/device.h"
#include "platform/gfxutil/texture_internal.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/window.h"
#include "tests/support/device_window.h"

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
namespace dt = platform::gfxutil::detail;
using fixtures::Bytes;

namespace {

// Gives each test its own window and device, plus helpers that read a texture back through
// read-only locks. The helpers return values, so they can only use EXPECT checks, which record a
// failure and carry on; ASSERT would need a void function. A caller that goes on to index the
// result should therefore assert the size or the pointer first.
class TextureDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, yet TearDown still runs, so the three pointers
    // below start out null instead of uninitialised.
    ASSERT_TRUE(korvex_test::OpenDeviceWindow({"korvex-gfxutil-test", 32, 32}, &window_, &d3d_, &device_));
  }
  void TearDown() override {
    // The rule is set without naming a device, so it outlives the device of one test. Resetting it
    // here also covers a test that chose kAlways and then left early through an ASSERT; otherwise
    // the next test would get enlarged sizes.
    gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kFromCaps);
    // Closing must report zero, so a test has to release the textures, surfaces and interfaces it
    // obtained before it ends. A missing Release shows up here, not at the line that forgot it.
    EXPECT_EQ(korvex_test::CloseDeviceWindow(&window_, &d3d_, &device_), 0u) << "a texture was left alive";
  }

  static gfx::SurfaceDesc Desc(gfx::Texture* t, uint32_t level = 0) {
    gfx::SurfaceDesc d{};
    EXPECT_EQ(t->GetLevelDesc(level, &d), gfx::kOk);
    return d;
  }
  // A 32-bit level's pixels, row by row.
  static std::vector<uint32_t> Pixels(gfx::Texture* t, uint32_t level = 0) {
    // The size comes from the level itself and not from what the caller asked for, because
    // creation may round or clamp the requested size.
    gfx::SurfaceDesc d = Desc(t, level);
    gfx::LockedRect r{};
    EXPECT_EQ(t->LockRect(level, &r, nullptr, gfx::kLockReadOnly), gfx::kOk);
    // The result is tightly packed, so pixel (x, y) is at y * width + x. The locked rows may be
    // longer than width * 4 bytes, which is why the copy steps by r.pitch on the source side and
    // by d.width on the other.
    std::vector<uint32_t> px(size_t(d.width) * d.height);
    for (uint32_t y = 0; y < d.height; ++y)
      std::memcpy(&px[y * d.width], static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch, d.width * 4);
    t->UnlockRect(level);
    return px;
  }
  // Returns a level's raw bytes with the padding between rows removed, for block formats and plain
  // ones alike. For DXT a row is a row of 4x4 blocks: an 8x8 DXT1 level is 2 rows of 16 bytes, 32
  // bytes in all. Looping over d.height instead would run past the locked data.
  static Bytes Blocks(gfx::Texture* t, uint32_t level) {
    gfx::SurfaceDesc d = Desc(t, level);
    gfx::LockedRect r{};
    EXPECT_EQ(t->LockRect(level, &r, nullptr, gfx::kLockReadOnly), gfx::kOk);
    uint32_t row = dt::FormatRowPitch(d.format, d.width), rows = dt::FormatRowCount(d.format, d.height);
    Bytes b(size_t(row) * rows);
    for (uint32_t y = 0; y < rows; ++y) std::memcpy(&b[y * row], static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch, row);
    t->UnlockRect(level);
    return b;
  }
  // With the default arguments the texture keeps the file's own size; pass gu::kDefault for width
  // and height to have them rounded up to powers of two. A failed load is recorded and the pointer
  // is returned as it stands, so callers assert that it is not null. The caller releases the
  // texture.
  gfx::Texture* Load(const Bytes& file, uint32_t w = gu::kDefaultNonPow2, uint32_t h = gu::kDefaultNonPow2,
                     uint32_t levels = gu::kDefault, gfx::Format f = gfx::kFmtUnknown, uint32_t filter = gu::kDefault,
                     gfx::Color key = 0, gu::ImageInfo* info = nullptr) {
    gfx::Texture* t = nullptr;
    EXPECT_EQ(gu::CreateTextureFromFileInMemoryEx(device_, file.data(), file.size(), w, h, levels, 0, f,
                                                  gfx::kPoolManaged, filter, gu::kDefault, key, info, &t),
              gfx::kOk);
    return t;
  }

  platform::win::Window* window_ = nullptr;
  gfx::Direct3D* d3d_ = nullptr;
  gfx::Device* device_ = nullptr;
};

// Compares the four bytes of two pixels one by one, so an error in one channel cannot carry into
// the next. With a tolerance of 8, 0x10 against 0x18 passes and 0x10 against 0x19 does not.
// Callers mask off the top byte when alpha has no meaning.
bool SameWithin(uint32_t a, uint32_t b, int tolerance) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

// Encodes A8R8G8B8 values as a PNG by way of the library's float image, whose channel order is
// red, green, blue, alpha. 0xFF0000FF, opaque blue, becomes 0, 0, 1, 1. The vector must hold no
// more than w * h pixels, since the loop runs over the vector and not over the image.
Bytes Png(uint32_t w, uint32_t h, const std::vector<uint32_t>& px) {
  dt::Image img;
  img.Allocate(w, h);
  for (size_t i = 0; i < px.size(); ++i) {
    img.rgba[i * 4] = float((px[i] >> 16) & 0xFF) / 255.0f;
    img.rgba[i * 4 + 1] = float((px[i] >> 8) & 0xFF) / 255.0f;
    img.rgba[i * 4 + 2] = float(px[i] & 0xFF) / 255.0f;
    img.rgba[i * 4 + 3] = float(px[i] >> 24) / 255.0f;
  }
  Bytes out;
  dt::WriteImageFile(gu::kIffPng, img, true, &out);
  return out;
}

}  // namespace

TEST(TextureRequirements, SizeRulesFollowTheCapabilities) {
  // A level count of 0 or kDefault asks for the full chain, halving and rounding down to 1: 100x60
  // gives 100, 50, 25, 12, 6, 3, 1, so 7 levels, while 128x64 gives 8. The DXT1 row goes from 10x6
  // to 12x8, whole blocks, and then has 4 levels: 12, 6, 3, 1. In the zero row the size becomes
  // 1x1, which cuts the 5 levels asked for down to 1.
  struct Case {
    const char* name;
    uint32_t caps;
    gfx::ResourceType type;
    uint32_t w, h, levels;
    gfx::Format format;
    uint32_t wantW, wantH, wantLevels;
    gfx::Format wantFormat;
  } cases[] = {
      {"free sizes", 0, gfx::kRtypeTexture, 100, 60, 0, gfx::kFmtA8R8G8B8, 100, 60, 7, gfx::kFmtA8R8G8B8},
      {"power of two", gu::kPtextureCapsPow2, gfx::kRtypeTexture, 100, 60, 0, gfx::kFmtA8R8G8B8, 128, 64, 8, gfx::kFmtA8R8G8B8},
      {"conditional, one level", gu::kPtextureCapsPow2 | gu::kPtextureCapsNonPow2Conditional, gfx::kRtypeTexture, 100, 60, 1,
       gfx::kFmtX8R8G8B8, 100, 60, 1, gfx::kFmtX8R8G8B8},
      {"conditional, mips", gu::kPtextureCapsPow2 | gu::kPtextureCapsNonPow2Conditional, gfx::kRtypeTexture, 100, 60,
       gu::kDefault, gfx::kFmtX8R8G8B8, 128, 64, 8, gfx::kFmtX8R8G8B8},
      {"square only", gu::kPtextureCapsSquareOnly, gfx::kRtypeTexture, 100, 60, 1, gfx::kFmtA8R8G8B8, 100, 100, 1, gfx::kFmtA8R8G8B8},
      {"defaults", 0, gfx::kRtypeTexture, gu::kDefault, gu::kDefault, gu::kDefault, gfx::kFmtUnknown, 256, 256, 9, gfx::kFmtA8R8G8B8},
      {"one side default", 0, gfx::kRtypeTexture, 64, gu::kDefault, 2, gfx::kFmtR8G8B8, 64, 64, 2, gfx::kFmtX8R8G8B8},
      {"zero", 0, gfx::kRtypeTexture, 0, 0, 5, gfx::kFmtA8R8G8B8, 1, 1, 1, gfx::kFmtA8R8G8B8},
      {"dxt to blocks", 0, gfx::kRtypeTexture, 10, 6, 0, gfx::kFmtDXT1, 12, 8, 4, gfx::kFmtDXT1},
      {"palette", 0, gfx::kRtypeTexture, 8, 8, 1, gfx::kFmtP8, 8, 8, 1, gfx::kFmtA8R8G8B8},
      {"cube pow2", gu::kPtextureCapsCubeMapPow2, gfx::kRtypeCubeTexture, 20, 0, 0, gfx::kFmtA8R8G8B8, 32, 32, 6, gfx::kFmtA8R8G8B8},
      {"texture pow2 leaves cubes", gu::kPtextureCapsPow2, gfx::kRtypeCubeTexture, 20, 0, 0, gfx::kFmtA8R8G8B8, 20, 20, 5,
       gfx::kFmtA8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Caps caps{};
    caps.textureCaps = c.caps;
    // The limit is far above the sizes in the table, so only the capability bits of a row can
    // change its result; clamping is tested separately below.
    caps.maxTextureWidth = caps.maxTextureHeight = 4096;
    uint32_t w = c.w, h = c.h, levels = c.levels;
    gfx::Format f = c.format;
    // Width, height, levels and format are read and then overwritten, so the constant row is
    // copied into locals first. A cube has a single edge, so its height pointer is null, and the
    // height in the cube rows is not compared.
    gu::ApplyTextureRequirements(caps, c.type, &w, c.type == gfx::kRtypeCubeTexture ? nullptr : &h, nullptr, &levels, &f);
    EXPECT_EQ(w, c.wantW);
    if (c.type != gfx::kRtypeCubeTexture) {
      EXPECT_EQ(h, c.wantH);
    }
    EXPECT_EQ(levels, c.wantLevels);
    EXPECT_EQ(f, c.wantFormat);
  }
  // With no capability bits set, only the size limits act. 3000 is cut to 512, and the level count
  // is worked out after the cut: 512 down to 1 is 10 levels.
  gfx::Caps small{};
  small.maxTextureWidth = small.maxTextureHeight = 512;
  small.maxVolumeExtent = 16;
  uint32_t w = 3000, h = 100, d = 40, levels = 0;
  gu::ApplyTextureRequirements(small, gfx::kRtypeTexture, &w, &h, nullptr, &levels, nullptr);
  EXPECT_EQ(w, 512u);
  EXPECT_EQ(levels, 10u);
  // Only w is set again; h and levels carry over what the previous call left in them. The three
  // extents all end at the volume limit of 16, although 20 alone would round up to 32, so the
  // limit wins over the power-of-two rule.
  w = 20;
  // The capabilities ask for no powers of two, so the explicit rule is what demands them. This is
  // a plain TEST without the fixture's TearDown, so the rule must be put back by hand straight
  // after the call.
  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kAlways);
  gu::ApplyTextureRequirements(small, gfx::kRtypeVolumeTexture, &w, &h, &d, &levels, nullptr);
  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kFromCaps);
  EXPECT_EQ(w, 16u);
  EXPECT_EQ(h, 16u);
  EXPECT_EQ(d, 16u);
}

TEST_F(TextureDeviceTest, RequirementsFollowTheUsageAndTheLargestSize) {
  gfx::Caps caps{};
  ASSERT_EQ(device_->GetDeviceCaps(&caps), gfx::kOk);
  // 0xFFFFFFFE is a size like any other here, cut to the device's largest.
  uint32_t w = gu::kDefaultNonPow2, h = 64, levels = 1;
  // A format with all bits set counts as not given and becomes A8R8G8B8, the same result
  // kFmtUnknown has in the table test.
  gfx::Format f = gfx::Format(0xFFFFFFFFu);
  ASSERT_EQ(gu::CheckTextureRequirements(device_, &w, &h, &levels, 0, &f, gfx::kPoolManaged), gfx::kOk);
  EXPECT_EQ(w, caps.maxTextureWidth);
  EXPECT_EQ(f, gfx::kFmtA8R8G8B8);
  // Mipmaps the device makes leave one level to the program: 0 is asked for, and the texture
  // then made with the default level count exists.
  for (uint32_t asked : {0u, gu::kDefault, 9u}) {
    // The check writes its answers back into these variables, so they are set afresh for each
    // level count; otherwise the second round would start from the 0 returned by the first.
    w = 256, h = 256, levels = asked, f = gfx::kFmtA8R8G8B8;
    ASSERT_EQ(gu::CheckTextureRequirements(device_, &w, &h, &levels, gfx::kUsageAutoGenMipmap, &f,
                                           gfx::kPoolDefault), gfx::kOk);
    EXPECT_EQ(levels, 0u) << asked;
  }
  uint32_t size = 64, depth = 8;
  levels = 0;
  ASSERT_EQ(gu::CheckCubeTextureRequirements(device_, &size, &levels, gfx::kUsageAutoGenMipmap, &f,
                                             gfx::kPoolDefault), gfx::kOk);
  EXPECT_EQ(levels, 0u);
  gfx::Texture* t = nullptr;
  ASSERT_EQ(gu::CreateTexture(device_, 64, 64, gu::kDefault, gfx::kUsageAutoGenMipmap, gfx::kFmtA8R8G8B8,
                              gfx::kPoolDefault, &t), gfx::kOk);
  // The texture reports one level even though the check answered 0: 0 is the value to create with,
  // and 1 is what the program can reach afterwards.
  EXPECT_EQ(t->GetLevelCount(), 1u);
  t->Release();
  // Usages of buffers are refused.
  for (uint32_t usage : {0x8u, 0x20u, 0x40u, 0x80u, 0x100u}) {
    // The arguments are valid apart from the usage, so kInvalidCall can only come from the usage
    // bit under test.
    w = 64, h = 64, levels = 0, depth = 8;
    EXPECT_EQ(gu::CheckTextureRequirements(device_, &w, &h, &levels, usage, &f, gfx::kPoolManaged),
              gfx::kInvalidCall) << usage;
    EXPECT_EQ(gu::CheckVolumeTextureRequirements(device_, &w, &h, &depth, &levels, usage, &f, gfx::kPoolManaged),
              gfx::kInvalidCall) << usage;
  }
}

// L8 and L16 render targets, which this device does not draw into, are asked for as X8R8G8B8
// and A16B16G16R16; as plain textures they stay.
TEST_F(TextureDeviceTest, LuminanceRenderTargetsTheDeviceRefusesBecomeItsNearestTargets) {
  gfx::Direct3D* d3d = nullptr;
  // This hands out a reference of its own, which the Release at the end of the test gives back.
  ASSERT_EQ(device_->GetDirect3D(&d3d), gfx::kOk);
  gfx::DisplayMode mode{};
  // Whether a format can be a render target is asked relative to the current display format, so
  // the mode is read first.
  device_->GetDisplayMode(0, &mode);
  const struct {
    gfx::Format asked, target;
  } cases[] = {{gfx::kFmtL8, gfx::kFmtX8R8G8B8}, {gfx::kFmtL16, gfx::kFmtA16B16G16R16}};
  for (const auto& c : cases) {
    // This is the test's precondition. If the device did accept the format as a render target,
    // there would be no reason to replace it and the checks below would mean nothing.
    ASSERT_NE(d3d->CheckDeviceFormat(0, gfx::kDevTypeHal, mode.format, gfx::kUsageRenderTarget, gfx::kRtypeTexture,
                                     c.asked), gfx::kOk);
    uint32_t w = 64, h = 64, levels = 1, size = 64;
    gfx::Format f = c.asked;
    ASSERT_EQ(gu::CheckTextureRequirements(device_, &w, &h, &levels, gfx::kUsageRenderTarget, &f, gfx::kPoolDefault),
              gfx::kOk);
    EXPECT_EQ(f, c.target) << c.asked;
    // The previous call has replaced f with the substitute, so the refused format must be put back
    // before the cube check, and again before the plain texture check.
    f = c.asked;
    ASSERT_EQ(gu::CheckCubeTextureRequirements(device_, &size, &levels, gfx::kUsageRenderTarget, &f, gfx::kPoolDefault),
              gfx::kOk);
    EXPECT_EQ(f, c.target) << c.asked;
    // With the same format but no render target usage, the format must come back unchanged, which
    // shows that the usage causes the replacement.
    f = c.asked;
    ASSERT_EQ(gu::CheckTextureRequirements(device_, &w, &h, &levels, 0, &f, gfx::kPoolManaged), gfx::kOk);
    EXPECT_EQ(f, c.asked);
    gfx::Texture* t = nullptr;
    // Creation has to make the same replacement by itself, because here the refused format is
    // passed straight in without a check call.
    ASSERT_EQ(gu::CreateTexture(device_, 16, 16, 1, gfx::kUsageRenderTarget, c.asked, gfx::kPoolDefault, &t), gfx::kOk);
    EXPECT_EQ(Desc(t).format, c.target);
    t->Release();
  }
  d3d->Release();
}

TEST_F(TextureDeviceTest, CreateTextureMayEnlargeAndCallersReadTheRealSize) {
  gfx::Texture* t = nullptr;
  ASSERT_EQ(gu::CreateTexture(device_, 100, 60, gu::kDefault, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &t), gfx::kOk);
  EXPECT_EQ(Desc(t).width, 100u);  // this device takes any size
  // 100x60 is not rounded, so the chain follows the odd sizes: 100, 50, 25, 12, 6, 3, 1.
  EXPECT_EQ(t->GetLevelCount(), 7u);
  t->Release();
  // From here on sizes round up although the device would accept them as they are: 100 becomes 128
  // and 60 becomes 64. TearDown restores the rule.
  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kAlways);  // hardware that needs powers of two
  ASSERT_EQ(gu::CreateTexture(device_, 100, 60, 1, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &t), gfx::kOk);
  EXPECT_EQ(Desc(t).width, 128u);
  EXPECT_EQ(Desc(t).height, 64u);
  t->Release();
  ASSERT_EQ(gu::CreateTexture(device_, 10, 6, 1, 0, gfx::kFmtR8G8B8, gfx::kPoolManaged, &t), gfx::kOk);
  // Only the fact that the 24-bit format is replaced is checked, not which format takes its place.
  EXPECT_NE(Desc(t).format, gfx::kFmtR8G8B8);
  t->Release();
  // The variable t still holds the pointer released just above, so finding null afterwards proves
  // that the failing call cleared it.
  EXPECT_EQ(gu::CreateTexture(nullptr, 4, 4, 1, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &t), gfx::kInvalidCall);
  EXPECT_EQ(t, nullptr);
}

TEST_F(TextureDeviceTest, EveryKindOfFileLoadsToTheExpectedPixels) {
  auto p53 = fixtures::Pattern(5, 3, true);
  std::vector<uint32_t> opaque = p53, pal;
  // A 24-bit bitmap stores no alpha, so the expected pixels are made opaque.
  for (uint32_t& p : opaque) p |= 0xFF000000u;
  // The fifteen pixels are listed row by row: index 7 is x = 2, y = 1.
  for (uint32_t i = 0; i < 15; ++i) pal.push_back(fixtures::Bmp8Pixel(i % 5, i / 5));
  struct Case {
    const char* name;
    Bytes file;
    std::vector<uint32_t> pixels;
    gfx::Format format;
  } cases[] = {
      {"png", Png(5, 3, p53), p53, gfx::kFmtA8R8G8B8},
      {"tga with alpha", fixtures::Tga32(5, 3, p53), p53, gfx::kFmtA8R8G8B8},
      {"bmp 24-bit", fixtures::Bmp24(5, 3, p53), opaque, gfx::kFmtX8R8G8B8},
      {"bmp 8-bit", fixtures::Bmp8(5, 3), pal, gfx::kFmtA8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gu::ImageInfo info{};
    // One level at the file's own size with the format left open, so no scaling can alter the
    // pixels and the format is the loader's own choice.
    gfx::Texture* t = Load(c.file, gu::kDefaultNonPow2, gu::kDefaultNonPow2, 1, gfx::kFmtUnknown, gu::kDefault, 0, &info);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.width, 5u);
    gfx::SurfaceDesc d = Desc(t);
    EXPECT_EQ(d.format, c.format);
    // A fatal check, because the loop below indexes the fifteen expected pixels by the texture's
    // pixel count; a texture enlarged to 8x4 would read past them.
    ASSERT_EQ(d.width, 5u);
    std::vector<uint32_t> got = Pixels(t);
    for (size_t i = 0; i < got.size(); ++i) {
      // The top byte of X8R8G8B8 has no defined value, so it is masked off on both sides before
      // comparing.
      uint32_t want = d.format == gfx::kFmtX8R8G8B8 ? c.pixels[i] & 0xFFFFFF : c.pixels[i];
      uint32_t have = d.format == gfx::kFmtX8R8G8B8 ? got[i] & 0xFFFFFF : got[i];
      ASSERT_EQ(have, want) << i;
    }
    t->Release();
  }

  // JPG through the device, within the lossy error.
  auto smooth = fixtures::Smooth(16, 8);
  dt::Image img;
  img.Allocate(16, 8);
  // The shift 16 - 8 * c picks red, green and blue for c = 0, 1 and 2, matching the channel order
  // of the float image.
  for (size_t i = 0; i < smooth.size(); ++i)
    for (int c = 0; c < 3; ++c) img.rgba[i * 4 + c] = float((smooth[i] >> (16 - 8 * c)) & 0xFF) / 255.0f;
  Bytes jpg;
  ASSERT_EQ(dt::WriteImageFile(gu::kIffJpg, img, false, &jpg), gfx::kOk);
  gfx::Texture* t = Load(jpg, gu::kDefaultNonPow2, gu::kDefaultNonPow2, 1);
  ASSERT_NE(t, nullptr);
  std::vector<uint32_t> got = Pixels(t);
  // JPEG has no alpha, so only the three colour channels are compared, with up to 8 steps of error
  // allowed in each.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(SameWithin(got[i] & 0xFFFFFF, smooth[i] & 0xFFFFFF, 8)) << i;
  t->Release();
}

TEST_F(TextureDeviceTest, DxtFilesKeepTheirBlocksAndMips) {
  for (gfx::Format f : {gfx::kFmtDXT1, gfx::kFmtDXT3, gfx::kFmtDXT5}) {
    SCOPED_TRACE(f);
    std::vector<Bytes> levels;
    // The fixture also returns the blocks it put into the file for each level, so the loaded
    // levels can be compared with them byte for byte. 16x8 has five levels: 16x8, 8x4, 4x2, 2x1,
    // 1x1.
    Bytes file = fixtures::DxtDds(16, 8, f, &levels);
    gu::ImageInfo info{};
    // Both sides are already powers of two, so the default size leaves them alone and the blocks
    // need not be decoded and compressed again, which would change them.
    gfx::Texture* t = Load(file, gu::kDefault, gu::kDefault, gu::kDefault, gfx::kFmtUnknown, gu::kDefault, 0, &info);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.mipLevels, 5u);
    EXPECT_EQ(Desc(t).format, f);
    ASSERT_EQ(t->GetLevelCount(), 5u);
    for (uint32_t l = 0; l < 5; ++l) EXPECT_EQ(Blocks(t, l), levels[l]) << "level " << l;
    t->Release();

    // Asked for 32 bits: the blocks decoded exactly as squish decodes them, level by level.
    t = Load(file, gu::kDefault, gu::kDefault, gu::kDefault, gfx::kFmtA8R8G8B8);
    ASSERT_NE(t, nullptr);
    for (uint32_t l = 0; l < 5; ++l) {
      // The shorter side reaches 1 before the longer one: at level 4, 16 >> 4 is 1 but 8 >> 4 is
      // 0, which the maximum lifts back to 1.
      uint32_t w = std::max(1u, 16u >> l), h = std::max(1u, 8u >> l);
      EXPECT_EQ(Pixels(t, l), fixtures::Decompress(levels[l], w, h, f)) << "level " << l;
    }
    t->Release();
  }
}

TEST_F(TextureDeviceTest, DefaultSizesStretchToPowersOfTwoWithFullChains) {
  auto p53 = fixtures::Pattern(5, 3, true);
  Bytes png = Png(5, 3, p53);
  gu::ImageInfo info{};
  // 5x3 rounds up to 8x4, which has four levels. Point filtering copies source pixels without
  // blending, so the corners can be compared exactly.
  gfx::Texture* t = Load(png, gu::kDefault, gu::kDefault, gu::kDefault, gfx::kFmtUnknown, gu::kFilterPoint, 0, &info);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(info.width, 5u);  // the source's size; the texture is larger
  EXPECT_EQ(Desc(t).width, 8u);
  EXPECT_EQ(Desc(t).height, 4u);
  EXPECT_EQ(t->GetLevelCount(), 4u);
  std::vector<uint32_t> px = Pixels(t);
  EXPECT_EQ(px[0], p53[0]);
  // The last texel, (7, 3), must equal the last source pixel, (4, 2). Had the picture been placed
  // in the corner of a larger texture, this texel would lie outside it.
  EXPECT_EQ(px[3 * 8 + 7], p53[2 * 5 + 4]);  // stretched, not padded
  t->Release();

  // Quadrants: the box-filtered level 1 holds each quadrant's colour.
  std::vector<uint32_t> quads(16);
  // Blue is 0x10, 0x30, 0x50 and 0x70 in the top left, top right, bottom left and bottom right 2x2
  // quadrants. For i = 10, column 2 of row 2, it is 0x10 + 0x20 * (1 + 2) = 0x70.
  for (uint32_t i = 0; i < 16; ++i) quads[i] = 0xFF000000u | (0x10u + 0x20u * ((i % 4) / 2 + 2 * (i / 8)));
  t = Load(Png(4, 4, quads), gu::kDefault, gu::kDefault, gu::kDefault);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Pixels(t, 1), (std::vector<uint32_t>{0xFF000010u, 0xFF000030u, 0xFF000050u, 0xFF000070u}));
  // The average of the four quadrants: 0x10 + 0x30 + 0x50 + 0x70 is 0x100, and a quarter of that
  // is 0x40.
  EXPECT_EQ(Pixels(t, 2), (std::vector<uint32_t>{0xFF000040u}));
  t->Release();
  // The same through a conversion (the float path): A8B8G8R8 keeps blue in bits 16-23.
  t = Load(Png(4, 4, quads), gu::kDefault, gu::kDefault, gu::kDefault, gfx::kFmtA8B8G8R8);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Pixels(t, 1), (std::vector<uint32_t>{0xFF100000u, 0xFF300000u, 0xFF500000u, 0xFF700000u}));
  EXPECT_EQ(Pixels(t, 2), (std::vector<uint32_t>{0xFF400000u}));
  t->Release();

  // An explicit half size (a size divisor of 2): the picture is reduced into it.
  t = Load(Png(4, 4, quads), 2, 2, 1, gfx::kFmtUnknown, gu::kFilterBox);
  ASSERT_NE(t, nullptr);
  // Reducing the picture while loading must give the same four pixels as level 1 of the full chain
  // above.
  EXPECT_EQ(Pixels(t), (std::vector<uint32_t>{0xFF000010u, 0xFF000030u, 0xFF000050u, 0xFF000070u}));
  t->Release();
}

TEST_F(TextureDeviceTest, ColourKeyAppliesBeforeScaling) {
  Bytes bmp = fixtures::Bmp8(5, 3);
  // The key is a full A8R8G8B8 value, alpha included: opaque magenta. The format is forced to one
  // with alpha so that a keyed pixel can become transparent, and the size is kept so the pixels
  // can be compared one to one.
  gfx::Texture* t = Load(bmp, gu::kDefaultNonPow2, gu::kDefaultNonPow2, 1, gfx::kFmtA8R8G8B8, gu::kFilterNone, 0xFFFF00FF);
  ASSERT_NE(t, nullptr);
  std::vector<uint32_t> px = Pixels(t);
  for (uint32_t i = 0; i < 15; ++i) {
    // A pixel equal to the key becomes 0, which clears its colour as well as its alpha; the others
    // must come through unchanged.
    uint32_t want = fixtures::Bmp8Pixel(i % 5, i / 5);
    EXPECT_EQ(px[i], want == 0xFFFF00FFu ? 0u : want) << i;
  }
  t->Release();
}

TEST_F(TextureDeviceTest, CubeAndVolumeTextures) {
  Bytes cube = fixtures::CubeDdsArgb(4);
  gfx::CubeTexture* c = nullptr;
  ASSERT_EQ(gu::CreateCubeTextureFromFileInMemoryEx(device_, cube.data(), cube.size(), gu::kDefault, gu::kDefault, 0,
                                                    gfx::kFmtUnknown, gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0,
                                                    nullptr, &c),
            gfx::kOk);
  // An edge of 4 gives three levels: 4, 2 and 1.
  ASSERT_EQ(c->GetLevelCount(), 3u);
  for (uint32_t face = 0; face < 6; ++face) {
    gfx::LockedRect r{};
    ASSERT_EQ(c->LockRect(gfx::CubeFace(face), 0, &r, nullptr, gfx::kLockReadOnly), gfx::kOk);
    uint32_t v;
    // Two rows down and four bytes in is the pixel x = 1, y = 2.
    std::memcpy(&v, static_cast<uint8_t*>(r.bits) + r.pitch * 2 + 4, 4);
    c->UnlockRect(gfx::CubeFace(face), 0);
    // The face number is mixed into the red byte, so face 5 differs from face 0 by 0x500000 and
    // faces loaded in the wrong order are caught.
    EXPECT_EQ(v, fixtures::PatternPixel(1, 2, true) ^ (face << 20)) << face;
  }
  c->Release();

  // A plain picture fills every face.
  Bytes png = Png(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu});
  ASSERT_EQ(gu::CreateCubeTextureFromFileInMemoryEx(device_, png.data(), png.size(), gu::kDefault, 1, 0, gfx::kFmtUnknown,
                                                    gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0, nullptr, &c),
            gfx::kOk);
  gfx::LockedRect r{};
  // Negative Z is the last of the six faces, so finding the picture here shows that filling did
  // not stop after the first.
  ASSERT_EQ(c->LockRect(gfx::kCubeFaceNegativeZ, 0, &r, nullptr, gfx::kLockReadOnly), gfx::kOk);
  uint32_t v;
  // One row down at x = 0 is the third pixel of the 2x2 picture, 0xFFFF0000.
  std::memcpy(&v, static_cast<uint8_t*>(r.bits) + r.pitch, 4);
  c->UnlockRect(gfx::kCubeFaceNegativeZ, 0);
  EXPECT_EQ(v, 0xFFFF0000u);
  c->Release();

  // The pixels are appended straight after the header, slice by slice: the slice number goes into
  // the red byte and the index within the 4x2 slice into the low bits, so each pixel tells where
  // it came from.
  Bytes volume = fixtures::DdsHeader(4, 2, 3, 1, fixtures::kDdsArgb, 0x200000);
  for (uint32_t z = 0; z < 3; ++z)
    for (uint32_t i = 0; i < 8; ++i) fixtures::Put32(volume, 0xFF000000u | (z << 16) | i);
  gfx::VolumeTexture* vt = nullptr;
  gu::ImageInfo info{};
  ASSERT_EQ(gu::CreateVolumeTextureFromFileInMemoryEx(device_, volume.data(), volume.size(), gu::kDefaultNonPow2,
                                                      gu::kDefaultNonPow2, gu::kFromFile, 1, 0, gfx::kFmtUnknown,
                                                      gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0, &info, &vt),
            gfx::kOk);
  EXPECT_EQ(info.resourceType, gfx::kRtypeVolumeTexture);
  gfx::VolumeDesc vd{};
  ASSERT_EQ(vt->GetLevelDesc(0, &vd), gfx::kOk);
  EXPECT_EQ(vd.depth, 3u);
  gfx::LockedBox box{};
  ASSERT_EQ(vt->LockBox(0, &box, nullptr, gfx::kLockReadOnly), gfx::kOk);
  // Two slices, one row and one pixel in: z = 2, y = 1, x = 1. The index within the slice is 1 * 4
  // + 1 = 5, hence 0xFF020005.
  std::memcpy(&v, static_cast<uint8_t*>(box.bits) + box.slicePitch * 2 + box.rowPitch + 4, 4);
  vt->UnlockBox(0);
  EXPECT_EQ(v, 0xFF020005u);
  vt->Release();
  // A well-formed cube file is still invalid data for the volume loader; it is refused and not
  // read as a volume with one slice.
  EXPECT_EQ(gu::CreateVolumeTextureFromFileInMemoryEx(device_, cube.data(), cube.size(), 0, 0, 0, 1, 0, gfx::kFmtUnknown,
                                                      gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0, nullptr, &vt),
            gu::kErrInvalidData);
}

// A plain picture gives each face of a cube, at every level, the bytes it gives a 2D texture of
// the edge's size: scaled, keyed, dithered and compressed alike.
TEST_F(TextureDeviceTest, APlainPictureFillsEveryFaceAndLevelOfACubeAsA2DTexture) {
  // 7x3 matches neither the 8x8 texture nor its shape, so the picture has to be scaled in both
  // directions before it fills a face.
  const Bytes png = Png(7, 3, fixtures::Pattern(7, 3, true));
  struct Case {
    gfx::Format format;
    gfx::Color key;
  } cases[] = {{gfx::kFmtA8R8G8B8, 0}, {gfx::kFmtR5G6B5, 0}, {gfx::kFmtDXT1, 0},
               {gfx::kFmtA8R8G8B8, fixtures::PatternPixel(2, 1, true)}};
  for (const Case& c : cases) {
    gfx::Texture* flat = nullptr;
    // The 2D texture is the reference. Both loads get the same edge, format, filters and key, so a
    // difference in bytes can only come from the cube path.
    ASSERT_EQ(gu::CreateTextureFromFileInMemoryEx(device_, png.data(), png.size(), 8, 8, gu::kDefault, 0, c.format,
                                                  gfx::kPoolManaged, gu::kDefault, gu::kDefault, c.key, nullptr, &flat),
              gfx::kOk);
    gfx::CubeTexture* cube = nullptr;
    ASSERT_EQ(gu::CreateCubeTextureFromFileInMemoryEx(device_, png.data(), png.size(), 8, gu::kDefault, 0, c.format,
                                                      gfx::kPoolManaged, gu::kDefault, gu::kDefault, c.key, nullptr,
                                                      &cube),
              gfx::kOk);
    // Both counts are checked before the loop, since it locks levels 0 to 3 of the two textures:
    // 8, 4, 2, 1.
    ASSERT_EQ(cube->GetLevelCount(), 4u);
    ASSERT_EQ(flat->GetLevelCount(), 4u);
    for (uint32_t level = 0; level < 4; ++level) {
      const Bytes want = Blocks(flat, level);
      const gfx::SurfaceDesc d = Desc(flat, level);
      const uint32_t row = dt::FormatRowPitch(d.format, d.width), rows = dt::FormatRowCount(d.format, d.height);
      for (uint32_t face = 0; face < 6; ++face) {
        gfx::LockedRect r{};
        ASSERT_EQ(cube->LockRect(gfx::CubeFace(face), level, &r, nullptr, gfx::kLockReadOnly), gfx::kOk);
        // The face is copied without row padding, the same way Blocks packs the reference; the two
        // textures may have different pitches, and padding bytes are not part of the picture.
        Bytes got(size_t(row) * rows);
        for (uint32_t y = 0; y < rows; ++y)
          std::memcpy(&got[size_t(y) * row], static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch, row);
        cube->UnlockRect(gfx::CubeFace(face), level);
        EXPECT_EQ(got, want) << "format " << c.format << " key " << c.key << " level " << level << " face " << face;
      }
    }
    cube->Release();
    flat->Release();
  }
}

TEST_F(TextureDeviceTest, BadFilesAndArgumentsMakeNoTexture) {
  Bytes png = Png(4, 4, fixtures::Pattern(4, 4, true));
  // The first half keeps the start of the file, so it is still recognisable as a PNG, but the
  // picture data ends too early.
  Bytes cut(png.begin(), png.begin() + long(png.size() / 2));
  gfx::Texture* t = reinterpret_cast<gfx::Texture*>(&png);  // must be cleared
  EXPECT_EQ(gu::CreateTextureFromFileInMemoryEx(device_, cut.data(), cut.size(), gu::kDefault, gu::kDefault, gu::kDefault,
                                                0, gfx::kFmtUnknown, gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0,
                                                nullptr, &t),
            gu::kErrInvalidData);
  EXPECT_EQ(t, nullptr);
  // The file is whole this time, so the refusal must come from the filter value 9. It is reported
  // as an invalid call, not as invalid data.
  EXPECT_EQ(gu::CreateTextureFromFileInMemoryEx(device_, png.data(), png.size(), gu::kDefault, gu::kDefault, gu::kDefault,
                                                0, gfx::kFmtUnknown, gfx::kPoolManaged, 9, gu::kDefault, 0, nullptr, &t),
            gfx::kInvalidCall);
  // A file that cannot be found is also an invalid call; kErrInvalidData is for bytes that were
  // read but could not be decoded.
  EXPECT_EQ(gu::CreateTextureFromFileEx(device_, "no such file.png", 0, 0, 0, 0, gfx::kFmtUnknown, gfx::kPoolManaged,
                                        gu::kDefault, gu::kDefault, 0, nullptr, &t),
            gfx::kInvalidCall);
  gu::ImageInfo info{};
  EXPECT_TRUE(gfx::Failed(gu::GetImageInfoFromFile("no such file.png", &info)));
}

TEST_F(TextureDeviceTest, SaveThenLoadThroughFilesKeepsThePixels) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory.
  fs::path dir = fs::temp_directory_path() / ("gfxutil-test-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Textures");
  auto p88 = fixtures::Pattern(8, 8, true);
  {
    Bytes png = Png(8, 8, p88);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened again below.
    std::ofstream((dir / "Textures" / "Source.PNG").string(), std::ios::binary).write(reinterpret_cast<char*>(png.data()), long(png.size()));
  }
  // A Windows-style name, another case and the other separator.
  std::string windowsName = (dir / "textures").string() + "\\source.png";
  gu::ImageInfo info{};
  ASSERT_EQ(gu::GetImageInfoFromFile(windowsName.c_str(), &info), gfx::kOk);
  EXPECT_EQ(info.imageFileFormat, gu::kIffPng);
  gfx::Texture* t = nullptr;
  ASSERT_EQ(gu::CreateTextureFromFileEx(device_, windowsName.c_str(), gu::kDefaultNonPow2, gu::kDefaultNonPow2, 1, 0,
                                        gfx::kFmtA8R8G8B8, gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0, nullptr, &t),
            gfx::kOk);
  ASSERT_EQ(Pixels(t), p88);

  struct Case {
    const char* name;
    gu::ImageFileFormat format;
  } cases[] = {{"out.bmp", gu::kIffBmp}, {"out.png", gu::kIffPng}, {"out.dds", gu::kIffDds}, {"out.dib", gu::kIffDib}};
  gfx::Surface* level0 = nullptr;
  // The surface holds a reference of its own and stays in use as the source of every save below,
  // so it is released separately at the end.
  ASSERT_EQ(t->GetSurfaceLevel(0, &level0), gfx::kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir / c.name).string();
    ASSERT_EQ(gu::SaveSurfaceToFile(path.c_str(), c.format, level0, nullptr), gfx::kOk);
    gfx::Texture* back = nullptr;
    // Size and level count are taken from the file, so the reloaded pixels line up with the
    // original without scaling.
    ASSERT_EQ(gu::CreateTextureFromFileEx(device_, path.c_str(), gu::kFromFile, gu::kFromFile, gu::kFromFile, 0,
                                          gfx::kFmtUnknown, gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0, nullptr, &back),
              gfx::kOk);
    // Whole 32-bit values are compared, so the bitmap formats have to keep the top byte just as
    // PNG and DDS do.
    EXPECT_EQ(Pixels(back), p88);
    back->Release();
  }

  // Saving DXT3 the way images are saved compressed: converted into a DXT3 texture first, within
  // the block error after reloading; the DDS file itself carries the blocks unchanged.
  gfx::Texture* dxt = nullptr;
  ASSERT_EQ(gu::CreateTexture(device_, 8, 8, 1, 0, gfx::kFmtDXT3, gfx::kPoolManaged, &dxt), gfx::kOk);
  gfx::Surface* dxtLevel = nullptr;
  ASSERT_EQ(dxt->GetSurfaceLevel(0, &dxtLevel), gfx::kOk);
  ASSERT_EQ(gu::LoadSurfaceFromSurface(dxtLevel, nullptr, level0, nullptr, gu::kDefault, 0), gfx::kOk);
  std::string path = (dir / "out3.dds").string();
  ASSERT_EQ(gu::SaveTextureToFile(path.c_str(), gu::kIffDds, dxt), gfx::kOk);
  gfx::Texture* back = nullptr;
  ASSERT_EQ(gu::CreateTextureFromFileEx(device_, path.c_str(), gu::kFromFile, gu::kFromFile, gu::kFromFile, 0,
                                        gfx::kFmtUnknown, gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0, nullptr, &back),
            gfx::kOk);
  EXPECT_EQ(Desc(back).format, gfx::kFmtDXT3);
  // These two checks divide the work: the first shows that saving and loading left the blocks
  // alone, the second that the conversion into DXT3 gave the same blocks as the fixture's
  // compressor does from the original pixels.
  EXPECT_EQ(Blocks(back, 0), Blocks(dxt, 0));
  EXPECT_EQ(Blocks(back, 0), fixtures::Compress(p88, 8, 8, gfx::kFmtDXT3));
  back->Release();
  dxtLevel->Release();
  dxt->Release();
  level0->Release();
  t->Release();
  fs::remove_all(dir);
}

TEST_F(TextureDeviceTest, RealTexturesFromDebianPackages) {
  const char* files[] = {"/usr/share/assimp/models/Collada/duckCM.tga", "/usr/share/assimp/models/MD2/faerie2.bmp",
                         "/usr/share/assimp/models/OBJ/SpiderTex.jpg", "/usr/share/assimp/models/glTF/CesiumMilkTruck/CesiumMilkTruck.png"};
  int seen = 0;
  for (const char* path : files) {
    // The pictures come from an optional package, so a missing one is passed over and only those
    // found are counted.
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(path);
    ++seen;
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gu::ImageInfo info{};
    gfx::Texture* t = nullptr;
    ASSERT_EQ(gu::CreateTextureFromFileInMemoryEx(device_, bytes.data(), bytes.size(), gu::kDefault, gu::kDefault,
                                                  gu::kDefault, 0, gfx::kFmtUnknown, gfx::kPoolManaged, gu::kDefault,
                                                  gu::kDefault, 0, &info, &t),
              gfx::kOk);
    // info holds the size stored in the file, while the texture has that size rounded up, so the
    // expected width is worked out from info. The level count must then fit the enlarged size, not
    // the file's.
    EXPECT_EQ(Desc(t).width, dt::NextPowerOfTwo(info.width));
    EXPECT_EQ(t->GetLevelCount(), dt::FullMipCount(Desc(t).width, Desc(t).height, 1));
    t->Release();
  }
  // With no file found the loop checked nothing, so the test reports itself as skipped instead of
  // passed.
  if (seen == 0) GTEST_SKIP() << "assimp-testmodels is not installed";
}

TEST_F(TextureDeviceTest, UnlockableRenderTargetsAreReadThroughACopy) {
  gfx::Surface* target = nullptr;
  // The last 0 before the output pointer makes the target not lockable, so the library cannot
  // reach its pixels with a direct lock in the two calls tested below.
  ASSERT_EQ(device_->CreateRenderTarget(8, 4, gfx::kFmtA8R8G8B8, gfx::kMultiSampleNone, 0, 0, &target), gfx::kOk);
  ASSERT_EQ(device_->ColorFill(target, nullptr, 0xFF336699u), gfx::kOk);
  gfx::Texture* t = nullptr;
  ASSERT_EQ(gu::CreateTexture(device_, 8, 4, 1, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &t), gfx::kOk);
  gfx::Surface* level = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &level), gfx::kOk);
  ASSERT_EQ(gu::LoadSurfaceFromSurface(level, nullptr, target, nullptr, gu::kFilterNone, 0), gfx::kOk);
  // 8x4 is 32 pixels, all with the fill colour. Its four bytes differ, so swapped channels would
  // be noticed.
  EXPECT_EQ(Pixels(t), std::vector<uint32_t>(32, 0xFF336699u));
  std::vector<uint8_t> png;
  ASSERT_EQ(gu::SaveSurfaceToFileInMemory(&png, gu::kIffPng, target, nullptr), gfx::kOk);
  dt::LoadedFile file;
  // The saved PNG is decoded without going through a texture, so this checks the bytes of the file
  // itself; the first pixel is enough because the target has a single colour.
  ASSERT_EQ(dt::ReadImageFile(png.data(), png.size(), &file), gfx::kOk);
  uint32_t v;
  std::memcpy(&v, file.raw[0].bits, 4);
  EXPECT_EQ(v, 0xFF336699u);
  level->Release();
  t->Release();
  target->Release();
}

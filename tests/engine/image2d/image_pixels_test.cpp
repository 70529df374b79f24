// Image pixel access, grabbing the render target, power-of-two resizing and memory exchange.
#include <cstring>
#include <vector>

#include "engine/image2d/image_api.h"
#include "engine/image2d/image_module.h"
#include "image2d_fixture.h"
#include "platform/gfxutil/texture_io.h"

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
using namespace image2d_test;

namespace {

// Holds texture addresses in the order the hook received them. They are only compared, not
// dereferenced, since a released texture may already be gone. The list outlives each test, so a
// test that counts entries has to clear it first.
std::vector<gfx::BaseTexture*> g_Released;
void RecordRelease(gfx::BaseTexture* texture) { g_Released.push_back(texture); }

class ImagePixelsTest : public Image2DTest {};

// Reads the whole texture back on each call and indexes it by the texture's own width, which can
// exceed the picture's: a 100-wide picture may sit in 128-wide rows. x and y are not checked, so
// callers must stay inside the texture; 0xDEADBEEF means nothing could be read.
uint32_t TexturePixel(int image, int x, int y) {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels = ReadTexturePixels(ApiGetImageTexture(image), &width, &height);
  return pixels.empty() ? 0xDEADBEEF : pixels[size_t(y) * width + x];
}

// Right and bottom are exclusive, so 10, 20, 60, 50 fills 50 by 30 pixels. Pixels outside the
// rectangle keep their colour, which lets a test layer one fill over another.
void FillBackBuffer(int left, int top, int right, int bottom, uint32_t color) {
  const gfx::Rect rect{left, top, right, bottom};
  Device()->Clear(1, &rect, gfx::kClearTarget, color, 1.0f, 0);
}

TEST(NextPowerOfTwo, RoundsUpToAtMost4096) {
  using engine::image2d::NextPowerOfTwo;
  // Zero gives 1, exact powers stay as they are, and above 4096 the number comes back unrounded:
  // 4097 gives 4097, not 8192.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {100, 128},
                                                 {512, 512}, {4096, 4096}, {4097, 4097}};
  for (auto [n, expected] : cases) EXPECT_EQ(NextPowerOfTwo(n), expected) << n;
}

TEST_F(ImagePixelsTest, LockedPixelsAreWrittenAndReadAtRowAndColumn) {
  ASSERT_NE(ApiMakeImage(1, 8, 8), nullptr);
  int red = -1, green = -1, blue = -1;
  ApiWriteImagePixel(1, 2, 3, 255, 255, 0, 0);  // not locked: nothing happens
  ApiLockImage(1);
  // Current is read straight after the lock, while it still refers to image 1's record.
  engine::image2d::ImageRecord* record = engine::image2d::g_Image.Current;
  uint8_t* bits = record->LockBits;
  ASSERT_NE(bits, nullptr);
  ApiLockImage(1);  // the first lock stays
  EXPECT_EQ(record->LockBits, bits);
  ApiWriteImagePixel(1, 2, 3, 255, 255, 0, 0);
  // The command takes row before column: row 2 is two pitches down and column 3 is 3 * 4 = 12
  // bytes along. The pitch comes from the lock because a row may be wider than 8 * 4 bytes.
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(bits + 2 * record->LockPitch + 12), 0xFFFF0000u);
  ApiReadImagePixel(1, 2, 3, &red, &green, &blue);
  EXPECT_EQ(red, 255);
  EXPECT_EQ(green, 0);
  EXPECT_EQ(blue, 0);
  // Places outside the texture are neither written nor read.
  ApiWriteImagePixel(1, 8, 0, 255, 1, 2, 3);
  ApiWriteImagePixel(1, -1, 0, 255, 1, 2, 3);
  ApiWriteImagePixel(1, 0, 1000000, 255, 1, 2, 3);
  // Reset to a value no channel can have, so a refused read shows by leaving it in place.
  red = -1;
  ApiReadImagePixel(1, 100000, 0, &red, &green, &blue);
  EXPECT_EQ(red, -1);
  ApiUnlockImage(1);
  // This helper takes x before y, so row 2, column 3 is read back as (3, 2).
  EXPECT_EQ(TexturePixel(1, 3, 2), 0xFFFF0000u);
  EXPECT_EQ(error, 0);
}

TEST_F(ImagePixelsTest, TranslucencyLeavesTransparentBlackAlone) {
  const std::vector<uint32_t> pixels = {0xFFFF0000, 0x00000000, 0x12345678, 0xFF000000};
  ApiMakeImageFromData(1, 2, 2, 32, reinterpret_cast<const uint8_t*>(pixels.data()));
  // The given alpha replaces the old one and does not scale it: 0x12345678 becomes 0x80345678.
  // Only a pixel that is zero in all four channels is skipped, so opaque black still changes to
  // 0x80000000.
  ApiSetImageTranslucency(1, 128);
  EXPECT_EQ(TexturePixel(1, 0, 0), 0x80FF0000u);
  EXPECT_EQ(TexturePixel(1, 1, 0), 0x00000000u);
  EXPECT_EQ(TexturePixel(1, 0, 1), 0x80345678u);
  EXPECT_EQ(TexturePixel(1, 1, 1), 0x80000000u);
}

TEST_F(ImagePixelsTest, GrabChecksItsRectangle) {
  // Left equals right here, an empty rectangle; the next two reach one pixel past the 640-wide
  // target and one pixel before its left edge.
  EXPECT_EQ(ApiGrabImage(1, 10, 10, 10, 20), 0);
  EXPECT_EQ(error, 504);
  error = 0;
  EXPECT_EQ(ApiGrabImage(1, 0, 0, 641, 10), 0);
  EXPECT_EQ(error, 504);
  error = 0;
  EXPECT_EQ(ApiGrabImage(1, -1, 0, 10, 10), 0);
  EXPECT_EQ(error, 504);
  error = 0;
  EXPECT_EQ(ApiGrabImage(0, 0, 0, 10, 10), 0);
  EXPECT_EQ(error, 501);
  EXPECT_EQ(ApiCheckImageExists(1), 0);
}

TEST_F(ImagePixelsTest, GrabTypesKeyAndStretchAsTheySay) {
  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kAlways);
  FillBackBuffer(0, 0, 640, 480, 0xFF000000);
  FillBackBuffer(10, 20, 60, 50, 0xFF3366CC);  // 50 by 30 of colour, the rest black

  // Type 1: colour-keyed (black becomes transparent), exact size in a larger texture.
  ASSERT_EQ(ApiGrabImageWithType(1, 10, 20, 110, 80, 1), 1);
  EXPECT_EQ(ApiGetImageWidth(1), 100);
  EXPECT_EQ(ApiGetImageHeight(1), 60);
  // 100 / 128 = 0.78125, the share of the texture's width that the picture covers.
  EXPECT_FLOAT_EQ(ApiGetImageUScale(1), 0.78125f);
  EXPECT_EQ(TexturePixel(1, 0, 0), 0xFF3366CCu);
  // The last coloured pixel of the 50 by 30 block; its right-hand neighbour is the first black
  // one, so the pair pins the edge exactly.
  EXPECT_EQ(TexturePixel(1, 49, 29), 0xFF3366CCu);
  EXPECT_EQ(TexturePixel(1, 50, 29), 0x00000000u);

  // Type 3: no key.
  ASSERT_EQ(ApiGrabImageWithType(2, 10, 20, 110, 80, 3), 1);
  EXPECT_EQ(TexturePixel(2, 50, 29), 0xFF000000u);

  // Type 0: the picture is stretched over a power-of-two texture and the scales are 1.
  ASSERT_EQ(ApiGrabImage(3, 10, 20, 110, 80), 1);
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels = ReadTexturePixels(ApiGetImageTexture(3), &width, &height);
  EXPECT_EQ(width, 128u);
  EXPECT_EQ(height, 64u);
  EXPECT_EQ(ApiGetImageWidth(3), 100);
  EXPECT_FLOAT_EQ(ApiGetImageUScale(3), 1.0f);
  EXPECT_FLOAT_EQ(ApiGetImageVScale(3), 1.0f);
  EXPECT_EQ(pixels[2 * width + 2], 0xFF3366CCu);          // colour fills the top-left part
  // Only the alpha byte is checked, as keying is what matters here.
  EXPECT_EQ(pixels[60 * width + 120] >> 24, 0u);          // keyed black at the far corner
  // Texture pixel (60, 30) maps back to about (47, 29) in the grab, close to the colour's edge at
  // (50, 30), so filtering may mix in some black and the tolerance is wide.
  EXPECT_LE(ColorDistance(pixels[30 * width + 60], 0xFF3366CC), 0x40);  // stretched: 50/100 -> 64/128
  EXPECT_EQ(error, 0);
}

TEST_F(ImagePixelsTest, StretchToPowerOfTwoRemakesTheTextureAndTellsTheHooks) {
  ApiAddImageTextureReleaseHook(RecordRelease);
  g_Released.clear();
  ApiMakeImage(1, 128, 128);
  gfx::BaseTexture* square = ApiGetImageTexture(1);
  ApiStretchImageToPowerOfTwo(1, 256, 256);  // already a power of two at scale 1: unchanged
  EXPECT_EQ(ApiGetImageTexture(1), square);

  std::vector<uint32_t> pixels(100 * 60, 0xFF00FF00);
  // The right half turns blue, so after stretching the border lies at column 64 of 128; columns 10
  // and 120, sampled below, are well clear of blending.
  for (int x = 50; x < 100; ++x)
    for (int y = 0; y < 60; ++y) pixels[y * 100 + x] = 0xFF0000FF;
  ApiMakeImageFromData(2, 100, 60, 32, reinterpret_cast<const uint8_t*>(pixels.data()));
  gfx::BaseTexture* old = ApiGetImageTexture(2);
  ApiStretchImageToPowerOfTwo(2, 128, 64);
  gfx::BaseTexture* remade = ApiGetImageTexture(2);
  ASSERT_NE(remade, nullptr);
  EXPECT_NE(remade, old);
  // A single entry also shows that the stretch which left image 1 unchanged told the hook nothing.
  ASSERT_EQ(g_Released.size(), 1u);
  EXPECT_EQ(g_Released[0], old);
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> stretched = ReadTexturePixels(remade, &width, &height);
  EXPECT_EQ(width, 128u);
  EXPECT_EQ(height, 64u);
  // The recorded picture size stays 100 by 60 although the texture is now 128 by 64.
  EXPECT_EQ(ApiGetImageWidth(2), 100);
  EXPECT_EQ(ApiGetImageHeight(2), 60);
  EXPECT_FLOAT_EQ(ApiGetImageUScale(2), 1.0f);
  EXPECT_LE(ColorDistance(stretched[32 * width + 10], 0xFF00FF00), 8);
  EXPECT_LE(ColorDistance(stretched[32 * width + 120], 0xFF0000FF), 8);
  ApiRemoveImageTextureReleaseHook(RecordRelease);
}

// A strip of 3 x 16384 made 16384 x 2: the middle of each of the strip's three columns (red,
// green, blue, each one colour from top to bottom) keeps its colour.
TEST_F(ImagePixelsTest, StretchToPowerOfTwoTakesExtremeRatios) {
  std::vector<uint32_t> strip(3 * 16384);
  // The strip is 3 pixels wide, so i % 3 is the column.
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = i % 3 == 0 ? 0xFFFF0000u : i % 3 == 1 ? 0xFF00FF00u : 0xFF0000FFu;
  ApiMakeImageFromData(3, 3, 16384, 32, reinterpret_cast<const uint8_t*>(strip.data()));
  ApiStretchImageToPowerOfTwo(3, 16384, 2);
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> stretched = ReadTexturePixels(ApiGetImageTexture(3), &width, &height);
  ASSERT_EQ(width, 16384u);
  ASSERT_EQ(height, 2u);
  for (uint32_t y = 0; y < 2; ++y) {
    // The column middles lie at 1/6, 3/6 and 5/6 of 16384, which is about 2730, 8192 and 13653.
    EXPECT_LE(ColorDistance(stretched[y * width + 2730], 0xFFFF0000), 8);
    EXPECT_LE(ColorDistance(stretched[y * width + 8192], 0xFF00FF00), 8);
    EXPECT_LE(ColorDistance(stretched[y * width + 13653], 0xFF0000FF), 8);
  }
  ApiMakeImage(4, 3, 16384);  // the command as a program gives it: a blank strip
  ApiStretchImageToPowerOfTwo(4, 16384, 2);
  EXPECT_NE(ApiGetImageTexture(4), nullptr);
}

TEST_F(ImagePixelsTest, DataExchangeCopiesThePictureAndReusesMatchingImages) {
  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kAlways);
  std::vector<uint32_t> pixels(100 * 60);
  // Each pixel carries its own index, so a shifted or skipped row would fail the comparison below.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i);
  ApiMakeImageFromData(4, 100, 60, 32, reinterpret_cast<const uint8_t*>(pixels.data()));
  int width = 0, height = 0, depth = 0, size = 0;
  uint8_t* data = nullptr;
  ApiGetImageData(4, &width, &height, &depth, &data, &size, 1);
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 60);
  EXPECT_EQ(depth, 32);
  // 100 * 60 * 4 bytes: the rows are packed, without the margin of the larger texture.
  ASSERT_EQ(size, 24000);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, pixels.data(), 24000), 0);
  // With a last argument of 0 the call leaves the data pointer null; outputs the caller does not
  // want may be null.
  ApiGetImageData(4, nullptr, nullptr, nullptr, &data, nullptr, 0);
  EXPECT_EQ(data, nullptr);

  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kFromCaps);
  const std::vector<uint32_t> block(64 * 64, 0xFF123456);
  ApiMakeImageFromData(5, 64, 64, 32, reinterpret_cast<const uint8_t*>(block.data()));
  gfx::BaseTexture* first = ApiGetImageTexture(5);
  ApiMakeImageFromData(5, 64, 64, 32, reinterpret_cast<const uint8_t*>(block.data()));
  // Same size and depth, so the existing texture is kept; the 16-bit data below needs another
  // format and so gets a new texture.
  EXPECT_EQ(ApiGetImageTexture(5), first);
  const std::vector<uint16_t> shorts(64 * 64, 0xFC00);
  ApiMakeImageFromData(5, 64, 64, 16, reinterpret_cast<const uint8_t*>(shorts.data()));
  EXPECT_NE(ApiGetImageTexture(5), first);
  gfx::SurfaceDesc desc{};
  static_cast<gfx::Texture*>(ApiGetImageTexture(5))->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.format, gfx::kFmtA1R5G5B5);
  EXPECT_EQ(TexturePixel(5, 1, 1), 0xFFFF0000u);  // 0xFC00: alpha bit and full red
  // Depths other than 16 and 32 are refused.
  ApiMakeImageFromData(6, 4, 4, 24, reinterpret_cast<const uint8_t*>(block.data()));
  EXPECT_EQ(ApiCheckImageExists(6), 0);
}

}  // namespace

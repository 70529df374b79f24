// Bitmaps: the screen as bitmap 0, making, loading and deleting, the current target, copies and
// the pixel effects, and memory exchange.
#include <cstring>
#include <vector>

#include "engine/image2d/basic2d_api.h"
#include "engine/image2d/bitmap_api.h"
#include "image2d_fixture.h"

namespace gfx = platform::gfx;
using namespace image2d_test;

namespace {

class BitmapTest : public Image2DTest {
 protected:
  // The bitmap's pixels, drawn through the 2D module while it is current.
  uint32_t Pixel(int bitmap, int x, int y) {
    const int before = ApiGetCurrentBitmap();
    ApiSetCurrentBitmap(bitmap);
    const uint32_t value = ApiReadPoint(x, y);
    ApiSetCurrentBitmap(before);
    return value;
  }
  void Dot(int bitmap, int x, int y, uint32_t color) {
    const int before = ApiGetCurrentBitmap();
    ApiSetCurrentBitmap(bitmap);
    ApiDrawDotColour(x, y, color);
    ApiSetCurrentBitmap(before);
  }
};

TEST_F(BitmapTest, TheScreenIsBitmapZeroAndMakingOrDeletingSelectsTheTarget) {
  EXPECT_EQ(ApiGetBitmapWidth(0), 640);
  EXPECT_EQ(ApiGetBitmapHeight(0), 480);
  EXPECT_EQ(ApiGetBitmapDepth(0), 32);
  EXPECT_EQ(ApiGetCurrentBitmap(), 0);

  ApiMakeBitmap(1, 320, 200);
  gfx::SurfaceDesc desc{};
  EXPECT_EQ(ApiGetCurrentBitmap(), 1);
  EXPECT_NE(g_CoreData.CurrentTarget, g_CoreData.BackBufferSurface);
  EXPECT_EQ(ApiGetCurrentBitmapWidth(), 320);
  // Cleared to transparent black, in the screen's format (X8R8G8B8, whose unused byte keeps
  // the clear's alpha), everywhere.
  ASSERT_EQ(g_CoreData.CurrentTarget->GetDesc(&desc), gfx::kOk);
  EXPECT_EQ(desc.format, gfx::kFmtX8R8G8B8);
  EXPECT_EQ(ApiReadPoint(5, 5), 0x00000000u);
  EXPECT_EQ(ApiReadPoint(319, 199), 0x00000000u);
  // Ink drawn into it keeps its own alpha.
  ApiDrawDotColour(7, 7, 0x80FF0000);
  EXPECT_EQ(ApiReadPoint(7, 7), 0x80FF0000u);
  ApiDeleteBitmap(1);
  EXPECT_EQ(ApiGetCurrentBitmap(), 0);
  EXPECT_EQ(g_CoreData.CurrentTarget, g_CoreData.BackBufferSurface);
  // The screen holds no unused byte: cleared to transparent black, it reads opaque black.
  ApiClearScreen(0x00000000);
  EXPECT_EQ(ApiReadPoint(5, 5), 0xFF000000u);
  EXPECT_EQ(error, 0);

  ApiDeleteBitmap(1);
  EXPECT_EQ(error, 1002);
  error = 0;
  ApiMakeBitmap(0, 10, 10);
  EXPECT_EQ(error, 1001);
  error = 0;
  EXPECT_EQ(ApiBitmapExist(-1), 0);
  EXPECT_EQ(error, 1001);
}

TEST_F(BitmapTest, LoadsAFileIntoANewOrAnExistingBitmap) {
  EnterTempFolder();
  WriteBmp32("Pic.bmp", 4, 3, std::vector<uint32_t>(12, 0xFF445566));
  ApiLoadBitmap("PIC.BMP", 2);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(ApiGetCurrentBitmap(), 2);
  EXPECT_EQ(ApiGetBitmapWidth(2), 4);
  EXPECT_EQ(ApiGetBitmapHeight(2), 3);
  // The colour as the file has it, opaque: the file loader writes the unused byte of the
  // screen's X8R8G8B8 as 0xFF, so a pixel reads as RGB() makes it.
  EXPECT_EQ(Pixel(2, 3, 2), 0xFF445566u);
  EXPECT_EQ(ApiReadPoint(0, 0), ApiMakeRgb(0x44, 0x55, 0x66));

  // An existing bitmap keeps its size and takes the shared area; its own pixels outside it stay
  // as the clear left them (transparent black).
  ApiMakeBitmap(3, 2, 2);
  ApiLoadBitmap("pic.bmp", 3);
  EXPECT_EQ(ApiGetBitmapWidth(3), 2);
  EXPECT_EQ(Pixel(3, 1, 1), 0xFF445566u);
  ApiMakeBitmap(5, 6, 6);
  ApiLoadBitmap("pic.bmp", 5);
  EXPECT_EQ(Pixel(5, 3, 2), 0xFF445566u);
  EXPECT_EQ(Pixel(5, 5, 5), 0x00000000u);

  // A 32-bit file whose fourth byte is 0, as most writers leave it, reads opaque all the same.
  WriteBmp32("zero.bmp", 4, 3, std::vector<uint32_t>(12, 0x00112233));
  ApiLoadBitmap("zero.bmp", 6);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(Pixel(6, 1, 2), 0xFF112233u);

  ApiLoadBitmap("missing.bmp", 4);
  EXPECT_EQ(error, 1003);
  EXPECT_EQ(ApiBitmapExist(4), 0);
}

TEST_F(BitmapTest, CopiesCheckTheirNumbersAndScaleByNearestPixel) {
  ApiCopyBitmap(1, 1);
  EXPECT_EQ(error, 1001);
  error = 0;
  ApiMakeBitmap(1, 100, 10);
  for (int x = 0; x < 100; ++x) Dot(1, x, 0, 0xFF000000u | uint32_t(x));
  ApiMakeBitmap(2, 50, 10);
  ApiCopyBitmapRegion(1, 0, 0, 100, 1, 2, 0, 0, 50, 1);
  for (int c : {0, 1, 2, 24, 49}) EXPECT_EQ(Pixel(2, c, 0), 0xFF000000u | uint32_t(2 * c)) << c;

  ApiMakeBitmap(3, 20, 20);
  ApiCopyBitmap(1, 3);  // the common top-left area
  EXPECT_EQ(Pixel(3, 19, 0), 0xFF000013u);
  // Within one bitmap, overlapping.
  ApiCopyBitmapRegion(1, 0, 0, 50, 1, 1, 10, 0, 60, 1);
  EXPECT_EQ(Pixel(1, 10, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(1, 59, 0), 0xFF000031u);
  ApiCopyBitmapRegion(1, 0, 0, 500, 1, 2, 0, 0, 50, 1);  // outside the source: nothing
  EXPECT_EQ(Pixel(2, 1, 0), 0xFF000002u);
  EXPECT_EQ(error, 0);
}

// Scaled copies read and write each bitmap in its own pixel size, converting between formats:
// 16-bit bitmaps into 16-bit ones, onto the 32-bit screen and back.
TEST_F(BitmapTest, ScaledCopiesBetweenBitmapsOfOtherFormatsThanTheScreens) {
  ApiSetBitmapFormat(gfx::kFmtR5G6B5);
  ApiMakeBitmap(1, 64, 64);
  ApiMakeBitmap(2, 32, 32);
  ApiSetBitmapFormat(-1);
  ApiMakeBitmap(3, 16, 16);  // the screen's format
  ASSERT_EQ(ApiGetBitmapDepth(1), 16);
  ASSERT_EQ(ApiGetBitmapDepth(3), 32);
  ApiSetCurrentBitmap(1);
  ApiClearScreen(0xFF0000FF);  // exact in R5G6B5
  ApiDrawDotColour(63, 63, 0xFFFF0000);
  ApiSetCurrentBitmap(0);
  ApiClearScreen(0xFF000000);

  ApiCopyBitmapRegion(1, 0, 0, 64, 64, 2, 0, 0, 32, 32);  // 16-bit to 16-bit, halved
  EXPECT_EQ(Pixel(2, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(Pixel(2, 31, 31), 0xFF0000FFu);
  ApiCopyBitmapRegion(1, 32, 32, 64, 64, 0, 100, 100, 116, 116);  // onto the 32-bit screen
  EXPECT_EQ(BackBufferPixel(100, 100), 0xFF0000FFu);
  EXPECT_EQ(BackBufferPixel(116, 116), 0xFF000000u);  // outside the rectangle
  ApiCopyBitmapRegion(1, 60, 60, 64, 64, 3, 0, 0, 8, 8);  // into a 32-bit bitmap
  EXPECT_EQ(Pixel(3, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(Pixel(3, 7, 7), 0xFFFF0000u);
  ApiCopyBitmapRegion(3, 0, 0, 8, 8, 2, 0, 0, 16, 16);  // 32-bit into 16-bit, doubled
  EXPECT_EQ(Pixel(2, 15, 15), 0xFFFF0000u);
  EXPECT_EQ(Pixel(2, 16, 16), 0xFF0000FFu);
  EXPECT_EQ(error, 0);
}

TEST_F(BitmapTest, FlipMirrorFadeAndBlur) {
  ApiMakeBitmap(1, 8, 8);
  ApiSetCurrentBitmap(1);
  ApiClearScreen(0xFF000000);
  ApiDrawDotColour(4, 4, 0xFFFFFFFF);
  ApiDrawDotColour(0, 0, 0xFF80FF41);
  ApiSetCurrentBitmap(0);

  ApiFadeBitmap(1, 50);
  EXPECT_EQ(Pixel(1, 0, 0), 0xFF407F20u);
  ApiFadeBitmap(1, 101);  // nothing
  ApiFadeBitmap(1, 100);  // nothing either
  EXPECT_EQ(Pixel(1, 0, 0), 0xFF407F20u);

  Dot(1, 0, 0, 0xFF000000);
  Dot(1, 4, 4, 0xFFFFFFFF);
  ApiBlurBitmap(1, 1);
  EXPECT_EQ(Pixel(1, 4, 4), 0xFFFFFFFFu);
  ApiBlurBitmap(1, 10);
  EXPECT_EQ(Pixel(1, 4, 4), 0xFFFFFFFFu);
  ApiBlurBitmap(1, 3);
  for (int y = 3; y <= 5; ++y)
    for (int x = 3; x <= 5; ++x) EXPECT_EQ(Pixel(1, x, y), 0xFF1C1C1Cu) << x << "," << y;
  EXPECT_EQ(Pixel(1, 2, 4), 0xFF000000u);

  Dot(1, 0, 0, 0xFFAA0000);
  ApiFlipBitmap(1);
  EXPECT_EQ(Pixel(1, 0, 7), 0xFFAA0000u);
  EXPECT_EQ(ApiGetBitmapFlipped(1), 1);
  ApiMirrorBitmap(1);
  EXPECT_EQ(Pixel(1, 7, 7), 0xFFAA0000u);
  EXPECT_EQ(ApiGetBitmapMirrored(1), 1);
  ApiMirrorBitmap(1);
  EXPECT_EQ(ApiGetBitmapMirrored(1), 0);
}

TEST_F(BitmapTest, DataExchangeAndDeviceReset) {
  ApiMakeBitmap(3, 64, 64);
  std::vector<uint32_t> pixels(32 * 32, 0xFF10FF10);
  ApiMakeBitmapFromData(3, 32, 32, 32, reinterpret_cast<const uint8_t*>(pixels.data()));
  EXPECT_EQ(ApiGetCurrentBitmap(), 0);  // the old bitmap was deleted, selecting the screen
  EXPECT_EQ(ApiGetBitmapWidth(3), 32);
  EXPECT_EQ(Pixel(3, 31, 31), 0xFF10FF10u);

  int width = 0, height = 0, depth = 0, size = 0;
  uint8_t* data = nullptr;
  ApiGetBitmapData(3, &width, &height, &depth, &data, &size, 1);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 32 * 32 * 4);
  EXPECT_EQ(std::memcmp(data, pixels.data(), size), 0);
  ApiGetBitmapData(3, nullptr, nullptr, nullptr, &data, nullptr, 0);
  EXPECT_EQ(data, nullptr);

  // Bitmap 0 takes the data onto the screen and makes nothing.
  ApiMakeBitmapFromData(0, 2, 1, 32, reinterpret_cast<const uint8_t*>(pixels.data()));
  EXPECT_EQ(BackBufferPixel(1, 0), 0xFF10FF10u);

  ApiSetCurrentBitmap(3);
  BitmapRefreshD3D(0);
  BitmapRefreshD3D(1);
  EXPECT_EQ(ApiGetCurrentBitmap(), 0);
  EXPECT_EQ(ApiBitmapExist(3), 0);
  EXPECT_EQ(ApiBitmapExist(0), 1);
}

}  // namespace

// Basic 2D drawing on the screen: colour packing, dots and reads, boxes, lines, circles,
// ellipses, gradients and area copies, read back from the back buffer.
#include <set>
#include <utility>
#include <vector>

#include "engine/image2d/basic2d_api.h"
#include "engine/image2d/basic2d_module.h"
#include "image2d_fixture.h"

namespace gfx = platform::gfx;
using namespace image2d_test;

namespace {

class Basic2DTest : public Image2DTest {
 protected:
  void SetUp() override {
    Image2DTest::SetUp();
    ApiClearScreen(0xFF000000);
  }
  // The non-black pixels of the back buffer (32-bit, read straight from a lock).
  std::set<std::pair<int, int>> LitPixels() {
    std::set<std::pair<int, int>> lit;
    gfx::Surface* back = g_CoreData.BackBufferSurface;
    gfx::LockedRect locked{};
    if (!back || gfx::Failed(back->LockRect(&locked, nullptr, gfx::kLockReadOnly))) return lit;
    for (int y = 0; y < 480; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                                          size_t(y) * locked.pitch);
      for (int x = 0; x < 640; ++x)
        if ((row[x] & 0xFFFFFF) != 0) lit.insert({x, y});
    }
    back->UnlockRect();
    return lit;
  }
};

TEST(ColourPacking, PacksLowBytesAndUnpacksChannels) {
  EXPECT_EQ(ApiMakeRgb(255, 128, 0), 0xFFFF8000u);
  EXPECT_EQ(ApiMakeRgb(256, 0, 0), 0xFF000000u);
  EXPECT_EQ(ApiMakeRgb(0, 200, 0), 0xFF00C800u);
  EXPECT_EQ(ApiMakeRgb2(-1, 0, 1), 0xFFFF0001u);
  static_assert(MakeRgb(200, 0, 0) == 0xFFC80000u);
  EXPECT_EQ(ApiRgbRed(0x12345678), 0x34);
  EXPECT_EQ(ApiRgbGreen(0x12345678), 0x56);
  EXPECT_EQ(ApiRgbBlue(0x12345678), 0x78);
}

TEST_F(Basic2DTest, DotsAreClippedToTheScreenAndReadBack) {
  ApiDrawDotColour(5, 6, 0xFF112233);
  EXPECT_EQ(ApiReadPoint(5, 6), 0xFF112233u);
  g_CoreData.InkColor = 0xFFABCDEF;
  DrawDot(7, 8);
  DrawDot(-1, 5);
  DrawDot(640, 0);
  DrawDot(0, 480);
  EXPECT_EQ(BackBufferPixel(7, 8), 0xFFABCDEFu);
  EXPECT_EQ(LitPixels().size(), 2u);
  EXPECT_EQ(ApiReadPoint(-3, 0), 0u);

  // Under the program's own lock many dots share it.
  LockBackbuffer();
  ASSERT_NE(ApiGetLockedBits(), nullptr);
  EXPECT_GE(ApiGetLockedPitch(), 640 * 4);
  for (int i = 0; i < 10; ++i) ApiDrawDotColour(100 + i, 100, 0xFF00FF00);
  UnlockBackbuffer();
  EXPECT_EQ(ApiGetLockedBits(), nullptr);
  EXPECT_EQ(BackBufferPixel(109, 100), 0xFF00FF00u);
}

TEST_F(Basic2DTest, BoxesFillExactlyTheirRectangle) {
  g_CoreData.InkColor = 0xFFFF0000;
  DrawBox(10, 10, 20, 20);
  const std::set<std::pair<int, int>> lit = LitPixels();
  EXPECT_EQ(lit.size(), 100u);
  EXPECT_TRUE(lit.count({10, 10}) && lit.count({19, 19}));
  EXPECT_FALSE(lit.count({20, 19}));
}

TEST_F(Basic2DTest, CircleOfRadiusZeroIsOnePixelAndEllipseStopsShortOfItsRadii) {
  DrawCircle(100, 100, 0);
  EXPECT_EQ(LitPixels(), (std::set<std::pair<int, int>>{{100, 100}}));

  ApiClearScreen(0xFF000000);
  DrawCircle(50, 50, 10);
  const std::set<std::pair<int, int>> circle = LitPixels();
  EXPECT_TRUE(circle.count({60, 50}) && circle.count({40, 50}) && circle.count({50, 40}));
  EXPECT_FALSE(circle.count({50, 50}));

  ApiClearScreen(0xFF000000);
  ApiDrawEllipse(100, 100, 10, 5);
  const std::set<std::pair<int, int>> ellipse = LitPixels();
  EXPECT_TRUE(ellipse.count({109, 100}));
  EXPECT_TRUE(ellipse.count({100, 96}));
  EXPECT_FALSE(ellipse.count({110, 100}));
  EXPECT_FALSE(ellipse.count({100, 95}));
  for (auto [x, y] : ellipse) {
    EXPECT_LE(std::abs(x - 100), 9);
    EXPECT_LE(std::abs(y - 100), 4);
  }
}

TEST_F(Basic2DTest, LinesGradientsAndAreaCopies) {
  g_CoreData.InkColor = 0xFFFFFFFF;
  DrawLine(10, 300, 60, 300);
  EXPECT_EQ(BackBufferPixel(30, 300), 0xFFFFFFFFu);
  EXPECT_EQ(BackBufferPixel(30, 302), 0xFF000000u);

  ApiDrawGradientBox(200, 200, 300, 250, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF);
  EXPECT_LE(ColorDistance(BackBufferPixel(201, 225), 0xFFFF0000), 8);
  EXPECT_LE(ColorDistance(BackBufferPixel(298, 225), 0xFF0000FF), 8);
  EXPECT_LE(ColorDistance(BackBufferPixel(250, 225), 0xFF800080), 8);

  // The top-left block copied unscaled, then the screen scrolled up by 20 rows.
  ApiDrawDotColour(1, 2, 0xFF123456);
  CopyArea(100, 50, 10, 10, 0, 0);
  EXPECT_EQ(BackBufferPixel(101, 52), 0xFF123456u);
  CopyArea(0, 0, 640, 460, 0, 20);
  EXPECT_EQ(BackBufferPixel(101, 32), 0xFF123456u);
  EXPECT_EQ(BackBufferPixel(30, 280), 0xFFFFFFFFu);
  // A copy that would leave the screen changes nothing there.
  ApiDrawDotColour(5, 5, 0xFF00FF00);
  const uint32_t besideTheEdge = BackBufferPixel(635, 5);
  ASSERT_NE(besideTheEdge, 0xFF00FF00u);
  CopyArea(630, 0, 100, 10, 0, 0);
  EXPECT_EQ(BackBufferPixel(635, 5), besideTheEdge);
}

}  // namespace

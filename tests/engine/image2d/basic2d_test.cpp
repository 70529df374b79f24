// Basic 2D drawing on the screen: colour packing, dots and reads, boxes, lines, circles,
// ellipses, gradients and area copies, read back from the back buffer.
#include <algorithm>
#include <climits>
#include <cmath>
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

using Pixels = std::set<std::pair<int, int>>;

// The outlines as the drawing rules give them, step by step in 64 bits, keeping the points that
// fall on the 640 x 480 screen. The circle's walk can be stopped after `lastA` steps when the
// caller knows that the rest of it lies off the screen.
Pixels RuleCircle(int64_t x, int64_t y, int64_t r, int64_t lastA = INT64_MAX) {
  Pixels lit;
  auto plot = [&](int64_t px, int64_t py) {
    if (px >= 0 && py >= 0 && px < 640 && py < 480) lit.insert({int(px), int(py)});
  };
  auto eight = [&](int64_t a, int64_t b) {
    for (int64_t sa : {1, -1})
      for (int64_t sb : {1, -1}) {
        plot(x + sa * a, y + sb * b);
        plot(x + sb * b, y + sa * a);
      }
  };
  int64_t d = 1 - r, a = 0, b = r;
  eight(a, b);
  while (r > 0 && b > a && a < lastA) {
    if (d < 0) {
      d += 2 * a;
    } else {
      d += 2 * (a - b);
      b -= 1;
    }
    a += 1;
    eight(a, b);
  }
  return lit;
}

Pixels RuleEllipse(int64_t x, int64_t y, int64_t rx, int64_t ry) {
  Pixels lit;
  auto plot = [&](int64_t px, int64_t py) {
    if (px >= 0 && py >= 0 && px < 640 && py < 480) lit.insert({int(px), int(py)});
  };
  int64_t cx = 0, cy = ry;
  for (double t = 0.0; t < 2.0; t += 0.001) {
    const int64_t tx = int64_t(std::sin(t) * double(rx)), ty = int64_t(std::cos(t) * double(ry));
    while (cx != tx || cy != ty) {
      cx += cx < tx ? 1 : cx > tx ? -1 : 0;
      cy += cy < ty ? 1 : cy > ty ? -1 : 0;
      plot(x + cx, y + cy);
      plot(x - cx, y + cy);
      plot(x + cx, y - cy);
      plot(x - cx, y - cy);
    }
  }
  return lit;
}

// Outlines of any centre and radius the commands take: on the screen exactly the pixels of the
// rules, however far the rest of the outline reaches, at once and without overflow.
TEST_F(Basic2DTest, CirclesAndEllipsesOfAnySizePlotTheirRulesPixelsOnTheScreen) {
  g_CoreData.InkColor = 0xFFFFFFFF;
  struct Circle {
    int x, y, r;
  };
  const Circle circles[] = {{100, 100, 0},  {50, 50, 10},    {320, 240, 200}, {320, 240, 1},
                            {-500, 240, 700}, {320, 5000, 4900}, {700, -100, 300}, {320, 240, -7},
                            {0, 0, 3000},   {639, 479, 100000}, {-300000, -1000, 300500}};
  for (const Circle& c : circles) {
    SCOPED_TRACE(testing::Message() << "circle " << c.x << ", " << c.y << ", " << c.r);
    ApiClearScreen(0xFF000000);
    DrawCircle(c.x, c.y, c.r);
    EXPECT_EQ(LitPixels(), RuleCircle(c.x, c.y, c.r));
  }
  // A radius of two thousand million just left of the screen: only its first steps, those within
  // the screen's height of the centre's row, can land on the screen.
  ApiClearScreen(0xFF000000);
  DrawCircle(100 - 2000000000, 120, 2000000000);
  const Pixels edge = RuleCircle(100 - 2000000000, 120, 2000000000, 480);
  EXPECT_TRUE(edge.count({100, 120}));
  EXPECT_EQ(LitPixels(), edge);

  struct Ellipse {
    int x, y, rx, ry;
  };
  const Ellipse ellipses[] = {{100, 100, 10, 5},   {320, 240, 300, 200},  {-300, 200, 800, 100},
                              {320, 240, -50, 30}, {320, 240, 0, 0},      {100, 100, 100000, 3},
                              {320, -900, 50, 1000}, {-999700, 240, 1000000, 1000000}};
  for (const Ellipse& e : ellipses) {
    SCOPED_TRACE(testing::Message() << "ellipse " << e.x << ", " << e.y << ", " << e.rx << ", "
                                    << e.ry);
    ApiClearScreen(0xFF000000);
    ApiDrawEllipse(e.x, e.y, e.rx, e.ry);
    const Pixels rule = RuleEllipse(e.x, e.y, e.rx, e.ry);
    if (e.rx != 0) {
      EXPECT_FALSE(rule.empty());
    }
    EXPECT_EQ(LitPixels(), rule);
  }

  // Centres and radii at the ends of the range draw what falls on the screen and stop.
  ApiClearScreen(0xFF000000);
  DrawCircle(INT_MAX, 5, 3);
  DrawCircle(INT_MIN, 5, INT_MAX);
  DrawCircle(5, 5, INT_MAX);
  DrawCircle(320, 240, 2000000000);
  ApiDrawEllipse(INT_MAX, 5, 3, 3);
  ApiDrawEllipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  ApiDrawEllipse(320, 240, 2000000000, 2000000000);
  ApiDrawEllipse2(320, 240, INT_MIN, INT_MAX);
  EXPECT_TRUE(LitPixels().empty());
}

// DrawLine lights both ends whichever way it runs (the device draws the last pixel of a line):
// exactly the pixels from one end to the other, one per step along the longer axis.
TEST_F(Basic2DTest, LinesLightBothEndsInEveryDirection) {
  g_CoreData.InkColor = 0xFFFFFFFF;
  struct Line {
    int x1, y1, x2, y2;
  };
  const Line lines[] = {{10, 20, 10, 10}, {10, 10, 10, 20}, {20, 10, 10, 10}, {10, 10, 20, 10},
                        {10, 20, 20, 10}, {20, 20, 10, 10}, {100, 60, 40, 30}, {40, 90, 55, 30}};
  for (const Line& l : lines) {
    SCOPED_TRACE(testing::Message() << l.x1 << "," << l.y1 << " to " << l.x2 << "," << l.y2);
    ApiClearScreen(0xFF000000);
    DrawLine(l.x1, l.y1, l.x2, l.y2);
    const std::set<std::pair<int, int>> lit = LitPixels();
    EXPECT_TRUE(lit.count({l.x1, l.y1}));
    EXPECT_TRUE(lit.count({l.x2, l.y2}));
    EXPECT_EQ(lit.size(), size_t(std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1)) + 1));
    // One pixel per column (or row) of the longer axis, within the line's box.
    std::set<int> steps;
    const bool wide = std::abs(l.x2 - l.x1) >= std::abs(l.y2 - l.y1);
    for (const auto& [x, y] : lit) {
      steps.insert(wide ? x : y);
      EXPECT_TRUE(x >= std::min(l.x1, l.x2) && x <= std::max(l.x1, l.x2) && y >= std::min(l.y1, l.y2) &&
                  y <= std::max(l.y1, l.y2))
          << x << "," << y;
    }
    EXPECT_EQ(steps.size(), lit.size());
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

  // Sizes and places at the ends of the range: the source is cut to the screen as ever (a row
  // shifted left by 5 here) and a destination past the screen copies nothing.
  CopyArea(0, 0, INT_MAX, 10, 5, 0);
  EXPECT_EQ(BackBufferPixel(0, 5), 0xFF00FF00u);
  CopyArea(INT_MAX, 0, 10, 10, 0, 0);
  CopyArea(0, INT_MAX, 10, 10, 0, 0);
  CopyArea(0, 0, INT_MAX, INT_MAX, INT_MAX, INT_MAX);
  CopyArea(INT_MIN, INT_MIN, INT_MIN, INT_MIN, 0, 0);
  EXPECT_EQ(BackBufferPixel(0, 5), 0xFF00FF00u);
  EXPECT_EQ(BackBufferPixel(101, 32), 0xFF123456u);
}

}  // namespace

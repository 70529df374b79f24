// Lines against Direct3D's diamond-exit rule found by walking each line in small steps (not by
// formula): a pixel is lit when the walk is inside its diamond and later outside it, and the
// diamond holding the end is lit only as the last pixel. Lines with fractional ends, in
// viewports away from the corner, into targets of other sizes, and next to state that lines
// must ignore (wireframe fill, culling) and must leave for the next draw.
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "tests/platform/gfx/gfx_fixture.h"

namespace gfxtest {
namespace {

using PixelSet = std::set<std::pair<int, int>>;

struct Segment {
  float x0, y0, x1, y1;
};

// The pixel whose open diamond holds (x, y), if any.
bool DiamondOf(double x, double y, int* cx, int* cy) {
  for (int px : {int(std::floor(x)), int(std::floor(x)) + 1})
    for (int py : {int(std::floor(y)), int(std::floor(y)) + 1})
      if (std::abs(x - px) + std::abs(y - py) < 0.5) {
        *cx = px;
        *cy = py;
        return true;
      }
  return false;
}

PixelSet WalkedPixels(const Segment& s, bool lastPixel, int width, int height) {
  constexpr int kSteps = 40000;
  PixelSet lit;
  bool inside = false;
  int cx = 0, cy = 0;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = double(i) / kSteps;
    int px, py;
    const bool now = DiamondOf(s.x0 + t * (s.x1 - s.x0), s.y0 + t * (s.y1 - s.y0), &px, &py);
    if (inside && (!now || px != cx || py != cy)) lit.insert({cx, cy});
    inside = now;
    cx = px;
    cy = py;
  }
  if (inside && lastPixel) lit.insert({cx, cy});
  PixelSet onTarget;
  for (const auto& p : lit)
    if (p.first >= 0 && p.second >= 0 && p.first < width && p.second < height) onTarget.insert(p);
  return onTarget;
}

// Far from every diamond's edge where the walk could miss a brush with a corner: the ends, and
// the line where it crosses each pixel centre's column (or row, for steep lines).
bool ClearOfTies(const Segment& s) {
  auto margin = [](double x, double y) {
    double best = 1;
    for (int px : {int(std::floor(x)), int(std::floor(x)) + 1})
      for (int py : {int(std::floor(y)), int(std::floor(y)) + 1})
        best = std::min(best, std::abs(std::abs(x - px) + std::abs(y - py) - 0.5));
    return best;
  };
  if (margin(s.x0, s.y0) < 0.03 || margin(s.x1, s.y1) < 0.03) return false;
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const bool wide = std::abs(dx) >= std::abs(dy);
  const double a0 = wide ? s.x0 : s.y0, a1 = wide ? s.x1 : s.y1, b0 = wide ? s.y0 : s.x0, b1 = wide ? s.y1 : s.x1;
  if (std::abs(std::abs(dx) - std::abs(dy)) < 0.05 * std::max(std::abs(dx), std::abs(dy))) return false;
  for (int u = int(std::ceil(std::min(a0, a1))); u <= int(std::floor(std::max(a0, a1))); ++u) {
    const double v = b0 + (u - a0) / (a1 - a0) * (b1 - b0);
    if (std::abs(std::abs(v - std::round(v)) - 0.5) < 0.03) return false;
  }
  return true;
}

// The same lines every run: a fixed linear congruential sequence.
std::vector<Segment> FractionalSegments(int count, float lo, float hi) {
  std::vector<Segment> out;
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return lo + (hi - lo) * float((state >> 8) & 0xFFFF) / 65535.0f;
  };
  while (int(out.size()) < count) {
    const Segment s{next(), next(), next(), next()};
    if (ClearOfTies(s)) out.push_back(s);
  }
  return out;
}

class LineRuleTest : public GfxTest {
 protected:
  PixelSet Lit(Surface* surface, uint32_t width, uint32_t height, uint32_t background) {
    PixelSet lit;
    LockedRect locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    if (!locked.bits) return lit;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t p;
        std::memcpy(&p, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        if ((p & 0xFFFFFF) != (background & 0xFFFFFF)) lit.insert({int(x), int(y)});
      }
    surface->UnlockRect();
    return lit;
  }
  void DrawSegment(const Segment& s, uint32_t color, PrimitiveType type = kPtLineList) {
    const TlVertex v[2] = {{s.x0, s.y0, 0.5f, 1, color, 0, 0}, {s.x1, s.y1, 0.5f, 1, color, 0, 0}};
    device_->SetFVF(kTlFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(type, 1, v, sizeof(TlVertex)), kOk);
  }
};

// Fractional ends anywhere in the target, and lines that start or end off it.
TEST_F(LineRuleTest, FractionalLinesLightTheWalkedDiamondsOnAndOffTheTarget) {
  struct Case {
    const char* what;
    float lo, hi;
  };
  for (const Case& c : {Case{"inside", 1.0f, 62.0f}, Case{"partly off the target", -20.0f, 84.0f}}) {
    for (const Segment& s : FractionalSegments(60, c.lo, c.hi)) {
      for (uint32_t lastPixel : {1u, 0u}) {
        SCOPED_TRACE(testing::Message() << c.what << " (" << s.x0 << ", " << s.y0 << ") to (" << s.x1 << ", " << s.y1
                                        << "), last pixel " << lastPixel);
        device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
        device_->SetRenderState(kRsLastPixel, lastPixel);
        DrawSegment(s, 0xFFFFFFFF);
        EXPECT_EQ(Lit(backBuffer_, kSize, kSize, 0xFF000000), WalkedPixels(s, lastPixel != 0, kSize, kSize));
      }
    }
  }
}

// Pretransformed positions are target pixels whatever the viewport; the viewport only clips.
// Targets of other sizes than the back buffer, drawn into between draws on the back buffer.
TEST_F(LineRuleTest, ViewportsAwayFromTheCornerAndTargetsOfOtherSizesKeepTheRule) {
  const std::vector<Segment> lines = FractionalSegments(20, 8.0f, 36.0f);
  Surface* small = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(44, 37, kFmtA8R8G8B8, kMultiSampleNone, 0, 1, &small), kOk);
  for (const Segment& s : lines) {
    SCOPED_TRACE(testing::Message() << "(" << s.x0 << ", " << s.y0 << ") to (" << s.x1 << ", " << s.y1 << ")");
    device_->SetRenderTarget(0, backBuffer_);
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    const Viewport offset{5, 7, 50, 45, 0.0f, 1.0f};
    device_->SetViewport(&offset);
    DrawSegment(s, 0xFFFFFFFF);
    PixelSet want;
    for (const auto& p : WalkedPixels(s, true, kSize, kSize))
      if (p.first >= 5 && p.second >= 7 && p.first < 55 && p.second < 52) want.insert(p);
    EXPECT_EQ(Lit(backBuffer_, kSize, kSize, 0xFF000000), want) << "viewport at (5, 7)";

    device_->SetRenderTarget(0, small);
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    DrawSegment(s, 0xFFFFFFFF);
    EXPECT_EQ(Lit(small, 44, 37, 0xFF000000), WalkedPixels(s, true, 44, 37)) << "a 44 x 37 target";
  }
  device_->SetRenderTarget(0, backBuffer_);
  small->Release();
}

// Lines ignore fill mode and culling, and the triangles drawn next keep both.
TEST_F(LineRuleTest, WireframeAndCullingStayForTrianglesDrawnAfterALine) {
  const Segment s{10, 40, 50, 34.3f};
  ASSERT_TRUE(ClearOfTies(s));
  const TlVertex triangle[3] = {{8, 4, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {56, 4, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {8, 28, 0.5f, 1, 0xFFFFFFFF, 0, 0}};  // clockwise on the screen
  device_->SetRenderState(kRsFillMode, kFillWireframe);
  device_->SetRenderState(kRsCullMode, kCullNone);
  device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  DrawSegment(s, 0xFFFFFFFF);
  device_->SetFVF(kTlFvf);
  ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleList, 1, triangle, sizeof(TlVertex)), kOk);
  const PixelSet lit = Lit(backBuffer_, kSize, kSize, 0xFF000000);
  EXPECT_FALSE(lit.count({20, 10})) << "the triangle's inside is filled in wireframe mode after a line";
  EXPECT_TRUE(lit.count({30, 4})) << "the triangle's top edge is not drawn";
  const PixelSet line = WalkedPixels(s, true, kSize, kSize);
  for (const auto& p : line) EXPECT_TRUE(lit.count(p)) << "line pixel " << p.first << ", " << p.second;

  // Clockwise triangles culled: the line still draws, and the triangle after it stays culled.
  device_->SetRenderState(kRsFillMode, kFillSolid);
  device_->SetRenderState(kRsCullMode, kCullCw);
  device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  DrawSegment(s, 0xFFFFFFFF);
  ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleList, 1, triangle, sizeof(TlVertex)), kOk);
  EXPECT_EQ(Lit(backBuffer_, kSize, kSize, 0xFF000000), line);
  device_->SetRenderState(kRsCullMode, kCullCcw);
}

// Lines and triangles in turn with no state changed between them: each draw still takes the
// program for its own primitive (the fixed-function key is kept across draws that change nothing).
TEST_F(LineRuleTest, LinesAndTrianglesInTurnUnderTheSameStatesEachDrawAsThemselves) {
  const Segment up{30, 50, 22, 20};  // upwards, where GL's own lines lose the first pixel
  ASSERT_TRUE(ClearOfTies(up));
  const TlVertex triangle[3] = {{40, 4, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {60, 4, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {40, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  device_->SetRenderState(kRsCullMode, kCullNone);
  device_->SetFVF(kTlFvf);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "triangle first" : "line first");
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    if (round == 0) {
      ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleList, 1, triangle, sizeof(TlVertex)), kOk);
    }
    DrawSegment(up, 0xFFFFFFFF);
    if (round == 1) {
      ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleList, 1, triangle, sizeof(TlVertex)), kOk);
    }
    const PixelSet lit = Lit(backBuffer_, kSize, kSize, 0xFF000000);
    for (const auto& p : WalkedPixels(up, true, kSize, kSize))
      EXPECT_TRUE(lit.count(p)) << "line pixel " << p.first << ", " << p.second;
    EXPECT_TRUE(lit.count({45, 8})) << "the triangle's inside is not filled";
  }
  device_->SetRenderState(kRsCullMode, kCullCcw);
}

}  // namespace
}  // namespace gfxtest

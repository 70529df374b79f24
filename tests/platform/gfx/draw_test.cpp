// Draws read back pixel by pixel: Direct3D's pixel centres, projection, winding and culling,
// depth and stencil tests, blending, masks, every primitive type, buffers with base vertices.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "gfx_fixture.h"
#include "platform/win/window.h"
// After the test framework: the X headers define names such as None that it uses.
#include <SDL2/SDL_syswm.h>

namespace gfxtest {
namespace {

constexpr uint32_t kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// Direct3D's left-handed perspective: x' = x cot(fov/2)/aspect, z' = z f/(f-n) - n f/(f-n), w' = z.
Matrix PerspectiveFovLH(float fov, float aspect, float zn, float zf) {
  Matrix m{};
  const float yScale = 1.0f / std::tan(fov / 2);
  m._11 = yScale / aspect;
  m._22 = yScale;
  m._33 = zf / (zf - zn);
  m._34 = 1.0f;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

class DrawTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    UseVertexColours();
    device_->SetRenderState(kRsCullMode, kCullNone);
    device_->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, kBlack, 1.0f, 0);
  }

  void DrawTriangle(const TlVertex (&v)[3]) {
    device_->SetFVF(kTlFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleList, 1, v, sizeof(TlVertex)), kOk);
  }

  // Vertices 0-3: a red quad over pixels 0-3 x 0-3; 4-7: a green one over pixels 8-11 x 0-3.
  // Made stream 0 with its FVF; the caller releases it.
  VertexBuffer* TwoQuadsOnStreamZero() {
    TlVertex vertices[8];
    for (int q = 0; q < 2; ++q) {
      const float x = q * 8.0f - 0.5f;
      const uint32_t c = q ? kGreen : kRed;
      vertices[q * 4 + 0] = {x, -0.5f, 0.5f, 1, c, 0, 0};
      vertices[q * 4 + 1] = {x + 4, -0.5f, 0.5f, 1, c, 0, 0};
      vertices[q * 4 + 2] = {x, 3.5f, 0.5f, 1, c, 0, 0};
      vertices[q * 4 + 3] = {x + 4, 3.5f, 0.5f, 1, c, 0, 0};
    }
    VertexBuffer* vb = nullptr;
    if (device_->CreateVertexBuffer(sizeof(vertices), 0, kTlFvf, kPoolDefault, &vb) != kOk) return nullptr;
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices, sizeof(vertices));
    vb->Unlock();
    device_->SetFVF(kTlFvf);
    device_->SetStreamSource(0, vb, 0, sizeof(TlVertex));
    return vb;
  }
};

TEST_F(DrawTest, PretransformedQuadOnPixelEdgesFillsExactlyItsPixels) {
  DrawRect(0, 0, 10, 10, kGreen);  // corners at (-0.5, -0.5) and (9.5, 9.5)
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(BackPixel(i, 0), kGreen) << i;
    EXPECT_EQ(BackPixel(0, i), kGreen) << i;
    EXPECT_EQ(BackPixel(9, i), kGreen) << i;
    EXPECT_EQ(BackPixel(i, 10), kBlack) << i;
    EXPECT_EQ(BackPixel(10, i), kBlack) << i;
  }
}

TEST_F(DrawTest, TexturedQuadMapsEveryTexelToItsPixel) {
  Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &texture), kOk);
  LockedRect locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] =
          MakeArgb(255, 40 + x * 50, 40 + y * 50, 7);
  texture->UnlockRect(0);
  device_->SetTexture(0, texture);
  device_->SetTextureStageState(0, kTssColorOp, kTopModulate);
  device_->SetTextureStageState(0, kTssColorArg1, kTaTexture);
  device_->SetTextureStageState(0, kTssColorArg2, kTaDiffuse);
  device_->SetSamplerState(0, kSampMagFilter, kTexfPoint);
  device_->SetSamplerState(0, kSampMinFilter, kTexfPoint);
  DrawRect(0, 0, 4, 4, 0xFFFFFFFF);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(BackPixel(int(x), int(y)), MakeArgb(255, 40 + x * 50, 40 + y * 50, 7)) << x << "," << y;
  // Linear filtering of a one-to-one quad reads each texel's centre, so nothing blurs either.
  device_->SetSamplerState(0, kSampMagFilter, kTexfLinear);
  device_->SetSamplerState(0, kSampMinFilter, kTexfLinear);
  device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
  DrawRect(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(BackPixel(0, 0), MakeArgb(255, 40, 40, 7));
  EXPECT_EQ(BackPixel(3, 2), MakeArgb(255, 190, 140, 7));
  device_->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(DrawTest, PerspectiveTriangleLandsWhereTheDirect3DFormulaPutsIt) {
  const Matrix projection = PerspectiveFovLH(3.14159265f / 2, 1.0f, 1.0f, 100.0f);
  ASSERT_EQ(device_->SetTransform(kTsProjection, &projection), kOk);
  // At z = 2 the square (0..1, 0..1) spans x' and y' of 0..0.5: screen x 32..48, y 16..32.
  const ColorVertex quad[4] = {{0, 1, 2, kGreen}, {1, 1, 2, kGreen}, {0, 0, 2, kGreen}, {1, 0, 2, kGreen}};
  device_->SetFVF(kColorFvf);
  ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleStrip, 2, quad, sizeof(ColorVertex)), kOk);
  EXPECT_EQ(BackPixel(32, 16), kGreen);
  EXPECT_EQ(BackPixel(47, 31), kGreen);
  for (auto [x, y] : {std::pair{31, 20}, {48, 20}, {40, 15}, {40, 32}}) EXPECT_EQ(BackPixel(x, y), kBlack) << x << "," << y;
}

TEST_F(DrawTest, ViewportOffsetsAndScalesTransformedDrawing) {
  const Viewport viewport{16, 8, 32, 16, 0.0f, 1.0f};
  ASSERT_EQ(device_->SetViewport(&viewport), kOk);
  const ColorVertex quad[4] = {{-1, 1, 0.5f, kBlue}, {1, 1, 0.5f, kBlue}, {-1, -1, 0.5f, kBlue}, {1, -1, 0.5f, kBlue}};
  device_->SetFVF(kColorFvf);
  ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleStrip, 2, quad, sizeof(ColorVertex)), kOk);
  EXPECT_EQ(BackPixel(16, 8), kBlue);
  EXPECT_EQ(BackPixel(47, 23), kBlue);
  for (auto [x, y] : {std::pair{15, 8}, {48, 8}, {16, 7}, {16, 24}}) EXPECT_EQ(BackPixel(x, y), kBlack) << x << "," << y;
}

TEST_F(DrawTest, DepthTestLessEqualKeepsTheNearerOfTwoTriangles) {
  DrawRect(0, 0, 16, 16, kRed, 0.8f);
  DrawRect(0, 0, 8, 8, kGreen, 0.3f);  // nearer: drawn over
  DrawRect(4, 4, 16, 16, kBlue, 0.5f); // behind the green, in front of the red
  EXPECT_EQ(BackPixel(2, 2), kGreen);
  EXPECT_EQ(BackPixel(6, 6), kGreen);
  EXPECT_EQ(BackPixel(12, 12), kBlue);
  DrawRect(0, 0, 2, 2, kRed, 0.3f);    // equal depth passes LESSEQUAL
  EXPECT_EQ(BackPixel(1, 1), kRed);
  device_->SetRenderState(kRsZFunc, kCmpLess);
  DrawRect(0, 0, 2, 2, kBlue, 0.3f);   // equal depth fails LESS
  EXPECT_EQ(BackPixel(1, 1), kRed);
  device_->SetRenderState(kRsZWriteEnable, 0);
  device_->SetRenderState(kRsZFunc, kCmpAlways);
  DrawRect(0, 0, 2, 2, kBlue, 0.9f);   // drawn, but leaves the depth as it was
  device_->SetRenderState(kRsZFunc, kCmpLess);
  DrawRect(0, 0, 2, 2, kGreen, 0.5f);
  EXPECT_EQ(BackPixel(1, 1), kBlue);
  // Depth bias is in depth units: -0.01 brings an equal-depth quad in front under LESS.
  device_->SetRenderState(kRsZWriteEnable, 1);
  DrawRect(30, 30, 34, 34, kRed, 0.6f);
  DrawRect(30, 30, 34, 34, kGreen, 0.6f);
  EXPECT_EQ(BackPixel(31, 31), kRed);
  const float bias = -0.01f;
  uint32_t bits;
  std::memcpy(&bits, &bias, 4);
  device_->SetRenderState(kRsDepthBias, bits);
  DrawRect(30, 30, 34, 34, kGreen, 0.6f);
  EXPECT_EQ(BackPixel(31, 31), kGreen);
  device_->SetRenderState(kRsDepthBias, 0);
}

TEST_F(DrawTest, WireframeDrawsOnlyTheEdges) {
  // Edges through pixel centres: the top one runs along row 10.
  const TlVertex triangle[3] = {{10, 10, 0.5f, 1, kGreen, 0, 0}, {30, 10, 0.5f, 1, kGreen, 0, 0}, {10, 30, 0.5f, 1, kGreen, 0, 0}};
  device_->SetRenderState(kRsFillMode, kFillWireframe);
  DrawTriangle(triangle);
  EXPECT_EQ(BackPixel(15, 15), kBlack);
  EXPECT_EQ(BackPixel(20, 10), kGreen);
  device_->SetRenderState(kRsFillMode, kFillSolid);
  DrawTriangle(triangle);
  EXPECT_EQ(BackPixel(15, 15), kGreen);
}

TEST_F(DrawTest, PointFillDrawsOnlyTheVerticesOnePixelEach) {
  // The vertices on pixel centres; a point fill keeps one-pixel points, as only point lists
  // carry their own size.
  const TlVertex triangle[3] = {{10, 10, 0.5f, 1, kGreen, 0, 0}, {30, 10, 0.5f, 1, kGreen, 0, 0}, {10, 30, 0.5f, 1, kGreen, 0, 0}};
  device_->SetRenderState(kRsFillMode, kFillPoint);
  DrawTriangle(triangle);
  device_->SetRenderState(kRsFillMode, kFillSolid);
  for (const auto& [x, y] : {std::pair{10, 10}, {30, 10}, {10, 30}}) EXPECT_EQ(BackPixel(x, y), kGreen) << x << "," << y;
  for (const auto& [x, y] : {std::pair{11, 10}, {9, 10}, {10, 11}, {20, 10}, {15, 15}})
    EXPECT_EQ(BackPixel(x, y), kBlack) << x << "," << y;
}

TEST_F(DrawTest, CullingFollowsDirect3DWindingInBothPipelines) {
  // Clockwise on screen (y down): (0,0) -> (20,0) -> (0,20).
  const TlVertex clockwise[3] = {{-0.5f, -0.5f, 0.5f, 1, kGreen, 0, 0}, {19.5f, -0.5f, 0.5f, 1, kGreen, 0, 0},
                                 {-0.5f, 19.5f, 0.5f, 1, kGreen, 0, 0}};
  const TlVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case { uint32_t cull; bool clockwiseDrawn, counterDrawn; };
  for (const Case c : {Case{kCullCcw, true, false}, Case{kCullCw, false, true}, Case{kCullNone, true, true}}) {
    device_->SetRenderState(kRsCullMode, c.cull);
    device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
    DrawTriangle(clockwise);
    EXPECT_EQ(BackPixel(2, 2) == kGreen, c.clockwiseDrawn) << "cull " << c.cull;
    device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
    DrawTriangle(counter);
    EXPECT_EQ(BackPixel(2, 2) == kGreen, c.counterDrawn) << "cull " << c.cull;
  }
  // The same through the projection: y points up in view space, so clockwise there is clockwise on screen.
  const Matrix projection = PerspectiveFovLH(3.14159265f / 2, 1.0f, 1.0f, 100.0f);
  device_->SetTransform(kTsProjection, &projection);
  device_->SetRenderState(kRsCullMode, kCullCcw);
  const ColorVertex viewClockwise[3] = {{-1, 1, 2, kGreen}, {1, 1, 2, kGreen}, {-1, -1, 2, kGreen}};
  const ColorVertex viewCounter[3] = {viewClockwise[0], viewClockwise[2], viewClockwise[1]};
  device_->SetFVF(kColorFvf);
  device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
  device_->DrawPrimitiveUP(kPtTriangleList, 1, viewClockwise, sizeof(ColorVertex));
  EXPECT_EQ(BackPixel(20, 20), kGreen);
  device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
  device_->DrawPrimitiveUP(kPtTriangleList, 1, viewCounter, sizeof(ColorVertex));
  EXPECT_EQ(BackPixel(20, 20), kBlack);
}

TEST_F(DrawTest, EveryPrimitiveTypeDrawsFromBuffersAndMemory) {
  auto v = [](float x, float y, uint32_t c) { return TlVertex{x, y, 0.5f, 1, c, 0, 0}; };
  // A fan and a strip covering 4x4 squares, a line along a row, a point.
  const TlVertex fan[4] = {v(-0.5f, -0.5f, kRed), v(3.5f, -0.5f, kRed), v(3.5f, 3.5f, kRed), v(-0.5f, 3.5f, kRed)};
  const TlVertex strip[4] = {v(9.5f, -0.5f, kGreen), v(13.5f, -0.5f, kGreen), v(9.5f, 3.5f, kGreen), v(13.5f, 3.5f, kGreen)};
  const TlVertex line[2] = {v(20, 10, kBlue), v(30, 10, kBlue)};
  const TlVertex point[1] = {v(40, 10, 0xFFFFFFFF)};
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof(TlVertex) * 11, kUsageWriteOnly, kTlFvf, kPoolDefault, &vb), kOk);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
  std::memcpy(data, fan, sizeof(fan));
  std::memcpy(static_cast<TlVertex*>(data) + 4, strip, sizeof(strip));
  std::memcpy(static_cast<TlVertex*>(data) + 8, line, sizeof(line));
  std::memcpy(static_cast<TlVertex*>(data) + 10, point, sizeof(point));
  ASSERT_EQ(vb->Unlock(), kOk);
  device_->SetFVF(kTlFvf);
  ASSERT_EQ(device_->SetStreamSource(0, vb, 0, sizeof(TlVertex)), kOk);
  EXPECT_EQ(device_->DrawPrimitive(kPtTriangleFan, 0, 2), kOk);
  EXPECT_EQ(device_->DrawPrimitive(kPtTriangleStrip, 4, 2), kOk);
  EXPECT_EQ(device_->DrawPrimitive(kPtLineList, 8, 1), kOk);
  EXPECT_EQ(device_->DrawPrimitive(kPtPointList, 10, 1), kOk);
  EXPECT_EQ(device_->DrawPrimitive(kPtTriangleList, 9, 1), kInvalidCall);  // past the buffer's end
  EXPECT_EQ(BackPixel(0, 0), kRed);
  EXPECT_EQ(BackPixel(3, 3), kRed);
  EXPECT_EQ(BackPixel(4, 3), kBlack);
  EXPECT_EQ(BackPixel(10, 0), kGreen);
  EXPECT_EQ(BackPixel(13, 3), kGreen);
  EXPECT_EQ(BackPixel(25, 10), kBlue);
  EXPECT_EQ(BackPixel(25, 12), kBlack);
  EXPECT_EQ(BackPixel(40, 10), 0xFFFFFFFFu);
  EXPECT_EQ(BackPixel(41, 10), kBlack);
  EXPECT_EQ(device_->GetStatistics().drawCalls, 4u);

  // The UP forms draw the same and leave stream 0 unset, as Direct3D does.
  device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
  EXPECT_EQ(device_->DrawPrimitiveUP(kPtTriangleFan, 2, fan, sizeof(TlVertex)), kOk);
  EXPECT_EQ(BackPixel(2, 2), kRed);
  VertexBuffer* bound = nullptr;
  uint32_t offset = 1, stride = 1;
  ASSERT_EQ(device_->GetStreamSource(0, &bound, &offset, &stride), kOk);
  EXPECT_EQ(bound, nullptr);
  EXPECT_EQ(device_->DrawPrimitive(kPtTriangleFan, 0, 2), kInvalidCall);
  // Indices count from the array's start; only vertices 4..7 are read.
  TlVertex both[8];
  std::memcpy(both, fan, sizeof(fan));
  std::memcpy(both + 4, strip, sizeof(strip));
  const uint16_t indices[6] = {4, 5, 6, 6, 5, 7};
  EXPECT_EQ(device_->DrawIndexedPrimitiveUP(kPtTriangleList, 4, 4, 2, indices, kFmtIndex16, both, sizeof(TlVertex)),
            kOk);
  EXPECT_EQ(BackPixel(12, 2), kGreen);
  vb->Release();
}

// A write-only buffer keeps no copy of its own; every lock must still leave the bytes it was not
// given, and the bytes of its range it did not write, as they were.
// LASTPIXEL (TRUE by default) draws a line's end pixel: a line from pixel 10 to pixel 20 covers
// 11 pixels, or 10 with LASTPIXEL FALSE; each line of a list ends so, a strip at its end.
TEST_F(DrawTest, LinesDrawTheirLastPixelUnlessLastPixelIsOff) {
  auto v = [](float x, float y) { return TlVertex{x, y, 0.5f, 1, 0xFF404040, 0, 0}; };
  const TlVertex list[4] = {v(10, 2), v(20, 2), v(30, 2), v(30, 12)};  // across, then down
  const TlVertex diagonal[2] = {v(10, 20), v(15, 25)};
  const TlVertex strip[3] = {v(40, 20), v(50, 20), v(50, 30)};
  const uint16_t indices[4] = {0, 1, 2, 3};
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof(list), 0, kTlFvf, kPoolDefault, &vb), kOk);
  ASSERT_EQ(device_->CreateIndexBuffer(sizeof(indices), 0, kFmtIndex16, kPoolDefault, &ib), kOk);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
  std::memcpy(data, list, sizeof(list));
  vb->Unlock();
  ASSERT_EQ(ib->Lock(0, 0, &data, 0), kOk);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  // Added twice, a pixel would read 0x80: each end pixel is drawn once.
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  device_->SetRenderState(kRsSrcBlend, kBlendOne);
  device_->SetRenderState(kRsDestBlend, kBlendOne);
  device_->SetFVF(kTlFvf);
  constexpr uint32_t kInk = 0xFF404040;
  enum Source { kMemory, kIndexedMemory, kBuffer, kIndexedBuffer };
  for (Source source : {kMemory, kIndexedMemory, kBuffer, kIndexedBuffer}) {
    for (uint32_t lastPixel : {1u, 0u}) {
      SCOPED_TRACE(testing::Message() << "source " << source << " last pixel " << lastPixel);
      device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
      device_->SetRenderState(kRsLastPixel, lastPixel);
      switch (source) {
        case kMemory: EXPECT_EQ(device_->DrawPrimitiveUP(kPtLineList, 2, list, sizeof(TlVertex)), kOk); break;
        case kIndexedMemory:
          EXPECT_EQ(device_->DrawIndexedPrimitiveUP(kPtLineList, 0, 4, 2, indices, kFmtIndex16, list, sizeof(TlVertex)),
                    kOk);
          break;
        case kBuffer:
          device_->SetStreamSource(0, vb, 0, sizeof(TlVertex));
          EXPECT_EQ(device_->DrawPrimitive(kPtLineList, 0, 2), kOk);
          break;
        case kIndexedBuffer:
          device_->SetStreamSource(0, vb, 0, sizeof(TlVertex));
          device_->SetIndices(ib);
          EXPECT_EQ(device_->DrawIndexedPrimitive(kPtLineList, 0, 0, 4, 0, 2), kOk);
          break;
      }
      EXPECT_EQ(device_->DrawPrimitiveUP(kPtLineList, 1, diagonal, sizeof(TlVertex)), kOk);
      EXPECT_EQ(device_->DrawPrimitiveUP(kPtLineStrip, 2, strip, sizeof(TlVertex)), kOk);
      const uint32_t end = lastPixel ? kInk : kBlack;
      EXPECT_EQ(BackPixel(10, 2), kInk);
      EXPECT_EQ(BackPixel(19, 2), kInk);
      EXPECT_EQ(BackPixel(20, 2), end);
      EXPECT_EQ(BackPixel(21, 2), kBlack);
      EXPECT_EQ(BackPixel(30, 2), kInk);
      EXPECT_EQ(BackPixel(30, 11), kInk);
      EXPECT_EQ(BackPixel(30, 12), end);
      EXPECT_EQ(BackPixel(30, 13), kBlack);
      EXPECT_EQ(BackPixel(10, 20), kInk);
      EXPECT_EQ(BackPixel(14, 24), kInk);
      EXPECT_EQ(BackPixel(15, 25), end);
      EXPECT_EQ(BackPixel(49, 20), kInk);
      EXPECT_EQ(BackPixel(50, 29), kInk);
      EXPECT_EQ(BackPixel(50, 30), end);
      EXPECT_EQ(BackPixel(50, 31), kBlack);
    }
  }
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  ib->Release();
  vb->Release();
}

// Direct3D's diamond-exit rule, computed here on its own terms: a pixel's diamond is the open
// square |x - cx| + |y - cy| < 1/2 turned by 45 degrees plus its top and left corners (a line
// through a corner shared by two pixels lights the lower or the right one). A line lights each
// pixel whose diamond it meets and then leaves, so the diamond holding the end point is lit
// only as the last pixel, when LASTPIXEL is on.
struct LineEnds {
  float x0, y0, x1, y1;
};

bool InDiamond(double x, double y, int cx, int cy) {
  const double ax = x - cx, ay = y - cy;
  return std::abs(ax) + std::abs(ay) < 0.5 || (ax == 0 && ay == -0.5) || (ax == -0.5 && ay == 0);
}

std::set<std::pair<int, int>> DiamondExitPixels(const LineEnds& l, bool lastPixel) {
  std::set<std::pair<int, int>> lit;
  const double dx = double(l.x1) - l.x0, dy = double(l.y1) - l.y0;
  for (int cy = 0; cy < 64; ++cy) {
    for (int cx = 0; cx < 64; ++cx) {
      const bool holdsEnd = InDiamond(l.x1, l.y1, cx, cy);
      // The distance to the centre along the line is convex: its least value is at an end or
      // where the line crosses the centre's row or column (which also finds the corners).
      std::vector<double> ts = {0.0, 1.0};
      if (dx != 0) ts.push_back((cx - l.x0) / dx);
      if (dy != 0) ts.push_back((cy - l.y0) / dy);
      bool meets = false;
      for (double t : ts)
        if (t >= 0 && t <= 1) meets = meets || InDiamond(l.x0 + t * dx, l.y0 + t * dy, cx, cy);
      if ((meets && !holdsEnd) || (lastPixel && holdsEnd)) lit.insert({cx, cy});
    }
  }
  return lit;
}

// Lines from the middle of the target in every octant and both directions (each offset and its
// negation), with the ties of slopes 1/2 and 2, single steps and a line of no length; then lines
// with ends between pixel centres.
std::vector<LineEnds> LinesInEveryDirection() {
  std::vector<LineEnds> lines;
  const int offsets[][2] = {{20, 0}, {0, 20}, {15, 15}, {20, 7}, {7, 20}, {20, 10}, {10, 20}, {17, 3}, {1, 0}, {0, 1}, {1, 1}, {0, 0}};
  for (const auto& o : offsets)
    for (int sx : {1, -1})
      for (int sy : {1, -1}) lines.push_back({32, 32, float(32 + sx * o[0]), float(32 + sy * o[1])});
  // Ends inside their diamond and outside any, clear of the diamonds' edges.
  for (const LineEnds& l : std::vector<LineEnds>{{10.3f, 20.1f, 30.7f, 12.6f}, {30.7f, 12.6f, 10.3f, 20.1f},
                                                 {12.4f, 40.3f, 15.2f, 10.2f}, {20.25f, 5.65f, 20.25f, 30.4f},
                                                 {40.6f, 50.2f, 8.2f, 49.8f}, {5.1f, 5.2f, 30.2f, 30.1f}})
    lines.push_back(l);
  return lines;
}

const char* kPixelPositionVertex = R"(#version 330 core
layout(location = 0) in vec4 a_position;
uniform vec4 vs_c[1];
out vec4 v_diffuse;
void main() {
  v_diffuse = vs_c[0];
  gl_Position = vec4(a_position.x / 32.0 - 1.0, 1.0 - a_position.y / 32.0, 0.5, 1.0);
}
)";

const char* kDiffusePixel = R"(#version 330 core
in vec4 v_diffuse;
out vec4 colour;
void main() { colour = v_diffuse; }
)";

TEST_F(DrawTest, LinesLightThePixelsOfTheDiamondExitRuleInEveryDirectionAndEveryPath) {
  constexpr uint32_t kInk = 0xFF404040;
  // Added, a pixel drawn twice would read 0x80.
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  device_->SetRenderState(kRsSrcBlend, kBlendOne);
  device_->SetRenderState(kRsDestBlend, kBlendOne);
  // Transformed vertices in pixels: the projection takes pixel centres to Direct3D's clip space.
  Matrix pixels{};
  pixels._11 = 1.0f / 32, pixels._22 = -1.0f / 32, pixels._33 = 1, pixels._41 = -1, pixels._42 = 1, pixels._43 = 0.5f,
  pixels._44 = 1;
  device_->SetTransform(kTsProjection, &pixels);
  VertexShader* vs = nullptr;
  PixelShader* ps = nullptr;
  ASSERT_EQ(device_->CreateVertexShaderFromGlsl(kPixelPositionVertex, &vs), kOk) << device_->LastShaderLog();
  ASSERT_EQ(device_->CreatePixelShaderFromGlsl(kDiffusePixel, &ps), kOk) << device_->LastShaderLog();
  const float inkConstant[4] = {0.25f, 0.25f, 0.25f, 1};
  device_->SetVertexShaderConstantF(0, inkConstant, 1);
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(2 * sizeof(TlVertex), 0, kTlFvf, kPoolDefault, &vb), kOk);
  ASSERT_EQ(device_->CreateIndexBuffer(4, 0, kFmtIndex16, kPoolDefault, &ib), kOk);
  const uint16_t indices[2] = {1, 0};  // the vertices stored end first
  void* data = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, &data, 0), kOk);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  enum Path { kPretransformed, kPretransformedIndexedBuffer, kTransformed, kTransformedIndexed, kShaders, kShadersBuffer };
  for (const LineEnds& l : LinesInEveryDirection()) {
    const float x0 = l.x0, y0 = l.y0, x1 = l.x1, y1 = l.y1;
    const TlVertex pre[2] = {{x0, y0, 0.5f, 1, kInk, 0, 0}, {x1, y1, 0.5f, 1, kInk, 0, 0}};
    const TlVertex preReversed[2] = {pre[1], pre[0]};
    const ColorVertex transformed[2] = {{x0, y0, 0, kInk}, {x1, y1, 0, kInk}};
    const ColorVertex transformedReversed[2] = {transformed[1], transformed[0]};
    for (uint32_t lastPixel : {1u, 0u}) {
      const std::set<std::pair<int, int>> rule = DiamondExitPixels(l, lastPixel != 0);
      for (Path path : {kPretransformed, kPretransformedIndexedBuffer, kTransformed, kTransformedIndexed, kShaders,
                        kShadersBuffer}) {
        SCOPED_TRACE(testing::Message() << "(" << l.x0 << ", " << l.y0 << ") to (" << l.x1 << ", " << l.y1
                                        << "), last pixel " << lastPixel << ", path " << path);
        device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
        device_->SetRenderState(kRsLastPixel, lastPixel);
        const bool shaders = path == kShaders || path == kShadersBuffer;
        device_->SetVertexShader(shaders ? vs : nullptr);
        device_->SetPixelShader(shaders ? ps : nullptr);
        switch (path) {
          case kPretransformed:
            device_->SetFVF(kTlFvf);
            ASSERT_EQ(device_->DrawPrimitiveUP(kPtLineList, 1, pre, sizeof(TlVertex)), kOk);
            break;
          case kPretransformedIndexedBuffer:
          case kShadersBuffer:
            ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
            std::memcpy(data, preReversed, sizeof(preReversed));
            vb->Unlock();
            device_->SetFVF(kTlFvf);
            device_->SetStreamSource(0, vb, 0, sizeof(TlVertex));
            device_->SetIndices(ib);
            ASSERT_EQ(device_->DrawIndexedPrimitive(kPtLineList, 0, 0, 2, 0, 1), kOk);
            break;
          case kTransformed:
          case kShaders:
            device_->SetFVF(kColorFvf);
            ASSERT_EQ(device_->DrawPrimitiveUP(kPtLineList, 1, transformed, sizeof(ColorVertex)), kOk);
            break;
          case kTransformedIndexed:
            device_->SetFVF(kColorFvf);
            ASSERT_EQ(device_->DrawIndexedPrimitiveUP(kPtLineList, 0, 2, 1, indices, kFmtIndex16, transformedReversed,
                                                      sizeof(ColorVertex)),
                      kOk);
            break;
        }
        std::set<std::pair<int, int>> lit;
        const std::vector<uint32_t> target = Pixels(backBuffer_);
        for (int y = 0; y < 64; ++y)
          for (int x = 0; x < 64; ++x) {
            const uint32_t p = target[y * 64 + x];
            if (p == kBlack) continue;
            lit.insert({x, y});
            EXPECT_EQ(p, kInk) << "pixel " << x << ", " << y;
          }
        EXPECT_EQ(lit, rule);
      }
    }
  }
  device_->SetVertexShader(nullptr);
  device_->SetPixelShader(nullptr);
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  ib->Release();
  vb->Release();
  ps->Release();
  vs->Release();
}

// A box drawn as a closed strip: every corner is lit, the one the strip starts from (where its
// upward edge ends) twice with LASTPIXEL on, since the last line's last pixel is the first line's
// first, and every other pixel once.
TEST_F(DrawTest, ABoxDrawnAsAClosedLineStripLightsEveryCorner) {
  constexpr uint32_t kInk = 0xFF404040, kTwice = 0xFF808080;
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  device_->SetRenderState(kRsSrcBlend, kBlendOne);
  device_->SetRenderState(kRsDestBlend, kBlendOne);
  device_->SetFVF(kTlFvf);
  const float corners[5][2] = {{10, 10}, {30, 10}, {30, 25}, {10, 25}, {10, 10}};
  TlVertex strip[5];
  for (int i = 0; i < 5; ++i) strip[i] = {corners[i][0], corners[i][1], 0.5f, 1, kInk, 0, 0};
  for (uint32_t lastPixel : {1u, 0u}) {
    SCOPED_TRACE(lastPixel);
    device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
    device_->SetRenderState(kRsLastPixel, lastPixel);
    ASSERT_EQ(device_->DrawPrimitiveUP(kPtLineStrip, 4, strip, sizeof(TlVertex)), kOk);
    std::map<std::pair<int, int>, int> expected;
    for (int i = 0; i < 4; ++i) {
      const LineEnds edge{corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1]};
      for (const auto& p : DiamondExitPixels(edge, lastPixel && i == 3)) ++expected[p];
    }
    ASSERT_EQ(expected.size(), 2u * (21 + 16) - 4);
    const std::vector<uint32_t> target = Pixels(backBuffer_);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const auto found = expected.find({x, y});
        const uint32_t want = found == expected.end() ? kBlack : found->second == 1 ? kInk : kTwice;
        EXPECT_EQ(target[y * 64 + x], want) << "pixel " << x << ", " << y;
      }
    EXPECT_EQ(target[10 * 64 + 10], lastPixel ? kTwice : kInk);
    EXPECT_EQ(target[25 * 64 + 10], kInk);  // the corner the upward edge starts from
  }
}

// A readable buffer too large to keep a copy of is locked as a write-only one is, and must read
// and keep its bytes the same way.
TEST_F(DrawTest, PartialLocksKeepTheBytesTheyDoNotWriteWithOrWithoutACopy) {
  struct Case { uint32_t usage, length; };
  const uint32_t large = (16u << 20) + 64;  // past the largest copy a buffer keeps
  for (const Case c : {Case{0u, 64}, Case{uint32_t(kUsageWriteOnly), 64},
                       Case{uint32_t(kUsageWriteOnly | kUsageDynamic), 64}, Case{0u, large},
                       Case{uint32_t(kUsageDynamic), large}}) {
    SCOPED_TRACE(c.usage);
    SCOPED_TRACE(c.length);
    const uint32_t usage = c.usage;
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(c.length, usage, kTlFvf, kPoolDefault, &vb), kOk);
    std::vector<uint8_t> expected(64, 0);
    auto check = [&] {
      void* data = nullptr;
      ASSERT_EQ(vb->Lock(0, 0, &data, kLockReadOnly), kOk);
      EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 64), expected);
      ASSERT_EQ(vb->Unlock(), kOk);
    };
    check();  // a new buffer reads zero
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
    for (uint32_t i = 0; i < 64; ++i) static_cast<uint8_t*>(data)[i] = expected[i] = uint8_t(i + 1);
    ASSERT_EQ(vb->Unlock(), kOk);
    check();
    // A range written in full, and one written in part: the lock hands out what the buffer holds.
    ASSERT_EQ(vb->Lock(16, 8, &data, 0), kOk);
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 17);
    std::memset(data, 0xAA, 8);
    std::memset(&expected[16], 0xAA, 8);
    ASSERT_EQ(vb->Unlock(), kOk);
    ASSERT_EQ(vb->Lock(32, 16, &data, kLockNoOverwrite), kOk);
    std::memset(data, 0xBB, 4);
    std::memset(&expected[32], 0xBB, 4);
    ASSERT_EQ(vb->Unlock(), kOk);
    check();
    // Nested locks: both ranges reach the buffer at the last unlock, and a discard of part of the
    // buffer keeps the rest.
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(vb->Lock(0, 4, &first, 0), kOk);
    ASSERT_EQ(vb->Lock(56, 8, &second, kLockDiscard), kOk);
    std::memset(first, 0x11, 4);
    std::memset(second, 0x22, 8);
    std::memset(&expected[0], 0x11, 4);
    std::memset(&expected[56], 0x22, 8);
    ASSERT_EQ(vb->Unlock(), kOk);
    ASSERT_EQ(vb->Unlock(), kOk);
    EXPECT_EQ(vb->Unlock(), kInvalidCall);
    check();
    EXPECT_EQ(vb->Lock(c.length - 4, 8, &data, 0), kInvalidCall);  // past the end
    vb->Release();
  }
}

// A lock inside one still held hands out the bytes of that one, as Direct3D hands out the
// buffer's memory: both pointers see what either wrote, and all of it reaches the buffer. A lock
// around one still held starts from what that one wrote.
TEST_F(DrawTest, NestedLocksSeeAndKeepWhatTheLocksAroundThemWrote) {
  struct Case { uint32_t usage, length; bool readable; };
  const uint32_t large = (16u << 20) + 64;  // past the largest copy a buffer keeps
  for (const Case c : {Case{0u, 64, true}, Case{0u, large, true}, Case{uint32_t(kUsageDynamic), large, true},
                       Case{uint32_t(kUsageWriteOnly), 64, false}}) {
    SCOPED_TRACE(c.usage);
    SCOPED_TRACE(c.length);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(c.length, c.usage, kTlFvf, kPoolDefault, &vb), kOk);
    std::vector<uint8_t> expected(64, 0);
    void* outer = nullptr;
    void* inner = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &outer, 0), kOk);
    std::memset(outer, 1, 64);
    std::fill(expected.begin(), expected.end(), 1);
    ASSERT_EQ(vb->Lock(16, 8, &inner, 0), kOk);
    if (c.readable) { EXPECT_EQ(static_cast<uint8_t*>(inner)[0], 1); }
    static_cast<uint8_t*>(inner)[1] = expected[17] = 7;
    static_cast<uint8_t*>(outer)[20] = expected[20] = 9;  // after the inner lock was taken
    if (c.readable) { EXPECT_EQ(static_cast<uint8_t*>(inner)[4], 9); }
    ASSERT_EQ(vb->Unlock(), kOk);
    ASSERT_EQ(vb->Unlock(), kOk);
    // A part locked and written, then a range around it.
    ASSERT_EQ(vb->Lock(40, 4, &inner, 0), kOk);
    std::memset(inner, 0x33, 4);
    std::memset(&expected[40], 0x33, 4);
    ASSERT_EQ(vb->Lock(32, 32, &outer, 0), kOk);
    if (c.readable) { EXPECT_EQ(static_cast<uint8_t*>(outer)[8], 0x33); }
    static_cast<uint8_t*>(outer)[0] = expected[32] = 0x44;
    ASSERT_EQ(vb->Unlock(), kOk);
    ASSERT_EQ(vb->Unlock(), kOk);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 64, &data, kLockReadOnly), kOk);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 64), expected);
    ASSERT_EQ(vb->Unlock(), kOk);
    vb->Release();
  }
}

// A large readable buffer, a terrain grid's for one, costs its GL store and no copy besides.
TEST_F(DrawTest, AReadableBufferTooLargeToCopyCostsItsStoreAlone) {
  const uint32_t length = 512u << 20;
  const size_t before = ResidentBytes();
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(length, kUsageDynamic, 0, kPoolDefault, &vb), kOk);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
  std::memset(data, 0x5A, length);
  ASSERT_EQ(vb->Unlock(), kOk);
  EXPECT_LT(ResidentBytes() - before, size_t(length) * 3 / 2);
  ASSERT_EQ(vb->Lock(length - 16, 16, &data, kLockReadOnly), kOk);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 16),
            std::vector<uint8_t>(16, 0x5A));
  ASSERT_EQ(vb->Unlock(), kOk);
  vb->Release();
}

// A new store's first upload may be a part of it or all of it: the store read back afterwards
// holds the bytes written and zeros elsewhere, and a later upload still keeps what it leaves.
TEST_F(DrawTest, TheFirstUploadToANewBufferKeepsItsZerosAround) {
  for (uint32_t usage : {uint32_t(kUsageWriteOnly), uint32_t(kUsageWriteOnly | kUsageDynamic)}) {
    SCOPED_TRACE(usage);
    struct Case { uint32_t offset, size, flags; };
    for (const Case first : {Case{16, 8, 0u}, Case{0, 64, 0u}, Case{8, 8, uint32_t(kLockDiscard)},
                             Case{0, 0, uint32_t(kLockDiscard)}}) {
      SCOPED_TRACE(first.offset);
      VertexBuffer* vb = nullptr;
      ASSERT_EQ(device_->CreateVertexBuffer(64, usage, kTlFvf, kPoolDefault, &vb), kOk);
      std::vector<uint8_t> expected(64, 0);
      void* data = nullptr;
      ASSERT_EQ(vb->Lock(first.offset, first.size, &data, first.flags), kOk);
      const uint32_t size = first.size ? first.size : 64;
      // The range handed out from a new buffer reads zero, as the store does.
      EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size),
                std::vector<uint8_t>(size, 0));
      std::memset(data, 0x5A, size);
      std::memset(&expected[first.offset], 0x5A, size);
      ASSERT_EQ(vb->Unlock(), kOk);
      ASSERT_EQ(vb->Lock(40, 4, &data, 0), kOk);
      std::memset(data, 0x3C, 4);
      std::memset(&expected[40], 0x3C, 4);
      ASSERT_EQ(vb->Unlock(), kOk);
      ASSERT_EQ(vb->Lock(0, 0, &data, kLockReadOnly), kOk);
      EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 64), expected);
      ASSERT_EQ(vb->Unlock(), kOk);
      vb->Release();
    }
  }
}

// Buffers small enough to share GL storage with others come and go in any order, of sizes on and
// off every boundary, with and without a copy, beside dynamic and large ones that keep their own.
// Each holds a quad after some unused vertices (and its indices after some unused indices) and is
// drawn into a cell of its own by every kind of offset a draw can take: a base vertex, a first
// vertex, a stream offset, a start index. Each buffer reads back exactly what was written to it,
// and the picture shows every live quad in its own colour, before and after device resets.
TEST_F(DrawTest, ManyBuffersWrittenReleasedAndReusedInAnyOrderEachDrawTheirOwnQuad) {
  constexpr int kCells = 64;  // 8 x 8 cells of 8 x 8 pixels
  struct Quad {
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    uint32_t pad = 0, indexPad = 0, indexSize = 2, color = 0;
    std::vector<uint8_t> vertexBytes, indexBytes;
  };
  std::vector<Quad> cells(kCells);
  std::mt19937 random(4711);
  auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
  const uint32_t usages[3] = {0u, uint32_t(kUsageWriteOnly), uint32_t(kUsageWriteOnly | kUsageDynamic)};

  auto writeVertices = [&](int cell, Quad& q) {
    std::vector<TlVertex> v(q.pad + 4);
    for (uint32_t i = 0; i < q.pad; ++i) v[i] = {float(pick(64)), float(pick(64)), 0.5f, 1, 0xFFFFFFFF, 0, 0};
    const float x = float(cell % 8 * 8) - 0.5f, y = float(cell / 8 * 8) - 0.5f;
    v[q.pad + 0] = {x, y, 0.5f, 1, q.color, 0, 0};
    v[q.pad + 1] = {x + 8, y, 0.5f, 1, q.color, 0, 0};
    v[q.pad + 2] = {x, y + 8, 0.5f, 1, q.color, 0, 0};
    v[q.pad + 3] = {x + 8, y + 8, 0.5f, 1, q.color, 0, 0};
    q.vertexBytes.assign(reinterpret_cast<uint8_t*>(v.data()), reinterpret_cast<uint8_t*>(v.data() + v.size()));
    // In one lock, or in two locks of its halves.
    void* data = nullptr;
    const uint32_t bytes = uint32_t(q.vertexBytes.size());
    if (pick(2)) {
      ASSERT_EQ(q.vb->Lock(0, 0, &data, pick(2) ? kLockDiscard : 0u), kOk);
      std::memcpy(data, q.vertexBytes.data(), bytes);
      ASSERT_EQ(q.vb->Unlock(), kOk);
    } else {
      const uint32_t half = bytes / 2;
      ASSERT_EQ(q.vb->Lock(half, bytes - half, &data, 0), kOk);
      std::memcpy(data, q.vertexBytes.data() + half, bytes - half);
      ASSERT_EQ(q.vb->Unlock(), kOk);
      ASSERT_EQ(q.vb->Lock(0, half, &data, 0), kOk);
      std::memcpy(data, q.vertexBytes.data(), half);
      ASSERT_EQ(q.vb->Unlock(), kOk);
    }
  };
  auto make = [&](int cell) {
    Quad& q = cells[cell];
    // Mostly small, some large enough that a few fill a shared block, now and then past the size
    // that shares storage.
    const uint32_t kind = pick(10);
    q.pad = kind == 0 ? 2400 + pick(200) : kind < 4 ? 1000 + pick(1200) : pick(120);
    q.indexPad = pick(40);
    q.indexSize = pick(2) ? 2 : 4;
    q.color = 0xFF000000u | (uint32_t(cell * 4 + 3) << 16) | (pick(256) << 8) | (pick(255) + 1);
    ASSERT_EQ(device_->CreateVertexBuffer((q.pad + 4) * sizeof(TlVertex), usages[pick(3)], kTlFvf, kPoolDefault, &q.vb),
              kOk);
    ASSERT_EQ(device_->CreateIndexBuffer((q.indexPad + 6) * q.indexSize, usages[pick(3)],
                                         q.indexSize == 2 ? kFmtIndex16 : kFmtIndex32, kPoolDefault, &q.ib),
              kOk);
    writeVertices(cell, q);
    const uint32_t list[6] = {0, 1, 2, 2, 1, 3};
    q.indexBytes.assign((q.indexPad + 6) * q.indexSize, 0);
    for (uint32_t i = 0; i < q.indexPad; ++i) q.indexBytes[i * q.indexSize] = uint8_t(pick(250));
    for (uint32_t i = 0; i < 6; ++i) std::memcpy(&q.indexBytes[(q.indexPad + i) * q.indexSize], &list[i], q.indexSize);
    void* data = nullptr;
    ASSERT_EQ(q.ib->Lock(0, 0, &data, 0), kOk);
    std::memcpy(data, q.indexBytes.data(), q.indexBytes.size());
    ASSERT_EQ(q.ib->Unlock(), kOk);
  };
  auto drop = [&](Quad& q) {
    q.vb->Release();
    q.ib->Release();
    q = Quad();
  };
  auto readBack = [](auto* buffer, const std::vector<uint8_t>& expected) {
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, kLockReadOnly), kOk);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), static_cast<uint8_t*>(data)));
    ASSERT_EQ(buffer->Unlock(), kOk);
  };
  auto drawAndCheck = [&](int step) {
    SCOPED_TRACE(step);
    device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
    device_->SetFVF(kTlFvf);
    for (int cell = 0; cell < kCells; ++cell) {
      Quad& q = cells[cell];
      if (!q.vb) continue;
      switch (pick(4)) {
        case 0:  // indexed, the unused vertices skipped by the base vertex
          device_->SetStreamSource(0, q.vb, 0, sizeof(TlVertex));
          device_->SetIndices(q.ib);
          ASSERT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, int32_t(q.pad), 0, 4, q.indexPad, 2), kOk);
          break;
        case 1:  // indexed, by the stream offset
          device_->SetStreamSource(0, q.vb, q.pad * sizeof(TlVertex), sizeof(TlVertex));
          device_->SetIndices(q.ib);
          ASSERT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 4, q.indexPad, 2), kOk);
          break;
        case 2:  // a strip from the first vertex
          device_->SetStreamSource(0, q.vb, 0, sizeof(TlVertex));
          ASSERT_EQ(device_->DrawPrimitive(kPtTriangleStrip, q.pad, 2), kOk);
          break;
        default:  // a strip by the stream offset
          device_->SetStreamSource(0, q.vb, q.pad * sizeof(TlVertex), sizeof(TlVertex));
          ASSERT_EQ(device_->DrawPrimitive(kPtTriangleStrip, 0, 2), kOk);
          break;
      }
    }
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    const std::vector<uint32_t> pixels = Pixels(backBuffer_);
    for (int cell = 0; cell < kCells; ++cell) {
      const Quad& q = cells[cell];
      const uint32_t expected = q.vb ? q.color : kBlack;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          ASSERT_EQ(pixels[(cell / 8 * 8 + y) * kSize + cell % 8 * 8 + x], expected) << cell << " " << x << "," << y;
      if (q.vb) {
        readBack(q.vb, q.vertexBytes);
        readBack(q.ib, q.indexBytes);
      }
    }
  };
  auto reset = [&] {
    backBuffer_->Release();
    backBuffer_ = nullptr;
    PresentParameters again = params_;
    ASSERT_EQ(device_->Reset(&again), kOk);
    ASSERT_EQ(device_->GetBackBuffer(0, 0, kBackBufferMono, &backBuffer_), kOk);
    UseVertexColours();
    device_->SetRenderState(kRsCullMode, kCullNone);
  };

  for (int step = 0; step < 600; ++step) {
    const int cell = int(pick(kCells));
    Quad& q = cells[cell];
    if (!q.vb) {
      make(cell);
    } else if (pick(3) == 0) {
      q.color ^= 0x00FFFF00u;  // written again in place
      writeVertices(cell, q);
    } else {
      drop(q);
    }
    if (HasFatalFailure()) return;
    if (step % 50 == 49) drawAndCheck(step);
    if (step % 200 == 199) reset();
    // Everything let go at once, in a random order: the storage the next ones take starts over.
    if (step % 300 == 299) {
      std::vector<int> order(kCells);
      for (int i = 0; i < kCells; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), random);
      for (int i : order)
        if (cells[i].vb) drop(cells[i]);
    }
    if (HasFatalFailure()) return;
  }
  drawAndCheck(600);
  for (Quad& q : cells)
    if (q.vb) drop(q);
}

// Positions and colours in two streams, each in a small buffer of its own after others of odd
// sizes, so the two start at unrelated places of the storage they share: every stream offset and
// base vertex still pairs each vertex's position with its own colour. (A vertex shader reads the
// second stream; fixed function takes a declaration's stream 0 only.)
TEST_F(DrawTest, TwoStreamsFromSmallBuffersPairEachPositionWithItsColour) {
  const char* kPassColour = R"(#version 330 core
layout(location = 0) in vec4 a_position;
layout(location = 5) in vec4 a_diffuse;
out vec4 v_diffuse;
void main() {
  v_diffuse = a_diffuse;
  gl_Position = vec4(a_position.xyz, 1.0);
}
)";
  VertexShader* vs = nullptr;
  PixelShader* ps = nullptr;
  ASSERT_EQ(device_->CreateVertexShaderFromGlsl(kPassColour, &vs), kOk) << device_->LastShaderLog();
  ASSERT_EQ(device_->CreatePixelShaderFromGlsl(kDiffusePixel, &ps), kOk) << device_->LastShaderLog();
  const VertexElement elements[] = {{0, 0, kDeclFloat4, 0, kDeclUsagePosition, 0},
                                    {1, 0, kDeclColor, 0, kDeclUsageColor, 0}, kDeclEnd};
  VertexDeclaration* declaration = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), kOk);
  struct Case { uint32_t fillerBytes, skippedPositions, skippedColours; };
  for (const Case c : {Case{0, 0, 0}, Case{4, 3, 0}, Case{36, 0, 5}, Case{100, 2, 7}, Case{60, 9, 1}}) {
    SCOPED_TRACE(c.fillerBytes);
    device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
    VertexBuffer* filler = nullptr;
    if (c.fillerBytes) ASSERT_EQ(device_->CreateVertexBuffer(c.fillerBytes, kUsageWriteOnly, 0, kPoolDefault, &filler), kOk);
    // Quad q covers pixels 8q..8q+7 x 0..7 (clip space: 32 pixels a unit); positions are skipped
    // by the base vertex, colours by the stream offset as well.
    const uint32_t colours[2] = {kRed, kGreen};
    std::vector<float> positions(4 * (c.skippedPositions + 8), 5.0f);
    std::vector<uint32_t> colourData(c.skippedColours + c.skippedPositions + 8, kBlue);
    for (uint32_t q = 0; q < 2; ++q)
      for (uint32_t corner = 0; corner < 4; ++corner) {
        const uint32_t v = c.skippedPositions + q * 4 + corner;
        positions[v * 4 + 0] = float(q * 8 + (corner & 1) * 8) / 32.0f - 1.0f;
        positions[v * 4 + 1] = 1.0f - float((corner >> 1) * 8) / 32.0f;
        positions[v * 4 + 2] = 0.5f;
        positions[v * 4 + 3] = 1.0f;
        colourData[c.skippedColours + v] = colours[q];
      }
    VertexBuffer* positionBuffer = nullptr;
    VertexBuffer* colourBuffer = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(uint32_t(positions.size() * 4), kUsageWriteOnly, 0, kPoolDefault,
                                          &positionBuffer), kOk);
    ASSERT_EQ(device_->CreateVertexBuffer(uint32_t(colourData.size() * 4), 0, 0, kPoolDefault, &colourBuffer), kOk);
    void* data = nullptr;
    ASSERT_EQ(positionBuffer->Lock(0, 0, &data, 0), kOk);
    std::memcpy(data, positions.data(), positions.size() * 4);
    positionBuffer->Unlock();
    ASSERT_EQ(colourBuffer->Lock(0, 0, &data, 0), kOk);
    std::memcpy(data, colourData.data(), colourData.size() * 4);
    colourBuffer->Unlock();
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(12 * 2, kUsageWriteOnly, kFmtIndex16, kPoolDefault, &ib), kOk);
    const uint16_t list[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), kOk);
    std::memcpy(data, list, sizeof(list));
    ib->Unlock();
    device_->SetVertexDeclaration(declaration);
    device_->SetVertexShader(vs);
    device_->SetPixelShader(ps);
    device_->SetStreamSource(0, positionBuffer, 0, 16);
    device_->SetStreamSource(1, colourBuffer, c.skippedColours * 4, 4);
    device_->SetIndices(ib);
    const Result drawn = device_->DrawIndexedPrimitive(kPtTriangleList, int32_t(c.skippedPositions), 0, 8, 0, 4);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetStreamSource(1, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    ib->Release();
    colourBuffer->Release();
    positionBuffer->Release();
    if (filler) filler->Release();
    ASSERT_EQ(drawn, kOk);
    const std::vector<uint32_t> pixels = Pixels(backBuffer_);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 24; ++x)
        ASSERT_EQ(pixels[y * kSize + x], x < 8 ? kRed : x < 16 ? kGreen : kBlack) << x << "," << y;
  }
  device_->SetVertexDeclaration(nullptr);
  declaration->Release();
  vs->Release();
  ps->Release();
}

TEST_F(DrawTest, IndexedDrawsAddTheBaseVertexWithEitherIndexSize) {
  VertexBuffer* vb = TwoQuadsOnStreamZero();
  ASSERT_NE(vb, nullptr);
  void* data = nullptr;
  for (Format format : {kFmtIndex16, kFmtIndex32}) {
    device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
    const uint32_t size = format == kFmtIndex16 ? 2 : 4;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(6 * size, kUsageWriteOnly, format, kPoolDefault, &ib), kOk);
    const uint32_t list[6] = {0, 1, 2, 2, 1, 3};
    ib->Lock(0, 0, &data, 0);
    for (int i = 0; i < 6; ++i) std::memcpy(static_cast<uint8_t*>(data) + i * size, &list[i], size);
    ib->Unlock();
    ASSERT_EQ(device_->SetIndices(ib), kOk);
    EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 4, 0, 4, 0, 2), kOk);
    EXPECT_EQ(BackPixel(9, 1), kGreen) << size;
    EXPECT_EQ(BackPixel(1, 1), kBlack) << size;
    EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 4, 3, 2), kInvalidCall);  // past the indices
    device_->SetIndices(nullptr);
    ib->Release();
  }
  vb->Release();
}

// A vertex buffer remembers the vertex array it was last drawn with. Once its index buffer is gone,
// a new one (GL may hand out the same name again) must be read, not the array made for the old.
TEST_F(DrawTest, AVertexBufferDrawsWithANewIndexBufferAfterItsFormerOneIsReleased) {
  VertexBuffer* vb = TwoQuadsOnStreamZero();
  ASSERT_NE(vb, nullptr);
  void* data = nullptr;
  // The first index buffer draws the red quad, each later one the green quad.
  for (int round = 0; round < 3; ++round) {
    device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(6 * 2, kUsageWriteOnly, kFmtIndex16, kPoolDefault, &ib), kOk);
    const uint16_t first = round == 0 ? 0 : 4;
    const uint16_t list[6] = {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 2),
                              uint16_t(first + 1), uint16_t(first + 3)};
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, list, sizeof(list));
    ib->Unlock();
    ASSERT_EQ(device_->SetIndices(ib), kOk);
    EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 8, 0, 2), kOk);
    EXPECT_EQ(BackPixel(1, 1), round == 0 ? kRed : kBlack) << round;
    EXPECT_EQ(BackPixel(9, 1), round == 0 ? kBlack : kGreen) << round;
    // Drawn again unchanged, from the remembered array.
    device_->SetIndices(nullptr);
    device_->SetIndices(ib);
    EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 8, 0, 2), kOk);
    EXPECT_EQ(BackPixel(9, 1), round == 0 ? kBlack : kGreen) << round;
    device_->SetIndices(nullptr);
    ib->Release();
  }
  vb->Release();
}

// A buffer drawn at one offset and then at another, or after another buffer, reads the vertices
// of that offset and buffer: the array it remembers from its last draw is for the old ones.
TEST_F(DrawTest, ABufferDrawnAtAnotherOffsetOrAfterAnotherBufferReadsItsOwnVertices) {
  VertexBuffer* vb = TwoQuadsOnStreamZero();
  ASSERT_NE(vb, nullptr);
  VertexBuffer* other = TwoQuadsOnStreamZero();
  ASSERT_NE(other, nullptr);
  const uint32_t quad = 4 * sizeof(TlVertex);
  const struct { VertexBuffer* buffer; uint32_t offset; bool green; } draws[] = {
      {vb, 0, false}, {vb, quad, true}, {vb, quad, true}, {vb, 0, false},
      {other, quad, true}, {vb, quad, true}, {other, 0, false}, {vb, 0, false}};
  int i = 0;
  for (const auto& draw : draws) {
    device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
    ASSERT_EQ(device_->SetStreamSource(0, draw.buffer, draw.offset, sizeof(TlVertex)), kOk);
    EXPECT_EQ(device_->DrawPrimitive(kPtTriangleStrip, 0, 2), kOk);
    // Each quad drawn from vertex 0 of its offset lands where that quad's vertices put it.
    EXPECT_EQ(BackPixel(1, 1), draw.green ? kBlack : kRed) << i;
    EXPECT_EQ(BackPixel(9, 1), draw.green ? kGreen : kBlack) << i;
    ++i;
  }
  device_->SetStreamSource(0, nullptr, 0, 0);
  other->Release();
  vb->Release();
}

// The draws from memory of one frame stream past several blocks of the streaming memory (4 MB of
// vertices, 1 MB of indices each), reuse them, and outgrow them; every draw must keep its own data.
TEST_F(DrawTest, ManyLargeDrawsFromMemoryInOneFrameEachDrawTheirOwnVertices) {
  auto rowColour = [](uint32_t row) { return 0xFF000000u | (row * 4) << 16 | (255 - row * 4) << 8 | (row * 97 & 255); };
  device_->SetFVF(kTlFvf);
  constexpr uint32_t kVertices = 60000;  // 1.7 MB a draw: a quad for the row, then zero-area triangles
  std::vector<TlVertex> vertices(kVertices);
  std::vector<uint32_t> indices(kVertices);
  for (uint32_t i = 0; i < kVertices; ++i) indices[i] = i;
  // Draws larger than a block, then draws of 28 KB that fill the first blocks many times over
  // while the frame is still being drawn from them.
  for (const uint32_t perDraw : {kVertices, 1002u}) {
    for (uint32_t row = 0; row < kSize; ++row) {
      const uint32_t c = rowColour(row) ^ (perDraw == kVertices ? 0 : 0x00FFFFFFu);
      const float top = float(row) - 0.5f, bottom = top + 1, right = float(kSize) - 0.5f;
      const TlVertex quad[6] = {{-0.5f, top, 0.5f, 1, c, 0, 0}, {right, top, 0.5f, 1, c, 0, 0},
                                {-0.5f, bottom, 0.5f, 1, c, 0, 0}, {-0.5f, bottom, 0.5f, 1, c, 0, 0},
                                {right, top, 0.5f, 1, c, 0, 0}, {right, bottom, 0.5f, 1, c, 0, 0}};
      std::fill(vertices.begin(), vertices.begin() + perDraw, TlVertex{-10, -10, 0.5f, 1, c, 0, 0});
      std::copy(quad, quad + 6, vertices.begin() + (row % 7) * 6);
      if (row % 2) {
        ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleList, perDraw / 3, vertices.data(), sizeof(TlVertex)), kOk);
      } else {
        ASSERT_EQ(device_->DrawIndexedPrimitiveUP(kPtTriangleList, 0, perDraw, perDraw / 3, indices.data(),
                                                  kFmtIndex32, vertices.data(), sizeof(TlVertex)),
                  kOk);
      }
    }
    for (uint32_t row = 0; row < kSize; ++row) {
      const uint32_t c = rowColour(row) ^ (perDraw == kVertices ? 0 : 0x00FFFFFFu);
      EXPECT_EQ(BackPixel(0, int(row)), c) << perDraw << " " << row;
      EXPECT_EQ(BackPixel(kSize - 1, int(row)), c) << perDraw << " " << row;
    }
  }
  // One draw larger than a block, after the frame above.
  std::vector<TlVertex> large(kVertices * 4, TlVertex{-10, -10, 0.5f, 1, kRed, 0, 0});
  const TlVertex quad[6] = {{-0.5f, -0.5f, 0.5f, 1, kBlue, 0, 0}, {3.5f, -0.5f, 0.5f, 1, kBlue, 0, 0},
                            {-0.5f, 3.5f, 0.5f, 1, kBlue, 0, 0}, {-0.5f, 3.5f, 0.5f, 1, kBlue, 0, 0},
                            {3.5f, -0.5f, 0.5f, 1, kBlue, 0, 0}, {3.5f, 3.5f, 0.5f, 1, kBlue, 0, 0}};
  std::copy(quad, quad + 6, large.end() - 6);
  ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleList, uint32_t(large.size() / 3), large.data(), sizeof(TlVertex)), kOk);
  EXPECT_EQ(BackPixel(2, 2), kBlue);
  EXPECT_EQ(BackPixel(5, 2), rowColour(2) ^ 0x00FFFFFFu);
}

TEST_F(DrawTest, StencilOperationsWrapAndReferencesAreMaskedToEightBits) {
  struct Case { uint32_t op; bool reachesMinusOne; };
  for (const Case c : {Case{kStencilOpDecr, true}, Case{kStencilOpDecrSat, false}}) {
    device_->Clear(0, nullptr, kClearTarget | kClearStencil, kBlack, 1.0f, 0);
    device_->SetRenderState(kRsStencilEnable, 1);
    device_->SetRenderState(kRsStencilFunc, kCmpAlways);
    device_->SetRenderState(kRsStencilPass, c.op);
    DrawRect(0, 0, 8, 8, kRed);
    device_->SetRenderState(kRsStencilFunc, kCmpEqual);
    device_->SetRenderState(kRsStencilRef, 0xFFFFFFFFu);  // -1: only 0xFF after masking
    device_->SetRenderState(kRsStencilPass, kStencilOpKeep);
    DrawRect(0, 0, 16, 16, kGreen);
    EXPECT_EQ(BackPixel(4, 4) == kGreen, c.reachesMinusOne) << c.op;
    EXPECT_EQ(BackPixel(12, 12), kBlack);
    device_->SetRenderState(kRsStencilRef, 0);
  }
}

// A depth clear leaves the stencil as it was, however the stencil came to hold what it holds: a
// whole clear, a clear of part of it, or draws.
TEST_F(DrawTest, DepthClearsKeepTheStencil) {
  auto stencilIs = [this](uint32_t ref, int x, int y) {
    device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
    device_->SetRenderState(kRsStencilEnable, 1);
    device_->SetRenderState(kRsStencilFunc, kCmpEqual);
    device_->SetRenderState(kRsStencilPass, kStencilOpKeep);
    device_->SetRenderState(kRsStencilRef, ref);
    DrawRect(0, 0, 64, 64, kGreen);
    device_->SetRenderState(kRsStencilEnable, 0);
    return BackPixel(x, y) == kGreen;
  };
  device_->Clear(0, nullptr, kClearStencil, kBlack, 1.0f, 7);
  device_->Clear(0, nullptr, kClearZBuffer, kBlack, 0.5f, 0);
  EXPECT_TRUE(stencilIs(7, 30, 30));
  const Rect part{0, 0, 8, 8};
  device_->Clear(1, &part, kClearStencil, kBlack, 1.0f, 3);
  device_->Clear(0, nullptr, kClearZBuffer, kBlack, 1.0f, 0);
  EXPECT_TRUE(stencilIs(3, 4, 4));
  EXPECT_TRUE(stencilIs(7, 30, 30));
  device_->Clear(0, nullptr, kClearStencil, kBlack, 1.0f, 0);
  device_->SetRenderState(kRsStencilEnable, 1);
  device_->SetRenderState(kRsStencilFunc, kCmpAlways);
  device_->SetRenderState(kRsStencilRef, 9);
  device_->SetRenderState(kRsStencilPass, kStencilOpReplace);
  DrawRect(40, 40, 48, 48, kRed);
  device_->SetRenderState(kRsStencilEnable, 0);
  device_->Clear(0, nullptr, kClearZBuffer, kBlack, 1.0f, 0);
  EXPECT_TRUE(stencilIs(9, 44, 44));
  EXPECT_TRUE(stencilIs(0, 10, 10));
  device_->SetRenderState(kRsStencilRef, 0);
}

TEST_F(DrawTest, TwoSidedStencilUsesTheCounterClockwiseOperationsForCounterClockwiseFaces) {
  device_->SetRenderState(kRsStencilEnable, 1);
  device_->SetRenderState(kRsTwoSidedStencilMode, 1);
  device_->SetRenderState(kRsStencilFunc, kCmpAlways);
  device_->SetRenderState(kRsCcwStencilFunc, kCmpAlways);
  device_->SetRenderState(kRsStencilRef, 5);
  device_->SetRenderState(kRsStencilPass, kStencilOpReplace);
  device_->SetRenderState(kRsCcwStencilPass, kStencilOpIncr);
  const TlVertex clockwise[3] = {{-0.5f, -0.5f, 0.5f, 1, kRed, 0, 0}, {19.5f, -0.5f, 0.5f, 1, kRed, 0, 0},
                                 {-0.5f, 19.5f, 0.5f, 1, kRed, 0, 0}};
  const TlVertex counter[3] = {{29.5f, -0.5f, 0.5f, 1, kRed, 0, 0}, {29.5f, 19.5f, 0.5f, 1, kRed, 0, 0},
                               {49.5f, -0.5f, 0.5f, 1, kRed, 0, 0}};
  DrawTriangle(clockwise);
  DrawTriangle(counter);
  device_->SetRenderState(kRsTwoSidedStencilMode, 0);
  device_->SetRenderState(kRsStencilFunc, kCmpEqual);
  device_->SetRenderState(kRsStencilPass, kStencilOpKeep);
  device_->SetRenderState(kRsStencilRef, 5);
  DrawRect(0, 0, 64, 20, kGreen);
  device_->SetRenderState(kRsStencilRef, 1);
  DrawRect(0, 0, 64, 20, kBlue);
  EXPECT_EQ(BackPixel(2, 2), kGreen);   // clockwise: REPLACE with 5
  EXPECT_EQ(BackPixel(32, 2), kBlue);   // counter-clockwise: INCR from 0
}

// Blending that keeps the source (ONE, ZERO) draws as no blending does, and a blend set after it
// on the same enable still blends.
TEST_F(DrawTest, ABlendThatKeepsTheSourceAndOneThatAddsAfterIt) {
  device_->Clear(0, nullptr, kClearTarget, kBlue, 1.0f, 0);
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  device_->SetRenderState(kRsSrcBlend, kBlendOne);
  device_->SetRenderState(kRsDestBlend, kBlendZero);
  DrawRect(0, 0, 8, 8, 0x80FF0000);
  EXPECT_EQ(BackPixel(2, 2) & 0xFFFFFF, 0xFF0000u);
  device_->SetRenderState(kRsDestBlend, kBlendOne);
  DrawRect(0, 0, 8, 8, kGreen);
  EXPECT_EQ(BackPixel(2, 2) & 0xFFFFFF, 0xFFFF00u);
  device_->SetRenderState(kRsDestBlend, kBlendZero);
  device_->SetRenderState(kRsBlendOp, kBlendOpRevSubtract);  // dst - src: no longer the source
  DrawRect(0, 0, 8, 8, kGreen);
  EXPECT_EQ(BackPixel(2, 2) & 0xFFFFFF, 0u);
  device_->SetRenderState(kRsBlendOp, kBlendOpAdd);
  device_->SetRenderState(kRsAlphaBlendEnable, 0);
}

TEST_F(DrawTest, BlendingScissorAndColourMasksApply) {
  device_->Clear(0, nullptr, kClearTarget, kBlue, 1.0f, 0);
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  device_->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
  device_->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
  DrawRect(0, 0, 4, 4, 0x80FF0000);
  const uint32_t mixed = BackPixel(1, 1);
  EXPECT_NEAR(int((mixed >> 16) & 0xFF), 128, 1);
  EXPECT_NEAR(int(mixed & 0xFF), 127, 1);
  device_->SetRenderState(kRsAlphaBlendEnable, 0);

  device_->SetRenderState(kRsScissorTestEnable, 1);
  const Rect scissor{10, 10, 12, 13};
  device_->SetScissorRect(&scissor);
  DrawRect(0, 0, 64, 64, kGreen);
  EXPECT_EQ(BackPixel(10, 10), kGreen);
  EXPECT_EQ(BackPixel(11, 12), kGreen);
  EXPECT_EQ(BackPixel(12, 12), kBlue);
  EXPECT_EQ(BackPixel(11, 13), kBlue);
  device_->SetRenderState(kRsScissorTestEnable, 0);

  device_->SetRenderState(kRsColorWriteEnable, kColorWriteRed);
  DrawRect(20, 20, 24, 24, 0xFFFFFFFF);
  EXPECT_EQ(BackPixel(21, 21), 0xFFFF00FFu);
}

// The GL fences made and not yet deleted, counted at GL's own entry points.
int g_LiveFences = 0;
PFNGLFENCESYNCPROC g_DriverFenceSync = nullptr;
PFNGLDELETESYNCPROC g_DriverDeleteSync = nullptr;
GLsync APIENTRY CountedFenceSync(GLenum condition, GLbitfield flags) {
  ++g_LiveFences;
  return g_DriverFenceSync(condition, flags);
}
void APIENTRY CountedDeleteSync(GLsync sync) {
  if (sync) --g_LiveFences;
  g_DriverDeleteSync(sync);
}

// A frame of several full parts of primitives keeps a fence on a part until the next one is
// handed over; a device released before the frame is presented deletes it, as the GL context
// (one for the whole process) outlives the device.
TEST_F(DrawTest, ADeviceReleasedMidFrameLeavesNoFenceOfItsFrame) {
  // Called once so that the entry points are the driver's before they are wrapped.
  glDeleteSync(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  g_DriverFenceSync = epoxy_glFenceSync;
  g_DriverDeleteSync = epoxy_glDeleteSync;
  epoxy_glFenceSync = CountedFenceSync;
  epoxy_glDeleteSync = CountedDeleteSync;
  g_LiveFences = 0;
  constexpr uint32_t kTriangles = 100000;
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(kTriangles * 3 * sizeof(TlVertex), kUsageWriteOnly, kTlFvf,
                                        kPoolDefault, &vb), kOk);  // zeros: every triangle empty
  device_->SetFVF(kTlFvf);
  device_->SetStreamSource(0, vb, 0, sizeof(TlVertex));
  device_->BeginScene();
  for (int i = 0; i < 8; ++i) ASSERT_EQ(device_->DrawPrimitive(kPtTriangleList, 0, kTriangles), kOk);
  EXPECT_GT(g_LiveFences, 0);
  device_->EndScene();
  vb->Release();
  backBuffer_->Release();
  backBuffer_ = nullptr;
  EXPECT_EQ(device_->Release(), 0u);
  device_ = nullptr;
  EXPECT_EQ(g_LiveFences, 0);
  epoxy_glFenceSync = g_DriverFenceSync;
  epoxy_glDeleteSync = g_DriverDeleteSync;
}

}  // namespace
// After a whole present the back buffer is drawn in the window itself (bottom-up rows); every
// read or other pairing moves it back to its own image. Both must give the same pixels.
class WindowBackBufferTest : public DrawTest {
 protected:
  // The whole back buffer in one read, so the drawing before it all happened in the window.
  std::vector<uint32_t> BackBufferPixels() { return Pixels(backBuffer_); }
  void Present() { ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk); }
};

TEST_F(WindowBackBufferTest, ViewportScissorCullingAndRowsLandWhereTheyDoInATarget) {
  // Drawn once in the back buffer's own image (no present yet), then in the window.
  for (const bool inWindow : {false, true}) {
  SCOPED_TRACE(inWindow ? "in the window" : "in its own image");
  if (inWindow) Present();
  device_->SetRenderState(kRsCullMode, kCullNone);
  device_->Clear(0, nullptr, kClearTarget, kBlack, 1.0f, 0);
  const Viewport viewport{8, 16, 20, 10, 0.0f, 1.0f}, whole{0, 0, kSize, kSize, 0.0f, 1.0f};
  ASSERT_EQ(device_->SetViewport(&viewport), kOk);
  ASSERT_EQ(device_->Clear(0, nullptr, kClearTarget, kGreen, 1.0f, 0), kOk);
  DrawRect(8, 16, 10, 17, kBlue);  // the viewport's own top-left pixels (in the target's pixels)
  ASSERT_EQ(device_->SetViewport(&whole), kOk);
  device_->SetRenderState(kRsScissorTestEnable, 1);
  const Rect scissor{40, 4, 44, 9};
  device_->SetScissorRect(&scissor);
  DrawRect(0, 0, 64, 64, kRed);
  device_->SetRenderState(kRsScissorTestEnable, 0);
  // Clockwise on screen is drawn with counter-clockwise culling, its mirror image is not.
  device_->SetRenderState(kRsCullMode, kCullCcw);
  const TlVertex clockwise[3] = {{-0.5f, 39.5f, 0.5f, 1, kGreen, 0, 0}, {19.5f, 39.5f, 0.5f, 1, kGreen, 0, 0},
                                 {-0.5f, 59.5f, 0.5f, 1, kGreen, 0, 0}};
  const TlVertex counter[3] = {{39.5f, 39.5f, 0.5f, 1, kGreen, 0, 0}, {39.5f, 59.5f, 0.5f, 1, kGreen, 0, 0},
                               {59.5f, 39.5f, 0.5f, 1, kGreen, 0, 0}};
  DrawTriangle(clockwise);
  DrawTriangle(counter);
  const std::vector<uint32_t> p = BackBufferPixels();
  auto at = [&](int x, int y) { return p[size_t(y) * kSize + size_t(x)]; };
  EXPECT_EQ(at(8, 16), kBlue);
  EXPECT_EQ(at(9, 16), kBlue);
  EXPECT_EQ(at(10, 16), kGreen);
  EXPECT_EQ(at(8, 17), kGreen);
  EXPECT_EQ(at(27, 25), kGreen);
  for (auto [x, y] : {std::pair{7, 16}, {28, 16}, {8, 15}, {8, 26}}) EXPECT_EQ(at(x, y), kBlack) << x << "," << y;
  EXPECT_EQ(at(40, 4), kRed);
  EXPECT_EQ(at(43, 8), kRed);
  for (auto [x, y] : {std::pair{39, 4}, {44, 4}, {40, 3}, {40, 9}}) EXPECT_EQ(at(x, y), kBlack) << x << "," << y;
  EXPECT_EQ(at(1, 41), kGreen);
  EXPECT_EQ(at(41, 41), kBlack);
  }
}

// Another client destroys the window while the back buffer is drawn in it: the device neither
// draws in the gone window nor reads its buffer back (the driver then took the gone window's
// size and its rasteriser read past the images); frames go on in the back buffer's own image.
TEST_F(WindowBackBufferTest, AWindowDestroyedByAnotherClientIsNoLongerDrawnIn) {
  Present();
  DrawRect(0, 0, 8, 8, kRed);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(platform::win::GetSdlWindow(window_), &info));
  if (info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not an X display";
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, info.info.x11.window);
  XCloseDisplay(other);
  EXPECT_TRUE(platform::win::WindowDestroyedOnServer(window_, true));
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    device_->Clear(0, nullptr, kClearTarget, kBlue, 1.0f, 0);
    DrawRect(0, 0, 8, 8, kGreen);
  }
  EXPECT_EQ(BackPixel(2, 2), kGreen);
  EXPECT_EQ(BackPixel(20, 20), kBlue);
}

TEST_F(WindowBackBufferTest, MovingToAnotherTargetAndBackKeepsColourAndDepth) {
  device_->SetRenderState(kRsZEnable, kZbTrue);
  device_->SetRenderState(kRsZWriteEnable, 1);
  Present();
  device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, kBlack, 1.0f, 0);
  DrawRect(0, 0, 32, 32, kGreen, 0.2f);  // in the window
  // A texture target paired with the automatic depth surface takes both out of the window.
  Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(kSize, kSize, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &texture), kOk);
  Surface* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kOk);
  ASSERT_EQ(device_->SetRenderTarget(0, level), kOk);
  ASSERT_EQ(device_->Clear(0, nullptr, kClearTarget, kBlue, 1.0f, 0), kOk);
  ASSERT_EQ(device_->SetRenderTarget(0, backBuffer_), kOk);
  level->Release();
  texture->Release();
  DrawRect(16, 16, 48, 48, kRed, 0.5f);  // behind the green square where they overlap
  Present();                             // back into the window
  DrawRect(0, 0, 64, 64, kBlue, 0.7f);   // behind both
  const std::vector<uint32_t> p = BackBufferPixels();
  auto at = [&](int x, int y) { return p[size_t(y) * kSize + size_t(x)]; };
  EXPECT_EQ(at(1, 1), kGreen);
  EXPECT_EQ(at(20, 20), kGreen);
  EXPECT_EQ(at(40, 40), kRed);
  EXPECT_EQ(at(33, 20), kRed);
  EXPECT_EQ(at(60, 2), kBlue);
  EXPECT_EQ(at(2, 60), kBlue);
}

}  // namespace

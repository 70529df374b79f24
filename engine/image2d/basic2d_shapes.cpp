// Shapes on the render target: screen clears, lines, filled and gradient boxes, circle and ellipse
// outlines, and copies of one area of the target to another.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/module_entries.h"
#include "engine/image2d/basic2d_api.h"
#include "engine/image2d/basic2d_module.h"

using namespace engine::image2d;
namespace gfx = platform::gfx;

namespace {
struct LineVertex {
  float x, y, z, rhw;
  uint32_t color;
};
static_assert(sizeof(LineVertex) == 20);

struct GradientVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(GradientVertex) == 28);

uint32_t InkColor() { return g_Basic2D.Core ? g_Basic2D.Core->InkColor : 0xFFFFFFFFu; }

// Outline points are held in 64 bits: centres and radii the commands accept reach past 2^31.
void PlotCirclePoints(uint32_t color, int64_t x, int64_t y, int64_t a, int64_t b) {
  PlotClipped(color, x + a, y + b);
  PlotClipped(color, x - a, y + b);
  PlotClipped(color, x + a, y - b);
  PlotClipped(color, x - a, y - b);
  PlotClipped(color, x + b, y + a);
  PlotClipped(color, x - b, y + a);
  PlotClipped(color, x + b, y - a);
  PlotClipped(color, x - b, y - a);
}

void PlotEllipsePoints(uint32_t color, int64_t x, int64_t y, int64_t cx, int64_t cy) {
  PlotClipped(color, x + cx, y + cy);
  PlotClipped(color, x - cx, y + cy);
  PlotClipped(color, x + cx, y - cy);
  PlotClipped(color, x - cx, y - cy);
}

// A closed range of integers; empty when lo > hi.
struct Span {
  int64_t lo, hi;
};

// The offsets o for which centre + sign x o lies on a surface side of `size` pixels.
Span OnSurface(int64_t centre, int sign, int64_t size) {
  return sign > 0 ? Span{-centre, size - 1 - centre} : Span{centre - size + 1, centre};
}

// The windows of `spans`, sorted and merged into disjoint ranges.
int MergeSpans(Span* spans, int count) {
  std::sort(spans, spans + count, [](const Span& l, const Span& r) { return l.lo < r.lo; });
  int merged = 0;
  for (int i = 0; i < count; ++i) {
    if (spans[i].lo > spans[i].hi) continue;
    if (merged > 0 && spans[i].lo <= spans[merged - 1].hi + 1)
      spans[merged - 1].hi = std::max(spans[merged - 1].hi, spans[i].hi);
    else
      spans[merged++] = spans[i];
  }
  return merged;
}

// The midpoint circle's decision variable at step a with b is
//   d = F(a, b) = a(a - 1) + b(b + 1) - r(r + 2) + 1
// (it starts at 1 - r, and each step adds 2a, or 2(a - b) with b one less), so the walk can be
// picked up at any a >= 1: b there is one less than the smallest b with F(a - 1, b) >= 0.
__int128 CircleDecision(int64_t r, int64_t a, int64_t b) {
  return __int128(a) * (a - 1) + __int128(b) * (b + 1) - __int128(r) * (r + 2) + 1;
}

int64_t CircleBAt(int64_t r, int64_t a) {
  int64_t lo = 0, hi = r + 1;  // F(a - 1, r + 1) > 0 always
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (CircleDecision(r, a - 1, mid) >= 0) hi = mid;
    else lo = mid + 1;
  }
  return lo - 1;
}

// One move of the ellipse's cursor from `from` toward `to`, k = 1..steps: the coordinate is
// from + dir x min(k, |to - from|). The k at which it lies in `range`.
Span CursorStepsIn(int64_t from, int64_t to, int64_t steps, Span range) {
  const int64_t length = to > from ? to - from : from - to;
  if (length == 0) return range.lo <= from && from <= range.hi ? Span{1, steps} : Span{1, 0};
  Span k = to > from ? Span{range.lo - from, range.hi - from} : Span{from - range.hi, from - range.lo};
  k.lo = std::max<int64_t>(k.lo, 1);
  k.hi = std::min(k.hi, length);
  if (range.lo <= to && to <= range.hi) k.hi = steps;  // it stays on `to` once there
  return k;
}

int64_t CursorAt(int64_t from, int64_t to, int64_t k) {
  const int64_t length = to > from ? to - from : from - to;
  const int64_t moved = std::min(k, length);
  return to > from ? from + moved : from - moved;
}
}  // namespace

void ApiClearScreen(uint32_t color) {
  if (g_Basic2D.Device) g_Basic2D.Device->Clear(0, nullptr, gfx::kClearTarget, color, 0.0f, 0);
  if (g_Basic2D.Core) g_Basic2D.Core->PrintCursorX = g_Basic2D.Core->PrintCursorY = 0;
}

void DrawLine(int x1, int y1, int x2, int y2) {
  gfx::Device* device = g_Basic2D.Device;
  gfx::VertexBuffer* buffer = g_Basic2D.LineBuffer;
  if (!device || !buffer) return;
  void* data = nullptr;
  if (gfx::Failed(buffer->Lock(0, 2 * sizeof(LineVertex), &data, gfx::kLockDiscard)) || !data)
    return;
  const uint32_t ink = InkColor();
  const LineVertex ends[2] = {
      {static_cast<float>(x1), static_cast<float>(y1), 0.0f, 1.0f, ink},
      {static_cast<float>(x2), static_cast<float>(y2), 0.0f, 1.0f, ink},
  };
  std::memcpy(data, ends, sizeof ends);
  buffer->Unlock();
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  device->SetVertexShader(nullptr);
  device->SetFVF(gfx::kFvfXyzRhw | gfx::kFvfDiffuse);
  device->SetStreamSource(0, buffer, 0, sizeof(LineVertex));
  device->SetRenderState(gfx::kRsFogEnable, 0);
  device->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
  device->SetRenderState(gfx::kRsAlphaTestEnable, 0);
  device->DrawPrimitive(gfx::kPtLineList, 0, 1);
}
void ApiDrawLine(int x1, int y1, int x2, int y2) { DrawLine(x1, y1, x2, y2); }

void DrawBox(int left, int top, int right, int bottom) {
  if (!g_Basic2D.Device) return;
  const gfx::Rect rect{left, top, right, bottom};
  g_Basic2D.Device->Clear(1, &rect, gfx::kClearTarget, InkColor(), 0.0f, 0);
}
void ApiDrawBox(int left, int top, int right, int bottom) { DrawBox(left, top, right, bottom); }

void ApiDrawGradientBox(int left, int top, int right, int bottom, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4) {
  gfx::Device* device = g_Basic2D.Device;
  if (!device) return;
  gfx::VertexBuffer* buffer = nullptr;
  constexpr uint32_t kFvf = gfx::kFvfXyzRhw | gfx::kFvfDiffuse | gfx::kFvfTex1;
  if (gfx::Failed(device->CreateVertexBuffer(4 * sizeof(GradientVertex), gfx::kUsageWriteOnly,
                                             kFvf, gfx::kPoolDefault, &buffer)))
    return;
  void* data = nullptr;
  if (gfx::Succeeded(buffer->Lock(0, 0, &data, 0)) && data) {
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float r = static_cast<float>(right), b = static_cast<float>(bottom);
    const GradientVertex corners[4] = {
        {l, b, 10.0f, 1.0f, c1, 0.0f, 0.0f},
        {l, t, 10.0f, 1.0f, c2, 0.0f, 0.0f},
        {r, b, 10.0f, 1.0f, c3, 0.0f, 0.0f},
        {r, t, 10.0f, 1.0f, c4, 0.0f, 0.0f},
    };
    std::memcpy(data, corners, sizeof corners);
    buffer->Unlock();
    device->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
    device->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
    device->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
    device->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendSrcAlpha);
    device->SetRenderState(gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha);
    device->SetRenderState(gfx::kRsZEnable, gfx::kZbFalse);
    device->SetRenderState(gfx::kRsZWriteEnable, 0);
    device->SetRenderState(gfx::kRsDitherEnable, 0);
    device->SetRenderState(gfx::kRsLighting, 0);
    device->SetRenderState(gfx::kRsColorVertex, 1);
    device->SetRenderState(gfx::kRsDiffuseMaterialSource, gfx::kMcsColor1);
    device->SetRenderState(gfx::kRsSpecularEnable, 0);
    device->SetRenderState(gfx::kRsFogEnable, 0);
    device->SetRenderState(gfx::kRsMultiSampleAntialias, 0);
    device->SetVertexShader(nullptr);
    device->SetFVF(kFvf);
    device->SetTexture(0, nullptr);
    device->SetSamplerState(0, gfx::kSampMagFilter, gfx::kTexfPoint);
    device->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfPoint);
    device->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopSelectArg1);
    device->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaDiffuse);
    device->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
    device->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaDiffuse);
    device->SetStreamSource(0, buffer, 0, sizeof(GradientVertex));
    device->DrawPrimitive(gfx::kPtTriangleStrip, 0, 2);
    device->SetStreamSource(0, nullptr, 0, 0);
  }
  buffer->Release();
}

void DrawCircle(int x, int y, int radius) {
  const bool took = TakeLockForCommand();
  if (g_Basic2D.Locked) {
    const uint32_t ink = InkColor();
    const int64_t r = radius, width = g_Basic2D.LockedWidth, height = g_Basic2D.LockedHeight;
    int64_t d = 1 - r, a = 0, b = r;
    PlotCirclePoints(ink, x, y, a, b);
    // Each of the eight points has x +- a or y +- a as a coordinate, so only the steps whose a
    // puts one of those on the surface are walked; the walk jumps over the others.
    Span windows[4] = {OnSurface(x, 1, width), OnSurface(x, -1, width), OnSurface(y, 1, height),
                       OnSurface(y, -1, height)};
    const int count = r > 0 ? MergeSpans(windows, 4) : 0;
    for (int i = 0; i < count && b > a; ++i) {
      const int64_t start = windows[i].lo - 1;  // the step before the window's first
      if (start > a) {
        const int64_t jumpB = CircleBAt(r, start);
        if (jumpB <= start) break;  // the walk ends before the window
        a = start;
        b = jumpB;
        d = static_cast<int64_t>(CircleDecision(r, a, b));
      }
      while (a < windows[i].hi && b > a) {
        if (d < 0) {
          d += 2 * a;
        } else {
          d += 2 * (a - b);
          --b;
        }
        ++a;
        PlotCirclePoints(ink, x, y, a, b);
      }
    }
  }
  if (took) UnlockBackbuffer();
}
void ApiDrawCircle(int x, int y, int radius) { DrawCircle(x, y, radius); }

void ApiDrawEllipse(int x, int y, int radiusX, int radiusY) {
  const bool took = TakeLockForCommand();
  if (g_Basic2D.Locked) {
    const uint32_t ink = InkColor();
    const int64_t width = g_Basic2D.LockedWidth, height = g_Basic2D.LockedHeight;
    const Span onX[2] = {OnSurface(x, 1, width), OnSurface(x, -1, width)};
    const Span onY[2] = {OnSurface(y, 1, height), OnSurface(y, -1, height)};
    // The cursor walks to each point of the first turn, plotting every step; it starts on the
    // top point without plotting it. Of each walk only the steps that put one of the four
    // points on the surface are plotted.
    int64_t cx = 0, cy = radiusY;
    for (double t = 0.0; t < 2.0; t += 0.001) {
      const int64_t targetX = static_cast<int64_t>(std::sin(t) * radiusX);
      const int64_t targetY = static_cast<int64_t>(std::cos(t) * radiusY);
      const int64_t steps = std::max(std::abs(targetX - cx), std::abs(targetY - cy));
      Span visible[4];
      for (int i = 0; i < 4; ++i) {
        const Span kx = CursorStepsIn(cx, targetX, steps, onX[i & 1]);
        const Span ky = CursorStepsIn(cy, targetY, steps, onY[i >> 1]);
        visible[i] = {std::max(kx.lo, ky.lo), std::min(kx.hi, ky.hi)};
      }
      const int count = MergeSpans(visible, 4);
      for (int i = 0; i < count; ++i)
        for (int64_t k = visible[i].lo; k <= visible[i].hi; ++k)
          PlotEllipsePoints(ink, x, y, CursorAt(cx, targetX, k), CursorAt(cy, targetY, k));
      cx = targetX;
      cy = targetY;
    }
  }
  if (took) UnlockBackbuffer();
}
void ApiDrawEllipse2(int x, int y, int radiusX, int radiusY) {
  ApiDrawEllipse(x, y, radiusX, radiusY);
}

void CopyArea(int destX, int destY, int width, int height, int sourceX, int sourceY) {
  gfx::Device* device = g_Basic2D.Device;
  gfx::Surface* target = g_Basic2D.Core ? g_Basic2D.Core->CurrentTarget : nullptr;
  if (!device || !target) return;
  gfx::SurfaceDesc desc{};
  target->GetDesc(&desc);
  // In 64 bits: a place and a size the command accepts may not fit in 32 together.
  const int64_t targetWidth = desc.width, targetHeight = desc.height;
  const int64_t right = std::min(int64_t{sourceX} + width, targetWidth);
  const int64_t bottom = std::min(int64_t{sourceY} + height, targetHeight);
  const int64_t destRight = destX + (right - sourceX), destBottom = destY + (bottom - sourceY);
  // Rectangles that leave the target copy nothing.
  if (sourceX < 0 || sourceY < 0 || right <= sourceX || bottom <= sourceY || destX < 0 ||
      destY < 0 || destRight > targetWidth || destBottom > targetHeight)
    return;
  // Inside the target every edge fits in 32 bits.
  const gfx::Rect source{sourceX, sourceY, static_cast<int32_t>(right),
                         static_cast<int32_t>(bottom)};
  const gfx::Rect dest{destX, destY, static_cast<int32_t>(destRight),
                       static_cast<int32_t>(destBottom)};
  // Through a copy of the whole target, so overlapping areas come out right.
  gfx::Surface* copy = nullptr;
  if (gfx::Failed(device->CreateRenderTarget(desc.width, desc.height, desc.format,
                                             gfx::kMultiSampleNone, 0, 1, &copy)))
    return;
  if (gfx::Succeeded(device->StretchRect(target, nullptr, copy, nullptr, gfx::kTexfNone)))
    device->StretchRect(copy, &source, target, &dest, gfx::kTexfNone);
  copy->Release();
}
void ApiCopyArea(int destX, int destY, int width, int height, int sourceX, int sourceY) {
  CopyArea(destX, destY, width, height, sourceX, sourceY);
}

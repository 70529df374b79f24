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

void PlotCirclePoints(uint32_t color, int x, int y, int a, int b) {
  PlotClipped(color, x + a, y + b);
  PlotClipped(color, x - a, y + b);
  PlotClipped(color, x + a, y - b);
  PlotClipped(color, x - a, y - b);
  PlotClipped(color, x + b, y + a);
  PlotClipped(color, x - b, y + a);
  PlotClipped(color, x + b, y - a);
  PlotClipped(color, x - b, y - a);
}

void PlotEllipsePoints(uint32_t color, int x, int y, int cx, int cy) {
  PlotClipped(color, x + cx, y + cy);
  PlotClipped(color, x - cx, y + cy);
  PlotClipped(color, x + cx, y - cy);
  PlotClipped(color, x - cx, y - cy);
}

int StepToward(int from, int to) { return from < to ? from + 1 : from > to ? from - 1 : from; }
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
    int d = 1 - radius, a = 0, b = radius;
    PlotCirclePoints(ink, x, y, a, b);
    while (radius > 0 && b > a) {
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
  if (took) UnlockBackbuffer();
}
void ApiDrawCircle(int x, int y, int radius) { DrawCircle(x, y, radius); }

void ApiDrawEllipse(int x, int y, int radiusX, int radiusY) {
  const bool took = TakeLockForCommand();
  if (g_Basic2D.Locked) {
    const uint32_t ink = InkColor();
    // The cursor walks to each point of the first turn, plotting every step; it starts on the
    // top point without plotting it.
    int cx = 0, cy = radiusY;
    for (double t = 0.0; t < 2.0; t += 0.001) {
      const int targetX = static_cast<int>(std::sin(t) * radiusX);
      const int targetY = static_cast<int>(std::cos(t) * radiusY);
      while (cx != targetX || cy != targetY) {
        cx = StepToward(cx, targetX);
        cy = StepToward(cy, targetY);
        PlotEllipsePoints(ink, x, y, cx, cy);
      }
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
  const int targetWidth = static_cast<int>(desc.width), targetHeight = static_cast<int>(desc.height);
  const int right = std::min(sourceX + width, targetWidth);
  const int bottom = std::min(sourceY + height, targetHeight);
  const gfx::Rect source{sourceX, sourceY, right, bottom};
  const gfx::Rect dest{destX, destY, destX + (right - sourceX), destY + (bottom - sourceY)};
  // Rectangles that leave the target copy nothing.
  if (sourceX < 0 || sourceY < 0 || right <= sourceX || bottom <= sourceY || destX < 0 ||
      destY < 0 || dest.right > targetWidth || dest.bottom > targetHeight)
    return;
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

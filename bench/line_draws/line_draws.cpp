// The device's cost of many one-line draws, as 2D drawing issues them (DrawLine: one line of
// pretransformed coloured vertices per draw), with a filled box drawn after every tenth line so
// that line and triangle draws alternate as they do in a frame of 2D drawing and text.
//
//   line_draws [lines=4000] [frames=100]
//   prints: ms_per_frame=X cpu_ms_per_frame=Y process_cpu_ms_per_frame=Z
#include <epoxy/gl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/gfx/device.h"

using namespace platform::gfx;

namespace {

constexpr int kWidth = 640, kHeight = 480, kWarmUpFrames = 5;

struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
};

double CpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void Frame(Device* device, int lines, int frame) {
  device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  device->BeginScene();
  device->SetFVF(kFvfXyzRhw | kFvfDiffuse);
  for (int i = 0; i < lines; ++i) {
    const float x = float((i * 37 + frame) % kWidth), y = float((i * 53) % kHeight);
    const Vertex line[2] = {{x, y, 0, 1, 0xFFFFFFFF}, {float((i * 91) % kWidth), float((i * 17 + frame) % kHeight), 0, 1, 0xFF00FF00}};
    device->DrawPrimitiveUP(kPtLineList, 1, line, sizeof(Vertex));
    if (i % 10 == 9) {
      const Vertex box[4] = {{x, y, 0, 1, 0xFF202020}, {x + 8, y, 0, 1, 0xFF202020}, {x, y + 8, 0, 1, 0xFF202020},
                             {x + 8, y + 8, 0, 1, 0xFF202020}};
      device->DrawPrimitiveUP(kPtTriangleStrip, 2, box, sizeof(Vertex));
    }
  }
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4000;
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  Direct3D* d3d = CreateDirect3D(kSdkVersion);
  if (!d3d) return 1;
  PresentParameters params{};
  params.backBufferWidth = kWidth;
  params.backBufferHeight = kHeight;
  params.backBufferFormat = kFmtX8R8G8B8;
  params.windowed = 1;
  params.swapEffect = kSwapCopy;
  params.presentationInterval = kPresentIntervalImmediate;
  Device* device = nullptr;
  if (d3d->CreateDevice(0, kDevTypeHal, nullptr, kCreateHardwareVertexProcessing, &params, &device) != kOk) return 1;
  for (int f = 0; f < kWarmUpFrames; ++f) Frame(device, lines, f);
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = CpuMs(CLOCK_THREAD_CPUTIME_ID), process0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  for (int f = 0; f < frames; ++f) Frame(device, lines, f);
  glFinish();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("ms_per_frame=%.3f cpu_ms_per_frame=%.3f process_cpu_ms_per_frame=%.3f\n", wall / frames,
              (CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu0) / frames, (CpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0) / frames);
  device->Release();
  d3d->Release();
  return 0;
}

// The demonstration's scene, unpaced: a cube and spheres on the edges of squares, placed every
// frame by their rigid bodies. Prints one line:
//   spheres=N frames=F ms_per_frame=X meshes=M triangles=T draw_calls=C engine_ms=E driver_ms=D
//   present_ms=P process_cpu_ms=Q peak_rss_mb=R setup_ms=S
// meshes, triangles and the device's draw calls are per frame; the three _ms figures split the
// main thread's CPU time per frame: inside the device's draws and clears (driver), inside Present
// (present), and the rest of the frame (engine), measured in a run of their own after the timed one.
// process_cpu_ms is every thread's CPU time per timed frame, the driver's rasteriser threads
// included: the work a frame costs, less disturbed than the wall clock by a loaded machine.
// setup_ms is the wall time from the first command to the end of the first frame: making the
// objects and putting them in the buffer pools; setup_objects_ms is its part up to the first frame
// (the objects made, placed and coloured, the camera set), the rest is the first frame's own work.
// Arguments: sphere count (default 559), frame count (default 1080), and --at-rest to leave the
// bodies unpushed (the game's scene before any click); otherwise every body is pushed and the
// spheres orbit. --passes then counts one more frame's passes (bench/common/pass_log.h), and
// --passes-each lists them one by one. --capture FILE then writes the next frame shown in the window
// as a binary PPM (to compare pictures pixel for pixel). --setup-only prints setup_ms after the
// first frame and stops. Larger counts repeat the two squares on more planes between z = -35 and
// z = +35.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/common/noop_driver.h"
#include "bench/common/pass_log.h"
#include "engine/core/module_entries.h"
#include "game/engine_commands.h"
#include "game/rigid_body.h"
#include "platform/gfx/device.h"

namespace {
constexpr int kEdgeHalf = 35;
constexpr int kPositionsPerSquare = 4 * 2 * kEdgeHalf;  // four edges of 70
constexpr int kWarmUpFrames = 60;

struct Offset { int x, y, z; };

// The game's layout: per plane the four edges of a square, in the game's edge order.
std::vector<Offset> Layout(int count) {
  // count + 1 positions: body 0 takes the first and carries no sphere.
  const int planes = std::max(2, (count + kPositionsPerSquare) / kPositionsPerSquare);
  std::vector<Offset> offsets;
  for (int plane = 0; plane < planes && int(offsets.size()) <= count; ++plane) {
    const int z = -kEdgeHalf + (2 * kEdgeHalf * plane) / (planes - 1);
    for (int edge = 0; edge < 4; ++edge)
      for (int i = -kEdgeHalf; i < kEdgeHalf; ++i) {
        const Offset corners[4] = {{i, -kEdgeHalf, z}, {-kEdgeHalf, i, z}, {i, kEdgeHalf, z},
                                   {kEdgeHalf, i, z}};
        offsets.push_back(corners[edge]);
      }
  }
  return offsets;
}

double CpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }

int g_Passes = 0;  // 1 counts one frame's passes, 2 lists them too
const char* g_CapturePath = nullptr;

// Writes what the window shows as a binary PPM. Reading the front buffer makes the device keep a
// front image from then on, so this comes after every measured frame.
void CaptureShownFrame(platform::gfx::Device* device, const char* path) {
  namespace gfx = platform::gfx;
  gfx::Surface* backBuffer = nullptr;
  if (!device || !gfx::Succeeded(device->GetBackBuffer(0, 0, gfx::kBackBufferMono, &backBuffer))) return;
  gfx::SurfaceDesc desc{};
  backBuffer->GetDesc(&desc);
  backBuffer->Release();
  gfx::Surface* shown = nullptr;
  if (!gfx::Succeeded(device->CreateOffscreenPlainSurface(desc.width, desc.height, gfx::kFmtA8R8G8B8,
                                                          gfx::kPoolSystemMem, &shown)))
    return;
  gfx::LockedRect locked{};
  if (gfx::Succeeded(device->GetFrontBufferData(0, shown)) &&
      gfx::Succeeded(shown->LockRect(&locked, nullptr, 0))) {
    if (FILE* file = std::fopen(path, "wb")) {
      std::fprintf(file, "P6\n%u %u\n255\n", desc.width, desc.height);
      std::vector<unsigned char> row(size_t(desc.width) * 3);
      for (uint32_t y = 0; y < desc.height; ++y) {
        const auto* pixels = reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.bits) +
                                                               size_t(y) * size_t(locked.pitch));
        for (uint32_t x = 0; x < desc.width; ++x) {
          row[x * 3 + 0] = (pixels[x] >> 16) & 0xFF;
          row[x * 3 + 1] = (pixels[x] >> 8) & 0xFF;
          row[x * 3 + 2] = pixels[x] & 0xFF;
        }
        std::fwrite(row.data(), 1, row.size(), file);
      }
      std::fclose(file);
    }
    shown->UnlockRect();
  }
  shown->Release();
}
bool g_SetupOnly = false;  // stop after the first frame, for profiling the set-up alone

void RunBenchmark(int sphereCount, int frameCount, bool atRest) {
  const auto setupStart = std::chrono::steady_clock::now();
  ApiSyncOn();
  ApiSyncRate(0);
  ApiCreateCubeObject(1000000, 30.0f);
  const std::vector<Offset> offsets = Layout(sphereCount);
  // Body 0 has no sphere, as in the game; bodies 1..N carry spheres 1..N.
  std::vector<RigidBody> bodies(sphereCount + 1);
  for (int n = 0; n <= sphereCount; ++n) {
    bodies[n].Init(n, offsets[n].x, offsets[n].y, offsets[n].z);
    if (!atRest) bodies[n].ApplyPush({0, 0, 5}, offsets[n].x, offsets[n].y, offsets[n].z);
  }
  ApiPositionCurrentCamera(35, 35, -70);
  const double objectsMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - setupStart).count();

  auto frame = [&] {
    ApiTextAt(0, 0, "Use the up and down arrow keys to move the camera");
    for (RigidBody& body : bodies) body.Step();
    for (RigidBody& body : bodies) body.PlaceObject();
    ApiSync();
  };
  double setupMs = 0;
  for (int i = 0; i < kWarmUpFrames && LoopKit(); ++i) {
    frame();
    if (i == 0)
      setupMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                          setupStart).count();
    if (g_SetupOnly) {
      std::printf("spheres=%d setup_ms=%.1f setup_objects_ms=%.1f\n", sphereCount, setupMs, objectsMs);
      return;
    }
  }
  platform::gfx::Device* device = ApiGetDirect3DDevice();
  auto statistics = [device] {
    return device ? device->GetStatistics() : platform::gfx::Device::Statistics{};
  };
  // The frame time is taken with the device's CPU clocks off: reading a thread's CPU clock is a
  // system call, and two per draw would be counted in the frame.
  const platform::gfx::Device::Statistics before = statistics();
  const auto start = std::chrono::steady_clock::now();
  const double processStart = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  int drawn = 0;
  double meshes = 0, triangles = 0;
  for (; drawn < frameCount && LoopKit(); ++drawn) {
    frame();
    meshes += ApiGetObjectStatistic(5);
    triangles += ApiGetObjectStatistic(1);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              start).count();
  const double processMs = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
  const platform::gfx::Device::Statistics after = statistics();
  // Then the split, over a third as many frames (at least the warm-up's) with the clocks on.
  if (device) device->SetCpuTiming(true);
  const platform::gfx::Device::Statistics splitBefore = statistics();
  const double cpuStart = ThreadCpuMs();
  int split = 0;
  for (const int splitFrames = std::max(kWarmUpFrames, frameCount / 3); split < splitFrames && LoopKit(); ++split)
    frame();
  const double cpuMs = ThreadCpuMs() - cpuStart;
  const platform::gfx::Device::Statistics splitAfter = statistics();
  if (device) device->SetCpuTiming(false);
  const double perFrame = drawn ? 1.0 / drawn : 0.0;
  const double perSplitFrame = split ? 1.0 / split : 0.0;
  const double driverMs = double(splitAfter.drawCpuNanoseconds - splitBefore.drawCpuNanoseconds) / 1e6;
  const double presentMs = double(splitAfter.presentCpuNanoseconds - splitBefore.presentCpuNanoseconds) / 1e6;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("spheres=%d frames=%d ms_per_frame=%.3f meshes=%.0f triangles=%.0f draw_calls=%.0f "
              "engine_ms=%.3f driver_ms=%.3f present_ms=%.3f process_cpu_ms=%.3f peak_rss_mb=%.1f "
              "setup_ms=%.1f setup_objects_ms=%.1f\n",
              sphereCount, drawn, ms * perFrame, meshes * perFrame, triangles * perFrame,
              double(after.drawCalls - before.drawCalls) * perFrame,
              (cpuMs - driverMs - presentMs) * perSplitFrame, driverMs * perSplitFrame,
              presentMs * perSplitFrame, processMs * perFrame,
              double(usage.ru_maxrss) / 1024.0, setupMs, objectsMs);
  if (g_Passes) bench::PrintFramePasses(device, g_Passes == 2, frame);
  if (g_CapturePath && LoopKit()) {
    frame();  // presents the frame before it: the window shows one whole frame, text included
    CaptureShownFrame(device, g_CapturePath);
  }
}

int g_SphereCount = 559;
int g_FrameCount = 1080;
bool g_AtRest = false;
void Run() { RunBenchmark(g_SphereCount, g_FrameCount, g_AtRest); }
}  // namespace

int main(int argc, char** argv) {
  bench::AvoidNoopThreadedContext();
  int position = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--at-rest") == 0) g_AtRest = true;
    else if (std::strcmp(argv[i], "--setup-only") == 0) g_SetupOnly = true;
    else if (std::strcmp(argv[i], "--passes") == 0) g_Passes = std::max(g_Passes, 1);
    else if (std::strcmp(argv[i], "--passes-each") == 0) g_Passes = 2;
    else if (std::strcmp(argv[i], "--capture") == 0 && i + 1 < argc) g_CapturePath = argv[++i];
    else if (position++ == 0) g_SphereCount = std::max(0, std::atoi(argv[i]));
    else g_FrameCount = std::max(1, std::atoi(argv[i]));
  }
  static char commandLine[] = "";
  return WinMain(nullptr, nullptr, commandLine, 1, Run);
}

// Loads a run-length coded BMP that covers a large picture with a few kilobytes (3,104 x 5,889
// by default) through the engine's image load, as a game does, and prints one line:
//   file_bytes=B picture=WxH texture=WxH levels=L texture_mb=T ms=M peak_heap_mb=P extra_bytes_per_pixel=E
// texture_mb is the final texture's level chain (4 bytes a pixel); peak_heap_mb the most heap the
// load held at once above what was held before it (the sanitizer's allocator count when built
// with AddressSanitizer, else the rise of the peak resident size); extra_bytes_per_pixel is what
// the load held beyond the final texture, per pixel of the texture's top level.
// Arguments: width and height of the picture (defaults 3104 5889).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/core/module_entries.h"
#include "engine/image2d/image_api.h"
#include "game/engine_commands.h"
#include "platform/gfx/device.h"
#include "tests/support/allocation_peak.h"
#include "tests/support/rle_bmp.h"

namespace {
rle_bmp::Layout g_Layout;
#ifndef KORVEX_ALLOCATION_PEAK
size_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return size_t(usage.ru_maxrss) * 1024;
}
#endif

void Run() {
  const std::string path = "/tmp/korvex-bench-rle-" + std::to_string(::getpid()) + ".bmp";
  const std::vector<uint8_t> file = rle_bmp::Rle8Bmp(g_Layout);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
#ifdef KORVEX_ALLOCATION_PEAK
  double ms = 0;
  const size_t peak = allocation_peak::PeakOf([&] {
    const auto start = std::chrono::steady_clock::now();
    ApiLoadImage(path.c_str(), 1);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  });
#else
  const size_t before = PeakResidentBytes();
  const auto start = std::chrono::steady_clock::now();
  ApiLoadImage(path.c_str(), 1);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const size_t after = PeakResidentBytes(), peak = after > before ? after - before : 0;
#endif
  std::remove(path.c_str());
  auto* texture = static_cast<platform::gfx::Texture*>(ApiGetImageTexture(1));
  if (!texture) {
    std::printf("the picture did not load\n");
    return;
  }
  platform::gfx::SurfaceDesc top{};
  texture->GetLevelDesc(0, &top);
  size_t textureBytes = 0;
  for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
    platform::gfx::SurfaceDesc desc{};
    texture->GetLevelDesc(level, &desc);
    textureBytes += size_t(desc.width) * desc.height * 4;
  }
  const double pixels = double(top.width) * top.height;
  std::printf("file_bytes=%zu picture=%ux%u texture=%ux%u levels=%u texture_mb=%.1f ms=%.0f peak_heap_mb=%.1f "
              "extra_bytes_per_pixel=%.2f\n",
              file.size(), g_Layout.width, g_Layout.height, top.width, top.height, texture->GetLevelCount(),
              double(textureBytes) / 1048576.0, ms, double(peak) / 1048576.0,
              (double(peak) - double(textureBytes)) / pixels);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    g_Layout.width = uint32_t(std::atoi(argv[1]));
    g_Layout.height = uint32_t(std::atoi(argv[2]));
  }
  static char commandLine[] = "";
  return WinMain(nullptr, nullptr, commandLine, 1, Run);
}

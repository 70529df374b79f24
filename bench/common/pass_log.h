// Prints what each pass of one frame shades, from the device's pass log: one line
//   passes draws=D draw_fragments=F blended_draws=B blended_fragments=G clears=C clear_pixels=P
//          copies=K copy_pixels=Q screens=S
// then, with `each`, one line per pass in call order ("  draw primitives=N fragments=F [blended]",
// "  clear flags=tzs pixels=P", "  copy pixels=P"). screens: every fragment and pixel written,
// counted in whole back buffers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/gfx/device.h"

namespace bench {

// Runs `frame` once with pass counting on and prints its log.
template <typename Frame>
void PrintFramePasses(platform::gfx::Device* device, bool each, Frame frame) {
  using Entry = platform::gfx::Device::PassEntry;
  if (!device) return;
  int width = 0, height = 0;
  platform::gfx::Surface* backBuffer = nullptr;
  if (platform::gfx::Succeeded(device->GetBackBuffer(0, 0, platform::gfx::kBackBufferMono, &backBuffer))) {
    platform::gfx::SurfaceDesc desc{};
    backBuffer->GetDesc(&desc);
    width = int(desc.width), height = int(desc.height);
    backBuffer->Release();
  }
  device->TakePassLog(nullptr, 0);
  device->SetPassCounting(true);
  frame();
  device->SetPassCounting(false);
  std::vector<Entry> log(size_t(1) << 18);
  log.resize(std::min<size_t>(log.size(), device->TakePassLog(log.data(), uint32_t(log.size()))));
  uint64_t counts[3] = {}, pixels[3] = {}, blendedDraws = 0, blendedFragments = 0;
  for (const Entry& e : log) {
    ++counts[e.kind];
    pixels[e.kind] += e.pixels;
    if (e.kind == Entry::kDraw && e.blended) ++blendedDraws, blendedFragments += e.pixels;
  }
  const double screen = double(width) * double(height);
  std::printf("passes draws=%llu draw_fragments=%llu blended_draws=%llu blended_fragments=%llu clears=%llu "
              "clear_pixels=%llu copies=%llu copy_pixels=%llu screens=%.3f\n",
              (unsigned long long)counts[0], (unsigned long long)pixels[0], (unsigned long long)blendedDraws,
              (unsigned long long)blendedFragments, (unsigned long long)counts[1],
              (unsigned long long)pixels[1], (unsigned long long)counts[2], (unsigned long long)pixels[2],
              screen > 0 ? double(pixels[0] + pixels[1] + pixels[2]) / screen : 0.0);
  if (!each) return;
  for (const Entry& e : log) {
    if (e.kind == Entry::kDraw)
      std::printf("  draw primitives=%u fragments=%llu%s\n", e.primitives, (unsigned long long)e.pixels,
                  e.blended ? " blended" : "");
    else if (e.kind == Entry::kClear)
      std::printf("  clear flags=%s%s%s pixels=%llu\n", e.clearFlags & platform::gfx::kClearTarget ? "t" : "",
                  e.clearFlags & platform::gfx::kClearZBuffer ? "z" : "",
                  e.clearFlags & platform::gfx::kClearStencil ? "s" : "", (unsigned long long)e.pixels);
    else
      std::printf("  copy pixels=%llu\n", (unsigned long long)e.pixels);
  }
}

}  // namespace bench

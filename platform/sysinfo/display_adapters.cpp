// The display adapters: DRM cards from /sys, else the GL context current on this thread (a
// software renderer shares the machine's memory, so its video memory is the physical memory, as
// Mesa reports it).
#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sysinfo/dxdiag.h"
#include "platform/sysinfo/memory_status.h"

namespace platform::sysinfo {

namespace {

constexpr unsigned kGlVendor = 0x1F00, kGlRenderer = 0x1F01, kGlVersion = 0x1F02;
constexpr unsigned kGlNumExtensions = 0x821D, kGlExtensions = 0x1F03;
constexpr unsigned kGlDedicatedVideoMemoryNvx = 0x9047;  // kB, with GL_NVX_gpu_memory_info

// A file that is missing or cannot be read gives an empty string, since getline leaves the line as
// it was when the stream never opened.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Reads the mode of SDL's display 0 whichever adapter is passed. Without the video subsystem the
// three fields keep their zeros.
void FillScreenSize(DisplayAdapterInfo& adapter) {
  SDL_DisplayMode mode{};
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetCurrentDisplayMode(0, &mode) == 0) {
    adapter.width = uint32_t(mode.w);
    adapter.height = uint32_t(mode.h);
    // Formats with 24 colour bits, such as XRGB8888, are reported as 32; other depths pass
    // unchanged, so a 16-bit mode stays 16.
    adapter.bitsPerPixel = SDL_BITSPERPIXEL(mode.format) == 24 ? 32 : SDL_BITSPERPIXEL(mode.format);
  }
}

// Matches case-sensitive parts of the GL renderer string, so a name with version details after
// "llvmpipe" still counts.
bool IsSoftwareRenderer(const std::string& renderer) {
  return renderer.find("llvmpipe") != std::string::npos ||
         renderer.find("softpipe") != std::string::npos ||
         renderer.find("Software") != std::string::npos;
}

// Needs a GL context current on the calling thread, because the strings are asked of that context.
// The adapter may be partly filled when the result is false, so callers use it only on true.
bool FromGlContext(DisplayAdapterInfo* adapter) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_GL_GetCurrentContext()) return false;
  using GetString = const unsigned char* (*)(unsigned);
  using GetStringi = const unsigned char* (*)(unsigned, unsigned);
  using GetIntegerv = void (*)(unsigned, int*);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  auto getStringi = reinterpret_cast<GetStringi>(SDL_GL_GetProcAddress("glGetStringi"));
  auto getIntegerv = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
  // glGetStringi is left out of this test: without it the extension loop below does not run and
  // the dedicated memory query is skipped.
  if (!getString || !getIntegerv) return false;
  auto text = [&](unsigned name) {
    const unsigned char* s = getString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  adapter->description = adapter->chipType = text(kGlRenderer);
  adapter->manufacturer = text(kGlVendor);
  adapter->driverVersion = text(kGlVersion);
  bool nvx = false;
  int count = 0;
  // A context that does not know this query raises a GL error and leaves count at 0, so the loop
  // finds nothing.
  getIntegerv(kGlNumExtensions, &count);
  for (int i = 0; getStringi && i < count && !nvx; ++i) {
    const unsigned char* e = getStringi(kGlExtensions, unsigned(i));
    nvx = e && std::string(reinterpret_cast<const char*>(e)) == "GL_NVX_gpu_memory_info";
  }
  if (nvx) {
    int kilobytes = 0;
    getIntegerv(kGlDedicatedVideoMemoryNvx, &kilobytes);
    // Widened to 64 bits before the multiplication: 8388608 kB becomes 8589934592 bytes, which 32
    // bits could not hold. A negative answer counts as 0, unknown.
    adapter->memoryBytes = uint64_t(kilobytes > 0 ? kilobytes : 0) * 1024;
  } else if (IsSoftwareRenderer(adapter->description)) {
    MemoryStatus memory;
    if (GlobalMemoryStatus(&memory)) adapter->memoryBytes = memory.totalPhysical;
  }
  return !adapter->description.empty();
}

}  // namespace

std::vector<DisplayAdapterInfo> FindDisplayAdapters() {
  std::vector<DisplayAdapterInfo> adapters;
  std::error_code ignored;
  // With the error code form, a missing /sys/class/drm gives an empty range instead of an
  // exception, and the GL context becomes the only source.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", ignored)) {
    const std::string name = entry.path().filename().string();
    // "card0" has five characters and only digits after "card", so it passes; "renderD128" fails
    // the prefix test.
    if (name.size() < 5 || name.compare(0, 4, "card") != 0 ||
        name.find_first_not_of("0123456789", 4) != std::string::npos)
      continue;  // connectors ("card0-HDMI-A-1") are not adapters
    const std::string device = entry.path().string() + "/device";
    DisplayAdapterInfo adapter;
    adapter.vendorId = ReadLine(device + "/vendor");
    adapter.deviceId = ReadLine(device + "/device");
    const std::filesystem::path driver = std::filesystem::read_symlink(device + "/driver", ignored);
    adapter.description = adapter.chipType = driver.filename().string() + " " + adapter.deviceId;
    const std::string vram = ReadLine(device + "/mem_info_vram_total");
    // An absent file reads as empty text, which converts to 0, the mark for unknown memory.
    adapter.memoryBytes = std::strtoull(vram.c_str(), nullptr, 10);
    adapters.push_back(adapter);
  }
  DisplayAdapterInfo gl;
  if (FromGlContext(&gl)) {
    if (adapters.empty())
      adapters.push_back(gl);
    else {  // the context names the first card better than its ids do
      adapters[0].description = gl.description;
      adapters[0].manufacturer = gl.manufacturer;
      adapters[0].chipType = gl.chipType;
      adapters[0].driverVersion = gl.driverVersion;
      // The card's own figure wins; the GL figure only fills a zero. The vendor and device ids
      // also stay as read from /sys.
      if (!adapters[0].memoryBytes) adapters[0].memoryBytes = gl.memoryBytes;
    }
  }
  for (DisplayAdapterInfo& adapter : adapters) FillScreenSize(adapter);
  return adapters;
}

}  // namespace platform::sysinfo

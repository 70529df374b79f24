// Message boxes as log lines, the screen saver switch, COM no-ops, system colours, OS version.
#include "platform/win/system.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/win/codepage.h"

namespace platform::win {
namespace {

// 0x00BBGGRR of the classic scheme, COLOR_SCROLLBAR (0) to COLOR_MENUBAR (30).
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
uint32_t g_SysColors[kColorCount] = {
    Rgb(212, 208, 200), Rgb(58, 110, 165),  Rgb(10, 36, 106),   Rgb(128, 128, 128),
    Rgb(212, 208, 200), Rgb(255, 255, 255), Rgb(0, 0, 0),       Rgb(0, 0, 0),
    Rgb(0, 0, 0),       Rgb(255, 255, 255), Rgb(212, 208, 200), Rgb(212, 208, 200),
    Rgb(128, 128, 128), Rgb(10, 36, 106),   Rgb(255, 255, 255), Rgb(212, 208, 200),
    Rgb(128, 128, 128), Rgb(128, 128, 128), Rgb(0, 0, 0),       Rgb(212, 208, 200),
    Rgb(255, 255, 255), Rgb(64, 64, 64),    Rgb(212, 208, 200), Rgb(0, 0, 0),
    Rgb(255, 255, 225), Rgb(181, 181, 181), Rgb(0, 0, 128),     Rgb(166, 202, 240),
    Rgb(192, 192, 192), Rgb(49, 106, 197),  Rgb(236, 233, 216)};
std::mutex g_SysColorMutex;

std::once_flag g_ScreenSaverOnce;
bool g_ScreenSaverActive = true;  // the switch when no video subsystem runs
bool g_ScreenSaverAtStart = true;

void RestoreScreenSaver() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    if (g_ScreenSaverAtStart)
      SDL_EnableScreenSaver();
    else
      SDL_DisableScreenSaver();
  }
}

}  // namespace

int MessageBox(Window*, const char* text, const char* caption, uint32_t type) {
  std::fprintf(stderr, "%s: %s\n", Cp1252ToUtf8(caption ? caption : "Error").c_str(),
               Cp1252ToUtf8(text ? text : "").c_str());
  static constexpr int kButtons[6][3] = {{kIdOk, 0, 0},
                                         {kIdOk, kIdCancel, 0},
                                         {kIdAbort, kIdRetry, kIdIgnore},
                                         {kIdYes, kIdNo, kIdCancel},
                                         {kIdYes, kIdNo, 0},
                                         {kIdRetry, kIdCancel, 0}};
  const uint32_t kind = type & 0xF;
  if (kind > 5) return kIdOk;
  const uint32_t pick = (type >> 8) & 3;
  // A default button beyond the box's buttons falls back to the first, as on Windows.
  return pick < 3 && kButtons[kind][pick] != 0 ? kButtons[kind][pick] : kButtons[kind][0];
}

void SetScreenSaverActive(bool active) {
  std::call_once(g_ScreenSaverOnce, [] {
    g_ScreenSaverAtStart = GetScreenSaverActive();
    std::atexit(RestoreScreenSaver);
  });
  g_ScreenSaverActive = active;
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    if (active)
      SDL_EnableScreenSaver();
    else
      SDL_DisableScreenSaver();
  }
}

bool GetScreenSaverActive() {
  return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_IsScreenSaverEnabled() == SDL_TRUE : g_ScreenSaverActive;
}

int32_t CoInitialize() { return kSOk; }
void CoUninitialize() {}

uint32_t GetSysColor(int index) {
  std::lock_guard lock(g_SysColorMutex);
  return index >= 0 && index < kColorCount ? g_SysColors[index] : 0;
}

bool SetSysColors(int count, const int* indexes, const uint32_t* colors) {
  if (count < 0 || (count > 0 && (!indexes || !colors))) return false;
  std::lock_guard lock(g_SysColorMutex);
  for (int i = 0; i < count; ++i)
    if (indexes[i] >= 0 && indexes[i] < kColorCount) g_SysColors[indexes[i]] = colors[i] & 0xFFFFFF;
  return true;
}

OsVersion GetOsVersion() { return OsVersion{}; }
bool IsVistaOrLater() { return GetOsVersion().major >= 6; }

ZeroedBytes::ZeroedBytes(size_t count)
    : memory_(static_cast<uint8_t*>(std::calloc(count ? count : 1, 1))), size_(count) {
  if (!memory_) throw std::bad_alloc();
}

namespace {
void CopyHeapLeavingOutZeroPages(uint8_t* to, const uint8_t* from, size_t count, bool toIsZero) {
  static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  static const std::vector<uint8_t> zeros(page);
  // The kernel's page map tells, per page, whether it is resident or swapped; a private
  // anonymous page that is neither has never been written. Small copies are not worth asking.
  const int map = count >= 64 * page ? ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC) : -1;
  if (map < 0) {
    std::memcpy(to, from, count);
    return;
  }
  const uintptr_t start = uintptr_t(from), end = start + count;
  constexpr uint64_t kResidentOrSwapped = 3ull << 62;
  uint64_t entries[512];
  for (uintptr_t at = start; at < end;) {
    const uintptr_t firstPage = at / page;
    const size_t pages = std::min<size_t>(512, (end - 1) / page - firstPage + 1);
    const ssize_t read = ::pread(map, entries, pages * sizeof entries[0], off_t(firstPage * sizeof entries[0]));
    if (read != ssize_t(pages * sizeof entries[0])) {
      std::memcpy(to + (at - start), from + (at - start), end - at);  // no map: copy it all
      break;
    }
    for (size_t i = 0; i < pages; ++i) {
      const uintptr_t pageEnd = std::min<uintptr_t>((firstPage + i + 1) * page, end);
      // A page only ever read is mapped to the kernel's shared zero page and shows as resident:
      // it, like any page of zeros, is already in the destination.
      const uint8_t* bytes = from + (at - start);
      uint8_t* into = to + (at - start);
      if ((entries[i] & kResidentOrSwapped) && std::memcmp(bytes, zeros.data(), pageEnd - at) != 0)
        std::memcpy(into, bytes, pageEnd - at);
      else if (!toIsZero && std::memcmp(into, zeros.data(), pageEnd - at) != 0)
        std::memset(into, 0, pageEnd - at);
      at = pageEnd;
    }
  }
  ::close(map);
}
}  // namespace

void CopyHeapIntoZeroed(uint8_t* to, const uint8_t* from, size_t count) {
  CopyHeapLeavingOutZeroPages(to, from, count, true);
}

void CopyHeapSparsely(uint8_t* to, const uint8_t* from, size_t count) {
  CopyHeapLeavingOutZeroPages(to, from, count, false);
}

}  // namespace platform::win

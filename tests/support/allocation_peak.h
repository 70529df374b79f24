// The most heap held at once during a piece of work in this process, above what was held when it
// began, from the sanitizer allocator's own count (read in a malloc hook, which is exact); 0 in a
// build without AddressSanitizer. For work that cannot run in a child process (it needs the
// graphics device); tests/engine/importers/peak_heap.h measures in a child.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KORVEX_ALLOCATION_PEAK 1
// The sanitizer runtime's allocator interface (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace allocation_peak {
inline size_t g_Start = 0, g_Peak = 0;
inline bool g_Tracking = false;

#ifdef KORVEX_ALLOCATION_PEAK
inline void OnMalloc(const volatile void*, size_t) {
  if (!g_Tracking) return;
  const size_t now = __sanitizer_get_current_allocated_bytes();
  if (now > g_Start && now - g_Start > g_Peak) g_Peak = now - g_Start;
}
inline void OnFree(const volatile void*) {}
#endif

template <typename Work>
size_t PeakOf(Work work) {
#ifdef KORVEX_ALLOCATION_PEAK
  // The runtime takes a few hooks per process and never lets go of them: one, installed once.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  (void)installed;
  g_Start = __sanitizer_get_current_allocated_bytes();
#endif
  g_Peak = 0;
  g_Tracking = true;
  work();
  g_Tracking = false;
  return g_Peak;
}
}  // namespace allocation_peak

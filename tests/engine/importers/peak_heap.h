// Runs a piece of work in a child process and reports the most heap it held at once above what
// the process held when the work began. Under AddressSanitizer the allocator's own count of
// allocated bytes is read in a malloc hook, which is exact; the child stops as soon as the work
// passes its limit, so a fault that would take gigabytes costs the machine only the limit. Without
// the sanitizer the child's peak resident size stands in (less exact, the same order).
#pragma once
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define KORVEX_ALLOCATOR_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEX_ALLOCATOR_HOOKS 1
#endif
#endif
#ifdef KORVEX_ALLOCATOR_HOOKS
// The sanitizer runtime's allocator interface (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
#endif

struct HeapOutcome {
  bool finished = false;    // the work ran to its end within the limit
  bool result = false;      // what the work returned
  bool overLimit = false;   // stopped when the heap passed the limit
  uint64_t peakBytes = 0;   // the most heap held above the starting point
};

namespace peak_heap_detail {
inline uint64_t g_Start = 0, g_Peak = 0, g_Limit = 0;
constexpr int kOverLimitExit = 86;

#ifdef KORVEX_ALLOCATOR_HOOKS
inline void OnMalloc(const volatile void*, size_t) {
  const uint64_t now = __sanitizer_get_current_allocated_bytes();
  if (now > g_Start && now - g_Start > g_Peak) g_Peak = now - g_Start;
  if (g_Peak > g_Limit) _exit(kOverLimitExit);
}
inline void OnFree(const volatile void*) {}
#endif

inline uint64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return uint64_t(usage.ru_maxrss) * 1024;
}
}  // namespace peak_heap_detail

inline HeapOutcome MeasurePeakHeap(uint64_t limitBytes, const std::function<bool()>& work) {
  namespace d = peak_heap_detail;
  int channel[2];
  HeapOutcome outcome;
  if (pipe(channel) != 0) return outcome;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    HeapOutcome report;
    d::g_Limit = limitBytes;
#ifdef KORVEX_ALLOCATOR_HOOKS
    d::g_Start = __sanitizer_get_current_allocated_bytes();
    __sanitizer_install_malloc_and_free_hooks(d::OnMalloc, d::OnFree);
    report.result = work();
    report.peakBytes = d::g_Peak;
#else
    // Large blocks are mapped and unmapped as they come and go, so that freed ones do not stay
    // resident under the allocator's growing threshold and count as held.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    const uint64_t before = d::PeakResidentBytes();
    report.result = work();
    const uint64_t after = d::PeakResidentBytes();
    report.peakBytes = after > before ? after - before : 0;
    if (report.peakBytes > limitBytes) _exit(d::kOverLimitExit);
#endif
    report.finished = true;
    const ssize_t written = write(channel[1], &report, sizeof(report));
    _exit(written == ssize_t(sizeof(report)) ? 0 : 1);  // no exit handlers, no leak report
  }
  close(channel[1]);
  if (child < 0) {
    close(channel[0]);
    return outcome;
  }
  HeapOutcome report;
  const bool read_whole = read(channel[0], &report, sizeof(report)) == ssize_t(sizeof(report));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (read_whole) return report;
  outcome.overLimit = WIFEXITED(status) && WEXITSTATUS(status) == d::kOverLimitExit;
  if (outcome.overLimit) outcome.peakBytes = limitBytes + 1;
  return outcome;
}

// libFuzzer's entry, shared by every harness and by the corpus replayer: the reader runs under a
// heap limit, counted by the sanitizer's allocator in a malloc hook, so an input that makes a
// small file take more than 64 MB stops at once as a failure (libFuzzer keeps it as a crash).
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_support.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace {
constexpr size_t kHeapLimit = size_t(64) << 20;
size_t g_Start = 0;
bool g_Watching = false;

void OnMalloc(const volatile void*, size_t) {
  if (!g_Watching) return;
  const size_t now = __sanitizer_get_current_allocated_bytes();
  if (now > g_Start && now - g_Start > kHeapLimit) {
    g_Watching = false;
    static const char kMessage[] = "korvex-fuzz: the reader holds more than 64 MB of heap\n";
    const ssize_t ignored = write(2, kMessage, sizeof kMessage - 1);
    (void)ignored;
    std::abort();
  }
}
void OnFree(const volatile void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  (void)hooked;
  g_Start = __sanitizer_get_current_allocated_bytes();
  g_Watching = true;
  korvex_fuzz::ReadInput(data, size);
  g_Watching = false;
  return 0;
}

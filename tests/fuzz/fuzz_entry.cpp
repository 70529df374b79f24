// libFuzzer's entry, shared by every harness and by the corpus replayer: the reader runs under a
// heap limit, counted by the sanitizer's allocator in a malloc hook, so an input that makes a
// small file take more than 64 MB stops at once as a failure (libFuzzer keeps it as a crash).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_support.h"

// Weak, so that a build without the sanitizer links too: there the heap is not counted.
extern "C" __attribute__((weak)) size_t __sanitizer_get_current_allocated_bytes();
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*)(const volatile void*, size_t), void (*)(const volatile void*));

namespace {
constexpr size_t kHeapLimit = size_t(64) << 20;
size_t g_Start = 0, g_Allowed = kHeapLimit, g_Peak = 0;
bool g_Watching = false;

void Fail(const char* what) {
  g_Watching = false;
  static const char kMessage[] = "korvex-fuzz: the reader holds more heap than its limit: ";
  ssize_t ignored = write(2, kMessage, sizeof kMessage - 1);
  ignored = write(2, what, std::strlen(what));
  ignored = write(2, "\n", 1);
  (void)ignored;
  std::abort();
}

void OnMalloc(const volatile void*, size_t) {
  if (!g_Watching) return;
  const size_t now = __sanitizer_get_current_allocated_bytes();
  if (now > g_Start && now - g_Start > g_Peak) g_Peak = now - g_Start;
  if (g_Peak > g_Allowed) Fail("the input's limit");
}
void OnFree(const volatile void*) {}

// Readers that write beside their input (the studio-model importer writes its skins) work in a
// folder of the process's own, made at the first input and removed at exit.
std::string g_Folder;
void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_Folder, ignored);
}
void EnterFolderOfOwn() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvex-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) return;
  g_Folder = pattern;
  std::atexit(RemoveFolder);
}
}  // namespace

size_t korvex_fuzz::LastPeakHeap() { return g_Peak; }

void korvex_fuzz::RequireHeapAtMost(size_t bytes, const char* what) {
  if (g_Peak > kHeapLimit + bytes) Fail(what);
}

void korvex_fuzz::AllowHeap(size_t bytes) { g_Allowed = kHeapLimit + bytes; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool counted = (EnterFolderOfOwn(), __sanitizer_install_malloc_and_free_hooks &&
                                                      __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0);
  g_Start = counted ? __sanitizer_get_current_allocated_bytes() : 0;
  g_Allowed = kHeapLimit;
  g_Peak = 0;
  g_Watching = counted;
  korvex_fuzz::ReadInput(data, size);
  g_Watching = false;
  return 0;
}

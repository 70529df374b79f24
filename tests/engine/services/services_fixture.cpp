/*
 * Brings up the memory-block, file and system modules around each test and takes them down in
 * reverse order, all working on the shared g_CoreData record. Every test gets a fresh temporary
 * directory as its current folder, and the modules are handed the address of the fixture's own
 * error field. StartDisplay stands apart: it runs its steps once per process and stores the window
 * in g_CoreData, where later tests still find it.
 */
#include "services_fixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "engine/core/media_hooks.h"
#include "platform/win/files.h"
#include "platform/win/window.h"

namespace services_test {

void ServicesTest::SetUp() {
  static bool reset = false;  // once: a started display keeps its fields in the record
  if (!reset) ResetCoreData();
  reset = true;
  g_CoreData.AllocOrFreeCallback = AllocOrFreeBlock;
  g_CoreData.ResolveMediaPathCallback = ResolveMediaPath;
  g_CoreData.DecryptMediaCallback = DecryptMediaFile;
  g_CoreData.EncryptMediaCallback = EncryptMediaFile;
  error = 0;
  std::string pattern = (std::filesystem::temp_directory_path() / "services-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so folder can be taken from pattern only after this
  // call.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  folder = pattern;
  saved_ = std::filesystem::current_path();
  std::filesystem::current_path(folder);

  MemoryBlockConstructor(nullptr);
  MemoryBlockSetErrorHandler(&error);
  MemoryBlockPassCoreData(&g_CoreData);
  FileConstructor();
  FileSetErrorHandler(&error);
  FilePassCoreData(&g_CoreData);
  SystemConstructor();
  SystemSetErrorHandler(&error);
  SystemPassCoreData(&g_CoreData);
}

void ServicesTest::TearDown() {
  SystemDestructor();
  FileDestructor();
  MemoryBlockDestructor();
  g_ErrorVariable = nullptr;
  // Leave the folder before deleting it, since relative paths would otherwise point into a removed
  // directory for the next test.
  std::filesystem::current_path(saved_);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::string ServicesTest::Take(char* text) {
  if (!text) return "<null>";
  std::string value = text;
  // Size 0 frees the block, so the text has to be copied out first.
  AllocOrFreeBlock(&text, 0);
  return value;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

namespace {
intptr_t TestWindowProc(platform::win::Window* window, uint32_t msg, uintptr_t wParam,
                        intptr_t lParam) {
  return platform::win::DefWindowProc(window, msg, wParam, lParam);
}
}  // namespace

bool StartDisplay() {
  static bool tried = false, started = false;
  // Static because the display keeps this address after the test that started it has ended, when
  // that test's error field is gone.
  static int displayError = 0;
  if (tried) return started;
  // Set before the first step that can fail, so a failed start is not repeated: later calls return
  // the stored false.
  tried = true;
  namespace win = platform::win;
  int* saved = g_ErrorVariable;
  g_ErrorVariable = &displayError;
  if (!win::EnsureVideo()) return false;
  win::RegisterWindowClass({"ServicesTests", 0, TestWindowProc, nullptr, nullptr});
  win::Window* window = win::CreateWindow("ServicesTests", "", win::kWsPopup, 0, 0, 64, 64);
  if (!window) return false;
  g_CoreData.WindowHandle = window;
  if (!DisplayConstructor()) return false;
  DisplayPassCoreData(&g_CoreData, 0);
  DisplaySetErrorHandler(&displayError);
  OverrideHWND(window);
  if (!SetDisplayMode(64, 64, 32, 1, 0, 1)) return false;
  DisplayPassCoreData(&g_CoreData, 1);
  g_ErrorVariable = saved;
  started = ApiGetDirect3DDevice() != nullptr;
  return started;
}

}  // namespace services_test

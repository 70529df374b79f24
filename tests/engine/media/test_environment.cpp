// Every test process gets a temporary folder of its own (the sound layers write WAV files there)
// and the silent OpenAL device for default-device paths.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
struct TestEnvironment {
  std::string folder;
  TestEnvironment() {
    char pattern[] = "/tmp/korvex-audio-XXXXXX";
    if (const char* made = mkdtemp(pattern)) {
      folder = made;
      setenv("TMPDIR", made, 1);
    }
    setenv("ALSOFT_DRIVERS", "null", 0);
  }
  ~TestEnvironment() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
} g_Environment;
}  // namespace

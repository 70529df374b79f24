// Every process of the sound tests gets a temporary folder of its own (the sound layers write WAV
// files there) and the silent OpenAL device for default-device paths, from before main to exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace audio_test {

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
};

inline TestEnvironment g_Environment;  // one per process, however many files include this

}  // namespace audio_test

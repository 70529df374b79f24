// The sound module started on the loopback output, as the core starts it, for every test; and
// helpers that write generated WAV files.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/media/sound_api.h"
#include "platform/win/files.h"
#include "tests/support/audio_test_support.h"

namespace media_test {

inline std::string TempName(const std::string& name) { return platform::win::GetTempFolder() + name; }

inline std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = TempName(name);
  platform::win::WriteWholeFile(path, bytes.data(), bytes.size());
  return path;
}

// A 16-bit constant-level WAV at 22050 (levels are easy to measure exactly).
inline std::string ConstantWav(const std::string& name, int frames, int channels, int16_t level = 16384) {
  return WriteFile(name, audio_test::MakeWav(channels, 22050, 16, audio_test::ConstantPcm16(frames, channels, level, level)));
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCoreData();
    error = 0;
    platform::audio::ChooseOutput(platform::audio::OutputKind::kLoopback, 44100);
    SoundSetErrorHandler(&error);
    SoundPassCoreData(&g_CoreData);
    SoundConstructor(nullptr);
  }
  void TearDown() override {
    SoundDestructor();
    platform::audio::ChooseOutput(platform::audio::OutputKind::kDefaultDevice);
  }
  // One sync's worth of the sound module's update.
  void Sync() { SoundUpdate(); }
  int TakeError() {
    const int e = error;
    error = 0;
    return e;
  }
  int error = 0;
};

}  // namespace media_test

// Every process of the sound tests uses the silent OpenAL device for default-device paths, from
// before main to exit (the WAV files the sound layers write go to the program's own temporary
// folder, which every test program has).
#pragma once

#include <cstdlib>

namespace audio_test {

struct TestEnvironment {
  TestEnvironment() { setenv("ALSOFT_DRIVERS", "null", 0); }
};

inline TestEnvironment g_Environment;  // one per process, however many files include this

}  // namespace audio_test

// The shared OpenAL output behind output.h, for the stand-ins of this folder only.
#pragma once
#include <memory>

#include <AL/alc.h>

namespace platform::audio {

struct Output {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  bool loopback = false;
  int rate = 0;
  // The mixing context costs megabytes (the sound library allocates its voices with it), so it is
  // made, and made current, by the first buffer or graph that plays; false when that fails.
  bool EnsureContext();
  ~Output();
};

// The open output device, opening it when nobody holds it; null when it cannot be opened.
std::shared_ptr<Output> AcquireOutput();

// Direct-Sound style levels: hundredths of a decibel (-10000 .. 0) to a linear gain.
float HundredthsDbToGain(int hundredthsDb);

}  // namespace platform::audio

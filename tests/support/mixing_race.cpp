// The sound library's source query, reached through here by every caller in a program that uses
// the mixing race (this object is linked only into those).
#include "tests/support/mixing_race.h"

#include <AL/al.h>
#include <dlfcn.h>

#include <atomic>
#include <vector>

#include "platform/audio/output.h"

namespace {
std::atomic<int> g_FramesAfterCount{0};
}  // namespace

extern "C" void alGetSourcei(ALuint source, ALenum param, ALint* value) {
  using Query = void (*)(ALuint, ALenum, ALint*);
  static const Query query = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "alGetSourcei"));
  query(source, param, value);
  if (param != AL_BUFFERS_PROCESSED) return;
  if (const int frames = g_FramesAfterCount.exchange(0)) {
    std::vector<float> mixed(size_t(frames) * 2);
    platform::audio::RenderOutput(mixed.data(), frames);
  }
}

namespace audio_test {

void MixAfterNextPlayedCount(int frames) { g_FramesAfterCount = frames; }
bool MixAfterPlayedCountPending() { return g_FramesAfterCount != 0; }

}  // namespace audio_test

// One OpenAL device and context shared by every sound stand-in.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/audio/output.h"
#include "platform/audio/output_internal.h"

namespace platform::audio {
namespace {
std::mutex g_OutputLock;
std::weak_ptr<Output> g_Output;
OutputKind g_NextKind = OutputKind::kDefaultDevice;
int g_NextLoopbackRate = 44100;

// Every 2D sound voice takes two mono sources (one per side), so ask for plenty.
constexpr int kMonoSources = 1024;
constexpr int kStereoSources = 32;

void CloseOutput(Output& output) {
  if (output.context) {
    if (alcGetCurrentContext() == output.context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(output.context);
    output.context = nullptr;
  }
  if (output.device) alcCloseDevice(output.device);
  output.device = nullptr;
}

// The program may end with the output still held (a sound module is never shut down): close it
// on the way out, before the sound library's own clean-up complains about an open device.
void CloseOutputAtExit() {
  std::lock_guard<std::mutex> hold(g_OutputLock);
  if (std::shared_ptr<Output> open = g_Output.lock()) CloseOutput(*open);
}

// Without a sound card or a sound server the system's device would only be found after the
// sound library has tried each back end aloud: pick its silent real-time back end at once.
// A choice made in the environment stands.
bool SystemHasSoundOutput() {
  std::error_code ignored;
  if (std::getenv("PULSE_SERVER")) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    const std::filesystem::path folder = runtime;
    if (std::filesystem::exists(folder / "pulse" / "native", ignored) ||
        std::filesystem::exists(folder / "pipewire-0", ignored))
      return true;
  }
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ignored))
    if (entry.path().filename().string().rfind("pcmC", 0) == 0) return true;
  return std::filesystem::exists("/dev/dsp", ignored);
}

void ChooseSilentBackEndWithoutSound() {
  if (!std::getenv("ALSOFT_DRIVERS") && !SystemHasSoundOutput()) setenv("ALSOFT_DRIVERS", "null", 1);
}
}  // namespace

Output::~Output() { CloseOutput(*this); }

std::shared_ptr<Output> AcquireOutput() {
  std::lock_guard<std::mutex> hold(g_OutputLock);
  if (std::shared_ptr<Output> open = g_Output.lock()) return open;
  if (g_NextKind == OutputKind::kUnavailable) return nullptr;

  auto output = std::make_shared<Output>();
  if (g_NextKind == OutputKind::kLoopback) {
    output->device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!output->device) return nullptr;
    output->loopback = true;
    output->rate = g_NextLoopbackRate;
  } else {
    ChooseSilentBackEndWithoutSound();
    output->device = alcOpenDevice(nullptr);
    if (!output->device) return nullptr;
  }
  static const bool closedAtExit = std::atexit(CloseOutputAtExit) == 0;
  (void)closedAtExit;
  g_Output = output;
  return output;
}

bool Output::EnsureContext() {
  std::lock_guard<std::mutex> hold(g_OutputLock);
  if (context) return true;
  if (loopback) {
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,            rate,
                                 ALC_HRTF_SOFT,            ALC_FALSE,
                                 ALC_MONO_SOURCES,         kMonoSources,
                                 ALC_STEREO_SOURCES,       kStereoSources,
                                 0};
    context = alcCreateContext(device, attributes);
  } else {
    const ALCint attributes[] = {ALC_HRTF_SOFT,    ALC_FALSE,     ALC_MONO_SOURCES,
                                 kMonoSources,     ALC_STEREO_SOURCES, kStereoSources,
                                 0};
    context = alcCreateContext(device, attributes);
    if (context) alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
  }
  if (!context) return false;
  if (!alcMakeContextCurrent(context)) {
    alcDestroyContext(context);
    context = nullptr;
    return false;
  }
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);  // DirectSound's rolloff between min and max
  return true;
}

float HundredthsDbToGain(int hundredthsDb) {
  if (hundredthsDb <= -10000) return 0.0f;  // the floor is silence
  return std::pow(10.0f, float(hundredthsDb) / 2000.0f);
}

void ChooseOutput(OutputKind kind, int loopbackRate) {
  std::lock_guard<std::mutex> hold(g_OutputLock);
  g_NextKind = kind;
  g_NextLoopbackRate = loopbackRate > 0 ? loopbackRate : 44100;
}

bool RenderOutput(float* out, int frames) {
  std::shared_ptr<Output> output;
  {
    std::lock_guard<std::mutex> hold(g_OutputLock);
    output = g_Output.lock();
  }
  if (!output || !output->loopback || !out || frames < 0) return false;
  alcRenderSamplesSOFT(output->device, out, frames);
  return true;
}

int OutputRate() {
  std::lock_guard<std::mutex> hold(g_OutputLock);
  std::shared_ptr<Output> output = g_Output.lock();
  return output ? output->rate : 0;
}

}  // namespace platform::audio

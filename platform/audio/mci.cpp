// MCI strings for CD audio and the wave-audio recorder over OpenAL capture.
#include "platform/audio/mci.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/files.h"

namespace platform::audio {
namespace {
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRecordRate = 11025;          // the wave-audio device's default format:
constexpr uint32_t kRecordSeconds = 600;         // 8-bit mono; at most ten minutes are kept

CdAudioDriver g_CdAudioDriver = nullptr;
WaveInputSource g_WaveInputSource = nullptr;

// One open wave-audio device. A frame is one byte (8-bit mono), so `samples.size()` is also the
// number of frames kept so far, and `Collect` relies on that in both of its branches.
struct Recorder {
  ALCdevice* capture = nullptr;  // null when recording from the installed input source
  bool recording = false;
  Clock::time_point started;
  uint32_t limitFrames = 0;
  std::vector<uint8_t> samples;

  ~Recorder() {
    if (capture) {
      alcCaptureStop(capture);
      alcCaptureCloseDevice(capture);
    }
  }

  // Takes what was recorded up to now (and up to the "to" position) into `samples`.
  void Collect() {
    // A device that has stopped keeps its samples unchanged, so a save after a stop writes exactly
    // what the stop collected.
    if (!recording) return;
    if (capture) {
      ALCint available = 0;
      alcGetIntegerv(capture, ALC_CAPTURE_SAMPLES, 1, &available);
      // The inner min keeps the unsigned subtraction from wrapping: at the limit, `room` is 0 and
      // nothing more is taken.
      const uint32_t room = limitFrames - std::min<uint32_t>(limitFrames, uint32_t(samples.size()));
      const uint32_t take = std::min<uint32_t>(uint32_t(std::max(available, 0)), room);
      const size_t at = samples.size();
      samples.resize(at + take);
      if (take) alcCaptureSamples(capture, samples.data() + at, ALCsizei(take));
    } else if (g_WaveInputSource) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      // The source has no clock of its own here, so elapsed time decides how much is due. After
      // 2000 ms that is 22050 frames; if 11025 are already held, the source is asked for the other
      // 11025.
      const uint64_t frames = std::min<uint64_t>(uint64_t(elapsed.count()) * kRecordRate / 1000, limitFrames);
      if (frames > samples.size()) {
        const size_t at = samples.size();
        samples.resize(size_t(frames));
        g_WaveInputSource(samples.data() + at, uint32_t(frames - at));
      }
    }
  }
};

// Owns the open devices by id; erasing an entry runs the destructor that closes its capture
// device.
std::map<uint32_t, std::unique_ptr<Recorder>> g_Recorders;
uint32_t g_NextDeviceId = 1;

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b))) return false;
  // The loop ends when either string does, so this is true only if both ended together: "wave"
  // does not match "waveaudio".
  return *a == *b;
}

bool SaveWave(const char* name, const std::vector<uint8_t>& samples) {
  std::FILE* file = win::OpenFile(name, "wb");
  if (!file) return false;
  uint8_t header[44];
  // Writes the low byte first, as WAV requires, whatever the host's byte order.
  auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i)); };
  auto put16 = [&](int at, uint16_t v) { header[at] = uint8_t(v); header[at + 1] = uint8_t(v >> 8); };
  const uint32_t bytes = uint32_t(samples.size());
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file, so it is the data plus 44 - 8 = 36:
  // 1000 samples give 1036.
  put32(4, bytes + 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, kRecordRate);
  // Bytes per second, equal to the sample rate because each frame is one byte.
  put32(28, kRecordRate);
  put16(32, 1);
  put16(34, 8);
  std::memcpy(header + 36, "data", 4);
  put32(40, bytes);
  bool ok = std::fwrite(header, 1, 44, file) == 44 &&
            std::fwrite(samples.data(), 1, samples.size(), file) == samples.size();
  // `fclose` stands first so that the file is closed even after a failed write, and an error while
  // flushing also counts as a failure.
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

uint32_t OpenWaveAudio(MciOpenParams* open, uint32_t flags) {
  if (!(flags & kMciOpenType) || !open->deviceType || !EqualNoCase(open->deviceType, "waveaudio"))
    return kMciErrInvalidDeviceName;
  if ((flags & kMciOpenElement) && open->elementName && *open->elementName)
    return kMciErrUnrecognizedCommand;  // playing existing files is not offered
  auto recorder = std::make_unique<Recorder>();
  // The input is chosen once, at open: a device opened with a source installed has no capture
  // device for its whole life.
  if (!g_WaveInputSource) {
    // Captured sound is fetched only when a command calls `Collect`, so OpenAL's buffer has to
    // hold a whole recording: 11025 * 600 = 6615000 samples.
    recorder->capture = alcCaptureOpenDevice(nullptr, kRecordRate, AL_FORMAT_MONO8,
                                             ALCsizei(kRecordRate * kRecordSeconds));
    if (!recorder->capture) return kMciErrWaveInputsUnsuitable;
  }
  open->deviceId = g_NextDeviceId++;
  g_Recorders[open->deviceId] = std::move(recorder);
  return kMciOk;
}
}  // namespace

uint32_t MciSendString(const char* command, char* answer, uint32_t answerSize, win::Window*) {
  if (answer && answerSize) answer[0] = 0;
  if (!command) return kMciErrMissingParameter;
  std::string text(command);
  for (char& c : text) c = char(std::tolower(uint8_t(c)));
  // The lower-cased copy serves only this search; the driver gets the command as it was written.
  if (text.find("cdaudio") == std::string::npos) return kMciErrInvalidDeviceName;
  if (!g_CdAudioDriver) return kMciErrInvalidDeviceName;  // no CD drive
  return g_CdAudioDriver(command, answer, answerSize);
}

uint32_t MciSendCommand(uint32_t deviceId, uint32_t message, uint32_t flags, void* params) {
  // Opening comes before the lookup because the device has no id yet.
  if (message == kMciOpen) {
    if (!params) return kMciErrMissingParameter;
    return OpenWaveAudio(static_cast<MciOpenParams*>(params), flags);
  }
  auto found = g_Recorders.find(deviceId);
  if (found == g_Recorders.end()) return kMciErrInvalidDeviceId;
  Recorder& recorder = *found->second;
  switch (message) {
    case kMciRecord: {
      // Drains what a recording under way has captured, up to its limit, before the clear discards
      // it.
      recorder.Collect();
      recorder.samples.clear();
      recorder.limitFrames = kRecordRate * kRecordSeconds;
      if ((flags & kMciTo) && params) {
        const uint64_t to = static_cast<MciRecordParams*>(params)->to;
        // A `to` of 2000 ms gives 22050 frames, and anything beyond 600000 ms is held to the
        // ten-minute limit. The product is formed in 64 bits so that it cannot overflow.
        recorder.limitFrames = uint32_t(std::min<uint64_t>(to * kRecordRate / 1000, recorder.limitFrames));
      }
      if (recorder.capture) alcCaptureStart(recorder.capture);
      recorder.started = Clock::now();
      recorder.recording = true;
      return kMciOk;
    }
    case kMciStop:
      // Must come before `recording` is cleared, since `Collect` does nothing once it is false.
      recorder.Collect();
      recorder.recording = false;
      if (recorder.capture) alcCaptureStop(recorder.capture);
      return kMciOk;
    case kMciSave: {
      auto* save = static_cast<MciSaveParams*>(params);
      if (!(flags & kMciSaveFile) || !save || !save->fileName) return kMciErrMissingParameter;
      // Saving does not end a recording: the file gets the sound up to now, and later commands go
      // on adding to the same samples.
      recorder.Collect();
      return SaveWave(save->fileName, recorder.samples) ? kMciOk : kMciErrFileNotSaved;
    }
    case kMciClose:
      g_Recorders.erase(found);
      return kMciOk;
    default:
      return kMciErrUnrecognizedCommand;
  }
}

namespace {
// Only the pointer is kept, so the driver's structure must stay alive while it is installed.
const MixerDriver* g_MixerDriver = nullptr;
}  // namespace

// Holds just the device index; each call goes to whichever driver is installed at that moment.
struct Mixer {
  uint32_t device;
};

void InstallMixerDriver(const MixerDriver* driver) { g_MixerDriver = driver; }

uint32_t MixerGetDeviceCount() { return g_MixerDriver ? g_MixerDriver->deviceCount : 0; }

Mixer* MixerOpen(uint32_t device, win::Window*) {
  // Without a driver the count is 0, so every index is refused.
  if (device >= MixerGetDeviceCount()) return nullptr;
  return new Mixer{device};
}

bool MixerGetLineControl(Mixer* mixer, uint32_t componentType, uint32_t controlType,
                         MixerControl* control) {
  return mixer && control && g_MixerDriver && g_MixerDriver->findLineControl &&
         g_MixerDriver->findLineControl(mixer->device, componentType, controlType, control);
}

bool MixerSetControlValue(Mixer* mixer, uint32_t controlId, uint32_t value) {
  return mixer && g_MixerDriver && g_MixerDriver->setControlValue &&
         g_MixerDriver->setControlValue(mixer->device, controlId, value);
}

void MixerClose(Mixer* mixer) { delete mixer; }

void InstallCdAudioDriver(CdAudioDriver driver) { g_CdAudioDriver = driver; }
void InstallWaveInputSource(WaveInputSource source) { g_WaveInputSource = source; }

}  // namespace platform::audio

// The media control interface stand-in: command strings for CD audio, the command messages of
// the wave-audio device (recording into a new WAV), and the mixer's device count.
//
// This machine has no CD drive and no mixer: every "cdaudio" string fails with
// kMciErrInvalidDeviceName and an empty answer, and the mixer has no devices, unless a
// program or test installs a CD or mixer driver of its own. Recording captures 8-bit mono PCM at
// 11025 samples per second, the wave-audio device's default, from the system's capture device
// (opening fails cleanly when there is none) or from an installed input source.
#pragma once
#include <cstdint>

namespace platform::win { struct Window; }

namespace platform::audio {

// Results (MCIERR_...).
constexpr uint32_t kMciOk = 0;
constexpr uint32_t kMciErrInvalidDeviceId = 257, kMciErrUnrecognizedCommand = 261,
                   kMciErrHardware = 262, kMciErrInvalidDeviceName = 263,
                   kMciErrOutOfMemory = 264, kMciErrMissingParameter = 273,
                   kMciErrDeviceNotReady = 276, kMciErrFileNotSaved = 286,
                   kMciErrWaveInputsUnsuitable = 328;

// Command messages and flags.
constexpr uint32_t kMciOpen = 0x0803, kMciClose = 0x0804, kMciPlay = 0x0806, kMciStop = 0x0808,
                   kMciRecord = 0x080F, kMciSave = 0x0813;
constexpr uint32_t kMciNotify = 0x1, kMciWait = 0x2, kMciFrom = 0x4, kMciTo = 0x8;
constexpr uint32_t kMciOpenElement = 0x200, kMciOpenAlias = 0x400, kMciOpenType = 0x2000;
constexpr uint32_t kMciSaveFile = 0x100;

struct MciOpenParams {
  uintptr_t callback;
  uint32_t deviceId;         // out
  const char* deviceType;    // "waveaudio"
  const char* elementName;   // "" for a new recording
  const char* alias;
};
struct MciRecordParams {
  uintptr_t callback;
  uint32_t from;
  uint32_t to;  // milliseconds
};
struct MciSaveParams {
  uintptr_t callback;
  const char* fileName;  // a Windows-style name
};

// A command string; the answer (when asked for) is a zero-terminated text, empty on failure.
uint32_t MciSendString(const char* command, char* answer, uint32_t answerSize,
                       win::Window* callbackWindow);
uint32_t MciSendCommand(uint32_t deviceId, uint32_t message, uint32_t flags, void* params);

// ---- Mixer devices: none here unless a mixer driver is installed ----
constexpr uint32_t kMixerLineSpeakers = 4;  // destination component type
constexpr uint32_t kMixerControlVolume = 0x50030001;

// A line's control with its bounds.
struct MixerControl {
  uint32_t id = 0;
  uint32_t minimum = 0, maximum = 0;
};
// What a mixer driver answers for its devices. Each call answers false when the device, line or
// control is not there.
struct MixerDriver {
  uint32_t deviceCount = 0;
  // The one control of `controlType` on the destination line of `componentType`.
  bool (*findLineControl)(uint32_t device, uint32_t componentType, uint32_t controlType,
                          MixerControl* control) = nullptr;
  bool (*setControlValue)(uint32_t device, uint32_t controlId, uint32_t value) = nullptr;
};
void InstallMixerDriver(const MixerDriver* driver);  // null: no mixer again

struct Mixer;  // an open device
uint32_t MixerGetDeviceCount();
// Opens device `device` with the window as its callback window; null when there is none.
Mixer* MixerOpen(uint32_t device, win::Window* callbackWindow);
bool MixerGetLineControl(Mixer* mixer, uint32_t componentType, uint32_t controlType,
                         MixerControl* control);
// One unsigned value for one channel.
bool MixerSetControlValue(Mixer* mixer, uint32_t controlId, uint32_t value);
void MixerClose(Mixer* mixer);

// A CD driver: answers the "cdaudio" strings in place of the missing drive (null restores the
// missing drive).
using CdAudioDriver = uint32_t (*)(const char* command, char* answer, uint32_t answerSize);
void InstallCdAudioDriver(CdAudioDriver driver);

// An input to record from in place of the capture device: fills `count` 8-bit samples (null
// restores the capture device).
using WaveInputSource = void (*)(uint8_t* samples, uint32_t count);
void InstallWaveInputSource(WaveInputSource source);

}  // namespace platform::audio

// Sounds made from recordings and from sample data, and sound data handed out. Both kinds pass
// through the temporary data folder as WAV files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/runtime_error.h"
#include "engine/media/sound_api.h"
#include "engine/media/sound_state.h"
#include "platform/audio/mci.h"
#include "platform/win/files.h"

namespace engine::media {
namespace {
// Recording runs through an MCI device whose id and sound number wait in g_Sound between the start
// and stop calls. Stopping saves a WAV file, loads it as an ordinary sound and marks its record as
// recorded, and saving later copies that same file. Sample data from memory takes a similar route:
// it is written as a WAV file, turned into buffers by the sound device, and the file is deleted.
// FindSound selects the record that g_Sound.current then points to, so it has to come before each
// use of it.
constexpr int kDefaultRecordMs = 5000;
// DirectSound allows frequency, pan and volume changes only on buffers created with these flags.
constexpr uint32_t kFlags2D = audio::kDsbCapsCtrlFrequency | audio::kDsbCapsCtrlPan | audio::kDsbCapsCtrlVolume;

// The name depends only on the number, so stopping and saving arrive at the same file without
// storing its path: number 7 gives tempfile7.wav.
void RecordingFileName(char* name, size_t size, int number) {
  char folder[kRootFolderSize];
  GetTempDataFolder(folder);
  std::snprintf(name, size, "%s\\tempfile%d.wav", folder, number);
}

void Put16(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}
// WAV fields are little-endian: 0x12345678 is stored as 78 56 34 12, whatever the byte order of
// the machine.
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
}  // namespace

// `path` must have room for kRootFolderSize characters; a longer path is cut off.
void GetTempDataFolder(char* path) {
  // The temporary path never is this program's folder here (there is no Windows folder to fall
  // back on), so the folder is always "kvxdata" inside it.
  std::string folder = platform::win::GetTempFolder() + "kvxdata";
  platform::win::CreateFolder(folder);  // an existing one is fine
  std::snprintf(path, kRootFolderSize, "%s", folder.c_str());
}

// The 44-byte canonical header and the samples; the format fields as given.
int SaveWavFile(const char* name, uint32_t byteCount, const uint8_t* samples, const audio::WaveFormat& format) {
  // Mode "r+b" opens only an existing file, so "wb" creates it when there is none. An old longer
  // file keeps its tail, and the sizes in the header mark where the new data ends.
  std::FILE* file = platform::win::OpenFile(name, "r+b");  // overwritten from its start, not shortened
  if (!file) file = platform::win::OpenFile(name, "wb");
  if (!file) return 0;
  uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the samples, so 1000 bytes of
  // data give 1036.
  Put32(header + 4, byteCount + 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 16);
  Put16(header + 20, format.formatTag);
  Put16(header + 22, format.channels);
  Put32(header + 24, format.samplesPerSec);
  Put32(header + 28, format.avgBytesPerSec);
  Put16(header + 32, format.blockAlign);
  Put16(header + 34, format.bitsPerSample);
  std::memcpy(header + 36, "data", 4);
  Put32(header + 40, byteCount);
  std::fwrite(header, 1, sizeof(header), file);
  if (byteCount) std::fwrite(samples, 1, byteCount, file);
  std::fclose(file);
  return 1;
}

}  // namespace engine::media

using namespace engine::media;
namespace audio = platform::audio;

// ---- Recording -------------------------------------------------------------------------------

void ApiRecordSoundFor(int number, int durationMs) {
  if (!SoundReady()) return;
  if (!SoundNumberInRange(number)) return RunTimeError(kErrorSoundNumber);
  g_Sound.recordingNumber = number;
  // The sound under this number goes when recording starts, not when it ends.
  DeleteSoundRecord(number);
  audio::MciOpenParams open{0, 0, "waveaudio", "", nullptr};
  if (audio::MciSendCommand(0, audio::kMciOpen, audio::kMciOpenType | audio::kMciOpenElement, &open) != audio::kMciOk)
    return;  // no recording device: the command ends quietly
  g_Sound.recordingDevice = open.deviceId;
  audio::MciRecordParams record{0, 0, uint32_t(durationMs)};
  // Without the wait flag the command returns while the device still records.
  // ApiStopRecordingSound has to follow to turn the recording into a sound.
  if (audio::MciSendCommand(open.deviceId, audio::kMciRecord, audio::kMciTo, &record) != audio::kMciOk)
    audio::MciSendCommand(open.deviceId, audio::kMciClose, 0, nullptr);
}

void ApiRecordSound(int number) { ApiRecordSoundFor(number, kDefaultRecordMs); }

void ApiStopRecordingSound() {
  if (!SoundReady()) return;
  const uint32_t device = g_Sound.recordingDevice;
  const int number = g_Sound.recordingNumber;
  audio::MciSendCommand(device, audio::kMciStop, audio::kMciWait, nullptr);
  char name[kRootFolderSize];
  RecordingFileName(name, sizeof(name), number);
  audio::MciSaveParams save{0, name};
  // Waiting makes sure the file is complete before it is loaded below.
  if (audio::MciSendCommand(device, audio::kMciSave, audio::kMciSaveFile | audio::kMciWait, &save) == audio::kMciOk) {
    // The number may have been loaded again since recording began, and loading into a number in
    // use is an error.
    DeleteSoundRecord(number);
    if (platform::win::FileExists(name)) {
      ApiLoadSound(name, number);
      if (FindSound(number)) g_Sound.current->recorded = true;
    }
  }
  audio::MciSendCommand(device, audio::kMciClose, 0, nullptr);
}

void ApiSaveSound(const char* fileName, int number) {
  if (!SoundReady()) return;
  if (!SoundNumberInRange(number)) return RunTimeError(kErrorSoundNumber);
  if (!FindSound(number)) return RunTimeError(kErrorSoundMissing);
  SoundRecord* r = g_Sound.current;
  if (r->recorded) {
    char name[kRootFolderSize];
    RecordingFileName(name, sizeof(name), number);
    if (!platform::win::FileExists(name)) {
      // The temporary file is gone, so the mark is cleared and the call ends in the error below.
      r->recorded = false;
    } else {
      if (fileName) platform::win::CopyFile(name, fileName, false);
      return;
    }
  }
  RunTimeError(kErrorSoundNotRecorded);
}

// ---- Data exchange ---------------------------------------------------------------------------

void ApiGetSoundData(int number, int* bitsPerSecond, int* groupRate, int* seconds, uint8_t** samples,
                     int* byteCount, int flag, audio::WaveFormat* format) {
  if (flag != 1) {  // hands back a block given out earlier
    if (samples) {
      delete[] *samples;
      *samples = nullptr;
    }
    return;
  }
  if (!FindSound(number) || !g_Sound.current->sound) return;
  CSound* sound = g_Sound.current->sound;
  const audio::WaveFormat* wave = sound->Wave() ? sound->Wave()->Format() : nullptr;
  if (!wave) return;
  if (format) *format = *wave;
  const uint32_t average = wave->avgBytesPerSec;
  const uint32_t sampleBytes = wave->bitsPerSample / 8u;
  const uint32_t size = sound->BufferSize();
  // For 16-bit stereo at 44100 the average is 176400, giving 1411200 bits per second and a group
  // rate of 88200. A buffer of 529200 bytes lasts 3 seconds, with fractions dropped.
  if (bitsPerSecond) *bitsPerSecond = int(average * 8);
  if (groupRate) *groupRate = sampleBytes ? int(average / sampleBytes) : 0;
  if (seconds) *seconds = average ? int(size / average) : 0;
  if (samples) {
    // The block is zeroed and the copy limited to the shorter length, so a smaller sample copy
    // leaves zeros at the end.
    auto* block = new uint8_t[size]();
    const std::vector<uint8_t>& copy = sound->SampleCopy();
    std::memcpy(block, copy.data(), std::min<size_t>(copy.size(), size));
    *samples = block;
  }
  if (byteCount) *byteCount = int(size);
}

void ApiMakeSoundFromData(int number, int, int, int, const uint8_t* samples, int byteCount,
                          uint32_t tagAndChannels, uint32_t samplesPerSecond, uint32_t averageBytesPerSecond,
                          uint32_t blockAlignAndBits, uint32_t extraSize) {
  if (g_Sound.sounds.Find(number)) ApiDeleteSound(number);
  // The record is added before the sound exists, so each failure below has to delete it again.
  SoundRecord* record = AddSoundRecord(number);
  FindSound(number);
  record->volume = 100;

  audio::WaveFormat format{};
  // Each word holds two 16-bit fields, the first in the low half: 0x00020001 is tag 1 with 2
  // channels, and 0x00100004 is block align 4 with 16 bits.
  format.formatTag = uint16_t(tagAndChannels);
  format.channels = uint16_t(tagAndChannels >> 16);
  format.samplesPerSec = samplesPerSecond;
  format.avgBytesPerSec = averageBytesPerSecond;
  format.blockAlign = uint16_t(blockAlignAndBits);
  format.bitsPerSample = uint16_t(blockAlignAndBits >> 16);
  format.extraSize = uint16_t(extraSize);

  char folder[kRootFolderSize];
  GetTempDataFolder(folder);
  std::string name = folder;
  if (name.empty() || (name.back() != '\\' && name.back() != '/')) name += '\\';
  name += "tempfile.wav";
  // SaveWavFile does not shorten an existing file, so a leftover is removed first.
  platform::win::DeleteFile(name);
  const uint32_t count = byteCount > 0 && samples ? uint32_t(byteCount) : 0;
  // Samples no conversion can take are not written out to be refused when read back.
  if (count > 0 && g_Sound.device && g_Sound.device->Interface() && !BecomesPcm(format)) {
    DeleteSoundRecord(number);
    RunTimeError(kErrorSoundLoad);
    return;
  }
  SaveWavFile(name.c_str(), count, samples, format);

  CSound* sound = nullptr;
  const audio::Result result = g_Sound.device
      ? g_Sound.device->CreateSoundConverted(&sound, name.c_str(), kFlags2D, audio::kNullGuid, 1)
      : audio::kNotInitialized;
  if (audio::Failed(result)) {
    DeleteSoundRecord(number);
    RunTimeError(kErrorSoundLoad);
    return;
  }
  record->sound = sound;
  // The samples are in the buffer and the wave file is closed by now, so the file is no longer
  // needed.
  platform::win::DeleteFile(name);
}

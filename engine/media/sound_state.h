// The sound module's records and state, shared by its files (not for other modules: they use
// the forwarders of sound_api.h).
#pragma once
#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/core/id_list.h"
#include "engine/media/sound_layer.h"

namespace engine::media {

constexpr int kMaxSoundNumber = 22000000;
inline bool SoundNumberInRange(int number) { return uint32_t(number - 1) <= uint32_t(kMaxSoundNumber - 1); }

constexpr uint32_t kNoLoopPoint = 0xFFFFFFFFu;

// Sound errors.
constexpr int kErrorSoundOffset = 3000, kErrorSoundNumber = 3001, kErrorSoundLoad = 3002,
              kErrorSoundExists = 3003, kErrorSoundMissing = 3004, kErrorSoundVolume = 3005,
              kErrorSoundSpeed = 3006, kErrorSoundPan = 3007, kErrorSoundNotRecorded = 3008,
              kErrorSoundClone = 3021;

struct SoundRecord {
  CSound* sound = nullptr;                      // owned
  audio::Sound3DBuffer* buffer3d = nullptr;     // owned; null for 2D sounds
  bool is3D = false, playing = false, looping = false, paused = false;
  int volume = 0;                               // percent
  bool recorded = false;                        // loaded from its own recording
  uint32_t loopStart = 0, loopEnd = 0;          // byte offsets, kNoLoopPoint when not given
  float x = 0, y = 0, z = 0;                    // 3D position / 100
  float committedX = 0, committedY = 0, committedZ = 0;  // last sent to the 3D buffer
};

struct SoundModuleState {
  IdList& sounds = NewModuleList();
  SoundRecord* current = nullptr;  // set by FindSound
  SoundDevice* device = nullptr;
  audio::Sound3DListener* listener = nullptr;
  float listenerX = 0, listenerY = 0, listenerZ = 0;  // / 100
  float listenerAngleX = 0, listenerAngleY = 0, listenerAngleZ = 0;
  int commitCounter = 0;
  uint32_t recordingDevice = 0;
  int recordingNumber = 0;
  CoreData* core = nullptr;
};
extern SoundModuleState g_Sound;

inline bool SoundReady() { return g_Sound.device && g_Sound.device->Ready(); }

// Makes the record of `number` current; false when there is none.
bool FindSound(int number);
// A zeroed record under `number` (replacing any node of that number); returns it.
SoundRecord* AddSoundRecord(int number);
// Deletes the record's sound and 3D buffer, frees it and removes the number.
void DeleteSoundRecord(int number);
// The load worker: name, number, 3D flag, quiet flag (no errors raised).
void LoadSoundWorker(const char* name, int number, bool is3D, bool quiet);
void SetUpListener();
void ReleaseListener();
// The temporary data folder ("kvxdata" under the temporary path), a Windows-style name.
void GetTempDataFolder(char* path);
// Writes the 44-byte canonical WAV header and the samples; 1, or 0 when the file cannot be opened.
int SaveWavFile(const char* name, uint32_t byteCount, const uint8_t* samples, const audio::WaveFormat& format);

}  // namespace engine::media

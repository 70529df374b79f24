// The DirectSound 8 stand-in: the sound object, its primary and secondary buffers, 3D buffers
// and the listener, mixed by OpenAL Soft. Objects are reference counted as the engine expects:
// creators and queries hand out a reference that the caller releases.
//
// Behaviour kept from DirectSound: volumes in hundredths of a decibel (-10000 silence .. 0),
// pan -10000 (left only) .. 10000 (right only) with the other side attenuated, frequencies in
// samples per second, play and write cursors in bytes, a stopped buffer keeping its position,
// duplicates sharing their source's sample memory, left-handed 3D coordinates (x right, y up,
// z ahead) with DirectSound's min/max-distance rolloff, and 3D settings either immediate or
// deferred until the listener commits them.
#pragma once
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace platform::win { struct Window; }

namespace platform::audio {

// DirectSound results.
constexpr Result kDsErrAllocated = int32_t(0x8878000Au);
constexpr Result kDsErrControlUnavail = int32_t(0x8878001Eu);
constexpr Result kDsErrInvalidParam = kInvalidArg;
constexpr Result kDsErrInvalidCall = int32_t(0x88780032u);
constexpr Result kDsErrBadFormat = int32_t(0x88780064u);
constexpr Result kDsErrNoDriver = int32_t(0x88780078u);
constexpr Result kDsErrBufferLost = int32_t(0x88780096u);
constexpr Result kDsNoVirtualization = 0x0878000A;  // success: another 3D algorithm was used

// Buffer description flags.
constexpr uint32_t kDsbCapsPrimaryBuffer = 0x1;
constexpr uint32_t kDsbCapsStatic = 0x2;
constexpr uint32_t kDsbCapsCtrl3D = 0x10;
constexpr uint32_t kDsbCapsCtrlFrequency = 0x20;
constexpr uint32_t kDsbCapsCtrlPan = 0x40;
constexpr uint32_t kDsbCapsCtrlVolume = 0x80;
constexpr uint32_t kDsbCapsCtrlPositionNotify = 0x100;
constexpr uint32_t kDsbCapsGetCurrentPosition2 = 0x10000;

constexpr uint32_t kDsbPlayLooping = 0x1;
constexpr uint32_t kDsbStatusPlaying = 0x1, kDsbStatusBufferLost = 0x2, kDsbStatusLooping = 0x4;
constexpr uint32_t kDsbLockFromWriteCursor = 0x1, kDsbLockEntireBuffer = 0x2;
constexpr uint32_t kDsSclNormal = 1, kDsSclPriority = 2, kDsSclExclusive = 3, kDsSclWritePrimary = 4;

constexpr int32_t kDsbVolumeMin = -10000, kDsbVolumeMax = 0;
constexpr int32_t kDsbPanLeft = -10000, kDsbPanRight = 10000;
constexpr uint32_t kDsbFrequencyOriginal = 0, kDsbFrequencyMin = 100, kDsbFrequencyMax = 200000;
constexpr uint32_t kDsbSizeMin = 4, kDsbSizeMax = 0x0FFFFFFF;

constexpr uint32_t kDs3dImmediate = 0, kDs3dDeferred = 1;
constexpr uint32_t kDs3dModeNormal = 0, kDs3dModeHeadRelative = 1, kDs3dModeDisable = 2;
constexpr float kDs3dDefaultMinDistance = 1.0f, kDs3dDefaultMaxDistance = 1.0e9f;
constexpr uint32_t kDs3dDefaultConeAngle = 360;

struct BufferDesc {
  uint32_t size;         // 36
  uint32_t flags;        // kDsbCaps...
  uint32_t bufferBytes;  // 0 for the primary buffer
  uint32_t reserved;
  const WaveFormat* format;  // null for the primary buffer
  Guid algorithm3d;          // kNullGuid: the default
};

// The parameter block of a 3D buffer (DS3DBUFFER, 64 bytes).
struct Buffer3DParams {
  uint32_t size;
  Vector3 position;
  Vector3 velocity;
  uint32_t insideConeAngle;
  uint32_t outsideConeAngle;
  Vector3 coneOrientation;
  int32_t coneOutsideVolume;
  float minDistance;
  float maxDistance;
  uint32_t mode;
};
static_assert(sizeof(Buffer3DParams) == 64);

class SoundBuffer;
class Sound3DBuffer;
class Sound3DListener;

class DirectSound {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result SetCooperativeLevel(win::Window* window, uint32_t level) = 0;
  virtual Result CreateSoundBuffer(const BufferDesc* desc, SoundBuffer** buffer) = 0;
  virtual Result DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** duplicate) = 0;

 protected:
  virtual ~DirectSound() = default;
};

// Opens the default output (output.h). kDsErrNoDriver when there is none.
Result DirectSoundCreate8(DirectSound** directSound);

class SoundBuffer {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result GetStatus(uint32_t* status) = 0;
  virtual Result Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
  virtual Result Stop() = 0;  // keeps the position
  virtual Result SetCurrentPosition(uint32_t playCursor) = 0;
  virtual Result GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) = 0;
  // Up to two regions (the second when the range wraps past the end). Writes become audible
  // from the next Play.
  virtual Result Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                      void** part2, uint32_t* bytes2, uint32_t flags) = 0;
  virtual Result Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) = 0;
  virtual Result SetVolume(int32_t volume) = 0;
  virtual Result GetVolume(int32_t* volume) = 0;
  virtual Result SetPan(int32_t pan) = 0;
  virtual Result GetPan(int32_t* pan) = 0;
  virtual Result SetFrequency(uint32_t frequency) = 0;
  virtual Result GetFrequency(uint32_t* frequency) = 0;
  virtual Result SetFormat(const WaveFormat* format) = 0;  // primary buffer only
  virtual Result GetFormat(WaveFormat* format) = 0;
  virtual Result Restore() = 0;
  // The buffer's 3D interface (buffers made with kDsbCapsCtrl3D) and, on a primary buffer made
  // with kDsbCapsCtrl3D, the listener. kNoInterface otherwise.
  virtual Result Query3DBuffer(Sound3DBuffer** buffer3d) = 0;
  virtual Result QueryListener(Sound3DListener** listener) = 0;

 protected:
  virtual ~SoundBuffer() = default;
};

class Sound3DBuffer {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result GetAllParameters(Buffer3DParams* params) = 0;
  virtual Result SetAllParameters(const Buffer3DParams* params, uint32_t apply) = 0;
  virtual Result SetPosition(float x, float y, float z, uint32_t apply) = 0;
  virtual Result GetPosition(Vector3* position) = 0;
  virtual Result SetVelocity(float x, float y, float z, uint32_t apply) = 0;
  virtual Result SetMinDistance(float distance, uint32_t apply) = 0;
  virtual Result GetMinDistance(float* distance) = 0;
  virtual Result SetMaxDistance(float distance, uint32_t apply) = 0;
  virtual Result GetMaxDistance(float* distance) = 0;
  virtual Result SetMode(uint32_t mode, uint32_t apply) = 0;

 protected:
  virtual ~Sound3DBuffer() = default;
};

class Sound3DListener {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result SetPosition(float x, float y, float z, uint32_t apply) = 0;
  virtual Result GetPosition(Vector3* position) = 0;
  virtual Result SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                                float topZ, uint32_t apply) = 0;
  virtual Result GetOrientation(Vector3* front, Vector3* top) = 0;
  virtual Result SetVelocity(float x, float y, float z, uint32_t apply) = 0;
  virtual Result SetDistanceFactor(float factor, uint32_t apply) = 0;
  virtual Result SetRolloffFactor(float factor, uint32_t apply) = 0;
  virtual Result SetDopplerFactor(float factor, uint32_t apply) = 0;
  // Sends every deferred setting of the listener and of the sound object's 3D buffers.
  virtual Result CommitDeferredSettings() = 0;

 protected:
  virtual ~Sound3DListener() = default;
};

}  // namespace platform::audio

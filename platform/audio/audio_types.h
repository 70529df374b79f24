// Values and plain records shared by the sound stand-ins: COM-style results, the wave format
// record, identifiers and vectors. The numbers are the ones the engine and its files rely on.
#pragma once
#include <cstdint>

namespace platform::audio {

using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFalse = 1;
constexpr Result kFail = int32_t(0x80004005u);           // E_FAIL
constexpr Result kAbort = int32_t(0x80004004u);          // E_ABORT (no event within the time-out)
constexpr Result kNotImplemented = int32_t(0x80004001u);  // E_NOTIMPL
constexpr Result kNoInterface = int32_t(0x80004002u);     // E_NOINTERFACE
constexpr Result kPointer = int32_t(0x80004003u);         // E_POINTER
constexpr Result kInvalidArg = int32_t(0x80070057u);      // E_INVALIDARG (= DSERR_INVALIDPARAM)
constexpr Result kOutOfMemory = int32_t(0x8007000Eu);     // E_OUTOFMEMORY
constexpr Result kNotInitialized = int32_t(0x800401F0u);  // CO_E_NOTINITIALIZED
inline bool Succeeded(Result r) { return r >= 0; }
inline bool Failed(Result r) { return r < 0; }

// The wave format record (WAVEFORMATEX): 18 bytes, then `extraSize` bytes of a compressed
// format's own data follow it in the same block.
#pragma pack(push, 2)
struct WaveFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatMsAdpcm = 2;
constexpr uint16_t kWaveFormatIeeeFloat = 3;
constexpr uint16_t kWaveFormatALaw = 6;
constexpr uint16_t kWaveFormatMuLaw = 7;
constexpr uint16_t kWaveFormatImaAdpcm = 0x11;
constexpr uint16_t kWaveFormatGsm610 = 0x31;
constexpr uint16_t kWaveFormatMpeg = 0x50;
constexpr uint16_t kWaveFormatMpegLayer3 = 0x55;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
  friend bool operator==(const Guid&, const Guid&) = default;
};
constexpr Guid kNullGuid{};

struct Vector3 {
  float x, y, z;
};

}  // namespace platform::audio

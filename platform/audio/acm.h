// The audio compression manager stand-in: compressed wave data (IMA and Microsoft ADPCM, A-law,
// mu-law, GSM 6.10, IEEE float, extensible and wide PCM, MPEG audio) converted to 8- or 16-bit
// PCM, decoded by libsndfile. The source format is the whole format block: the 18-byte record
// and the `extraSize` bytes behind it.
#pragma once
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace platform::audio {

// Results (MMSYSERR_... and ACMERR_...).
constexpr uint32_t kAcmOk = 0;
constexpr uint32_t kAcmErrInvalidHandle = 5, kAcmErrNoMemory = 7, kAcmErrInvalidFlag = 10,
                   kAcmErrInvalidParam = 11, kAcmErrNotPossible = 512;

constexpr uint32_t kAcmFormatSuggestFormatTag = 0x00010000;
constexpr uint32_t kAcmStreamOpenNonRealtime = 0x00000004;
constexpr uint32_t kAcmStreamSizeSource = 0x00000000, kAcmStreamSizeDestination = 0x00000001;

struct AcmStream;  // an open conversion

struct AcmStreamHeader {  // ACMSTREAMHEADER (84 bytes on the original platform)
  uint32_t size;
  uint32_t status;
  uintptr_t user;
  uint8_t* source;
  uint32_t sourceLength;
  uint32_t sourceLengthUsed;
  uintptr_t sourceUser;
  uint8_t* destination;
  uint32_t destinationLength;
  uint32_t destinationLengthUsed;
  uintptr_t destinationUser;
  uint32_t reserved[10];
};
constexpr uint32_t kAcmStreamHeaderSize = 84;  // the size callers put in `size`
constexpr uint32_t kAcmStreamHeaderStatusPrepared = 0x00020000, kAcmStreamHeaderStatusDone = 0x00010000;

// Fills `destination` (at least 18 bytes) with the PCM format the source decodes to: same
// channels and rate, 16 bits (8-bit PCM stays 8-bit).
uint32_t AcmFormatSuggest(void* driver, const WaveFormat* source, WaveFormat* destination,
                          uint32_t destinationSize, uint32_t flags);
uint32_t AcmStreamOpen(AcmStream** stream, void* driver, const WaveFormat* source,
                       const WaveFormat* destination, void* filter, uintptr_t callback,
                       uintptr_t instance, uint32_t flags);
// With kAcmStreamSizeSource: the destination bytes enough for `inputBytes` of source.
uint32_t AcmStreamSize(AcmStream* stream, uint32_t inputBytes, uint32_t* outputBytes, uint32_t flags);
uint32_t AcmStreamPrepareHeader(AcmStream* stream, AcmStreamHeader* header, uint32_t flags);
// Converts the whole source of the header; destinationLengthUsed receives the bytes written.
uint32_t AcmStreamConvert(AcmStream* stream, AcmStreamHeader* header, uint32_t flags);
uint32_t AcmStreamUnprepareHeader(AcmStream* stream, AcmStreamHeader* header, uint32_t flags);
uint32_t AcmStreamClose(AcmStream* stream, uint32_t flags);

}  // namespace platform::audio

// Compressed wave data to PCM through libsndfile: the source bytes are given a RIFF/WAVE header
// of their own format and decoded from memory.
#include "platform/audio/acm.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/mmio.h"
#include "platform/audio/sndfile_frames.h"

namespace platform::audio {

// State kept between AcmStreamOpen and AcmStreamClose. The source format stays as raw bytes
// because its tail varies in length with the codec.
struct AcmStream {
  std::vector<uint8_t> sourceFormat;  // the 18-byte record and its extra bytes
  WaveFormat destination{};
};

namespace {
constexpr uint32_t kMaxDestinationBytes = 0x0FFFFFFF;  // the largest sound buffer

// Needs at least sizeof(WaveFormat) bytes in the vector, which AcmStreamOpen ensures. The
// reference is good only until the vector is resized.
const WaveFormat& SourceOf(const AcmStream& s) {
  return *reinterpret_cast<const WaveFormat*>(s.sourceFormat.data());
}

// First gate for both format suggestion and opening. Passing it does not promise a decode:
// libsndfile can still refuse the data in AcmStreamConvert.
bool DecodableTag(uint16_t tag) {
  switch (tag) {
    case kWaveFormatPcm: case kWaveFormatMsAdpcm: case kWaveFormatIeeeFloat: case kWaveFormatALaw:
    case kWaveFormatMuLaw: case kWaveFormatImaAdpcm: case kWaveFormatGsm610: case kWaveFormatMpeg:
    case kWaveFormatMpegLayer3: case kWaveFormatExtensible:
      return true;
    default:
      return false;
  }
}

// Reads the 16-bit word number `index` behind the fixed record. Both the declared extraSize and
// the bytes really held must reach it, otherwise the result is 0. Index 0 needs an extraSize of 2
// and 20 stored bytes. The memcpy avoids an unaligned read.
uint16_t ExtraWord(const AcmStream& s, size_t index) {
  const size_t at = sizeof(WaveFormat) + index * 2;
  if (SourceOf(s).extraSize < (index + 1) * 2 || s.sourceFormat.size() < at + 2) return 0;
  uint16_t v;
  std::memcpy(&v, &s.sourceFormat[at], 2);
  return v;
}

// Samples per channel that one ADPCM block holds.
uint32_t AdpcmSamplesPerBlock(const AcmStream& s) {
  const WaveFormat& f = SourceOf(s);
  // A nonzero count in the format block wins; the formulas below serve only when it is absent or
  // zero.
  if (uint16_t given = ExtraWord(s, 0)) return given;
  const uint32_t ch = std::max<uint32_t>(f.channels, 1);
  if (f.formatTag == kWaveFormatImaAdpcm)
    return f.blockAlign > 4 * ch ? (f.blockAlign - 4 * ch) * 8 / (4 * ch) + 1 : 0;
  // Each channel has a 7-byte block header that already carries two samples, and the rest is 4
  // bits per sample. A mono block of 256 bytes gives 249 * 8 / 4 + 2 = 500; the IMA case above,
  // with 4 bytes and one sample, gives 505. A block no larger than its headers gives 0.
  return f.blockAlign > 7 * ch ? (f.blockAlign - 7 * ch) * 8 / (4 * ch) + 2 : 0;
}

// Source bytes as decoded frames (per channel), an upper bound.
uint64_t FramesFor(const AcmStream& s, uint32_t bytes) {
  const WaveFormat& f = SourceOf(s);
  const uint32_t ch = std::max<uint32_t>(f.channels, 1);
  switch (f.formatTag) {
    case kWaveFormatMsAdpcm:
    case kWaveFormatImaAdpcm: {
      if (!f.blockAlign) return 0;
      // A partial last block counts as a whole one: 600 bytes in blocks of 256 make 3 blocks, or
      // 1515 frames at 505 samples each.
      const uint64_t blocks = (uint64_t(bytes) + f.blockAlign - 1) / f.blockAlign;
      return blocks * AdpcmSamplesPerBlock(s);
    }
    case kWaveFormatALaw:
    case kWaveFormatMuLaw:
      return bytes / ch;
    case kWaveFormatGsm610:
      return (uint64_t(bytes) + 64) / 65 * 320;  // 65-byte blocks of 320 samples
    case kWaveFormatMpeg:
    case kWaveFormatMpegLayer3: {
      if (!f.avgBytesPerSec) return 0;
      const double seconds = double(bytes) / f.avgBytesPerSec;
      // 16000 bytes at 16000 bytes per second and 44100 Hz give 44100 + 2304 = 46404 frames, well
      // below the cap that follows.
      const uint64_t byRate = uint64_t(std::ceil(seconds * f.samplesPerSec)) + 2 * 1152;  // decoder delay
      // The header's rates are only claims: no frame is shorter than its 4-byte header or holds
      // more than 1152 samples, whatever they say.
      const uint64_t mostTheDataHolds = (uint64_t(bytes) / 4 + 1) * 1152;
      return std::min(byRate, mostTheDataHolds);
    }
    default:  // PCM of any width, float
      // Widths under 8 bits give 0, which also keeps the divisor from being zero on that account.
      // 600 bytes of 24-bit stereo are 600 / (3 * 2) = 100 frames.
      return f.bitsPerSample >= 8 ? bytes / ((f.bitsPerSample / 8) * ch) : 0;
  }
}

// A RIFF/WAVE image of the source: its format block and its data.
std::vector<uint8_t> WrapAsWave(const AcmStream& s, const uint8_t* data, uint32_t length) {
  std::vector<uint8_t> file;
  // Writes the low byte first, as RIFF requires, whatever the byte order of the host.
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t fmtBytes = uint32_t(s.sourceFormat.size());
  // RIFF chunks start on even offsets. The pad byte counts towards the outer size but not towards
  // the chunk's own length.
  const uint32_t fmtPadded = fmtBytes + (fmtBytes & 1);
  word(kFourCCRiff);
  // Counts what follows the first 8 bytes: with an 18-byte format and 100 data bytes it is 4 + 8 +
  // 18 + 8 + 100 = 138, for a file of 146 bytes.
  word(4 + 8 + fmtPadded + 8 + length);
  word(kFourCCWave);
  word(kFourCCFmt);
  word(fmtBytes);
  file.insert(file.end(), s.sourceFormat.begin(), s.sourceFormat.end());
  if (fmtBytes & 1) file.push_back(0);
  word(kFourCCData);
  word(length);
  file.insert(file.end(), data, data + length);
  return file;
}

// libsndfile's virtual I/O over a memory block.
struct MemoryStream {
  const uint8_t* data;
  sf_count_t size;
  sf_count_t position = 0;
};
sf_count_t StreamLength(void* user) { return static_cast<MemoryStream*>(user)->size; }
sf_count_t StreamSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : m->size;
  const sf_count_t target = base + offset;
  // A target equal to the size is allowed and means the end. A rejected seek leaves the position
  // as it was.
  if (target < 0 || target > m->size) return -1;
  m->position = target;
  return target;
}
sf_count_t StreamRead(void* out, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->size - m->position));
  std::memcpy(out, m->data + m->position, size_t(n));
  m->position += n;
  return n;
}
// Fills the write slot of the callback table; the file is opened for reading only.
sf_count_t StreamWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t StreamTell(void* user) { return static_cast<MemoryStream*>(user)->position; }

// Decodes into `out` (interleaved 16-bit); the frames written, or -1 when nothing could decode.
int64_t Decode(const uint8_t* bytes, size_t size, int channels, std::vector<int16_t>& out,
               uint64_t maxFrames) {
  SF_VIRTUAL_IO io{StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
  MemoryStream stream{bytes, sf_count_t(size)};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &stream);
  if (!file) return -1;
  // The caller computes its byte counts from `channels`, so samples interleaved for another count
  // would be misread.
  if (info.channels != channels) {
    sf_close(file);
    return -1;
  }
  // Sized by the destination's capacity, which is also the read limit, so frames beyond it are not
  // decoded.
  out.assign(size_t(maxFrames) * channels, 0);
  const sf_count_t got = ReadFrames16(file, info, out.data(), sf_count_t(maxFrames));
  sf_close(file);
  return got;
}
}  // namespace

// Derives the format from the source alone and writes `destination` only once all checks have
// passed. With the tag flag set, the caller must have put the PCM tag there beforehand. An MP3
// source at 22050 Hz in stereo yields 16 bits, a blockAlign of 4 and 88200 bytes per second.
uint32_t AcmFormatSuggest(void*, const WaveFormat* source, WaveFormat* destination,
                          uint32_t destinationSize, uint32_t flags) {
  if (!source || !destination || destinationSize < sizeof(WaveFormat)) return kAcmErrInvalidParam;
  if (flags & ~kAcmFormatSuggestFormatTag) return kAcmErrInvalidFlag;
  if ((flags & kAcmFormatSuggestFormatTag) && destination->formatTag != kWaveFormatPcm)
    return kAcmErrNotPossible;
  if (!DecodableTag(source->formatTag) || source->channels == 0 || source->channels > 2 ||
      source->samplesPerSec == 0)
    return kAcmErrNotPossible;
  const uint16_t bits = source->formatTag == kWaveFormatPcm && source->bitsPerSample == 8 ? 8 : 16;
  destination->formatTag = kWaveFormatPcm;
  destination->channels = source->channels;
  destination->samplesPerSec = source->samplesPerSec;
  destination->bitsPerSample = bits;
  destination->blockAlign = uint16_t(source->channels * bits / 8);
  destination->avgBytesPerSec = destination->samplesPerSec * destination->blockAlign;
  destination->extraSize = 0;
  return kAcmOk;
}

uint32_t AcmStreamOpen(AcmStream** stream, void*, const WaveFormat* source,
                       const WaveFormat* destination, void*, uintptr_t, uintptr_t, uint32_t flags) {
  // Cleared before the checks, so a failed open leaves the caller with null. On success the caller
  // owns the stream and releases it with AcmStreamClose.
  if (stream) *stream = nullptr;
  if (!stream || !source || !destination) return kAcmErrInvalidParam;
  if (flags & ~kAcmStreamOpenNonRealtime) return kAcmErrInvalidFlag;
  // Only the sample encoding may change: there is no resampling or channel mixing, so rate and
  // channels must agree.
  if (!DecodableTag(source->formatTag) || destination->formatTag != kWaveFormatPcm ||
      destination->channels != source->channels ||
      destination->samplesPerSec != source->samplesPerSec ||
      (destination->bitsPerSample != 8 && destination->bitsPerSample != 16))
    return kAcmErrNotPossible;
  auto* open = new AcmStream;
  // For PCM the extraSize field carries no meaning, so it is not used as a length and is zeroed in
  // the copy below.
  const size_t bytes = sizeof(WaveFormat) + (source->formatTag == kWaveFormatPcm ? 0 : source->extraSize);
  const auto* raw = reinterpret_cast<const uint8_t*>(source);
  open->sourceFormat.assign(raw, raw + bytes);
  if (source->formatTag == kWaveFormatPcm) {
    open->sourceFormat.resize(sizeof(WaveFormat));
    reinterpret_cast<WaveFormat*>(open->sourceFormat.data())->extraSize = 0;
  }
  open->destination = *destination;
  // Recomputed instead of copied, because AcmStreamSize and AcmStreamConvert use it to go between
  // frames and bytes.
  open->destination.blockAlign = uint16_t(destination->channels * destination->bitsPerSample / 8);
  *stream = open;
  return kAcmOk;
}

uint32_t AcmStreamSize(AcmStream* stream, uint32_t inputBytes, uint32_t* outputBytes, uint32_t flags) {
  if (!stream) return kAcmErrInvalidHandle;
  if (!outputBytes) return kAcmErrInvalidParam;
  if (flags != kAcmStreamSizeSource) return kAcmErrInvalidFlag;
  // Calculated in 64 bits so that the limit is tested before narrowing. The 1515 mono frames above
  // need 3030 bytes at 16 bits. Zero means the format gave no usable estimate, and is refused.
  const uint64_t bytes = FramesFor(*stream, inputBytes) * stream->destination.blockAlign;
  if (bytes == 0 || bytes > kMaxDestinationBytes) return kAcmErrNotPossible;
  *outputBytes = uint32_t(bytes);
  return kAcmOk;
}

// Only validates the header and sets a flag; no buffer is locked or allocated. AcmStreamConvert
// refuses a header without that flag.
uint32_t AcmStreamPrepareHeader(AcmStream* stream, AcmStreamHeader* header, uint32_t) {
  if (!stream) return kAcmErrInvalidHandle;
  if (!header || header->size != kAcmStreamHeaderSize || !header->source || !header->destination)
    return kAcmErrInvalidParam;
  header->status |= kAcmStreamHeaderStatusPrepared;
  return kAcmOk;
}

// Each call decodes its source buffer as a complete file, and no decoder state passes from one
// call to the next.
uint32_t AcmStreamConvert(AcmStream* stream, AcmStreamHeader* header, uint32_t) {
  if (!stream) return kAcmErrInvalidHandle;
  if (!header || !(header->status & kAcmStreamHeaderStatusPrepared)) return kAcmErrInvalidParam;
  const WaveFormat& source = SourceOf(*stream);
  const WaveFormat& destination = stream->destination;
  // Whole frames only: 1002 bytes of 16-bit stereo hold 250 frames, and the last 2 bytes stay
  // unused.
  const uint64_t maxFrames = header->destinationLength / destination.blockAlign;
  std::vector<int16_t> pcm;
  std::vector<uint8_t> wave = WrapAsWave(*stream, header->source, header->sourceLength);
  int64_t frames = Decode(wave.data(), wave.size(), source.channels, pcm, maxFrames);
  if (frames < 0 && (source.formatTag == kWaveFormatMpegLayer3 || source.formatTag == kWaveFormatMpeg))
    frames = Decode(header->source, header->sourceLength, source.channels, pcm, maxFrames);  // bare stream
  // Leaves the destination, the used lengths and the done flag untouched.
  if (frames < 0) return kAcmErrNotPossible;

  uint8_t* out = header->destination;
  const size_t samples = size_t(frames) * destination.channels;
  if (destination.bitsPerSample == 16) {
    std::memcpy(out, pcm.data(), samples * 2);
  } else {
    // 8-bit wave samples are unsigned with silence at 128: -32768 becomes 0, 0 becomes 128 and
    // 32767 becomes 255.
    for (size_t i = 0; i < samples; ++i) out[i] = uint8_t((pcm[i] >> 8) + 128);
  }
  header->sourceLengthUsed = header->sourceLength;
  header->destinationLengthUsed = uint32_t(samples * destination.bitsPerSample / 8);
  header->status |= kAcmStreamHeaderStatusDone;
  return kAcmOk;
}

uint32_t AcmStreamUnprepareHeader(AcmStream* stream, AcmStreamHeader* header, uint32_t) {
  if (!stream) return kAcmErrInvalidHandle;
  if (!header) return kAcmErrInvalidParam;
  // Only the prepared flag is cleared, so a done flag from an earlier conversion remains.
  header->status &= ~kAcmStreamHeaderStatusPrepared;
  return kAcmOk;
}

uint32_t AcmStreamClose(AcmStream* stream, uint32_t) {
  if (!stream) return kAcmErrInvalidHandle;
  delete stream;
  return kAcmOk;
}

}  // namespace platform::audio

// CSound (buffers playing one wave) and the sound device that makes them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/media/sound_layer.h"
#include "platform/audio/acm.h"
#include "platform/win/crt_random.h"
#include "platform/win/time.h"

namespace engine::media {

// ---- CSound ----------------------------------------------------------------------------------

CSound::CSound(std::vector<audio::SoundBuffer*> buffers, uint32_t bufferSize,
               std::shared_ptr<WaveFile> wave, bool sharesWave)
    : buffers_(std::move(buffers)), bufferSize_(bufferSize), wave_(std::move(wave)), sharesWave_(sharesWave) {}

// Each buffer is an interface reference this set owns, so it is released once here. The wave file
// is a shared pointer and lives on while a duplicate still holds it.
CSound::~CSound() {
  for (audio::SoundBuffer* buffer : buffers_)
    if (buffer) buffer->Release();
}

audio::SoundBuffer* CSound::BufferAt(uint32_t index) const {
  return index < buffers_.size() ? buffers_[index] : nullptr;
}

// An empty set gives kNotInitialized, while a bad index or a null output pointer gives
// kInvalidArg. The interface handed back carries its own reference, which the caller has to
// release.
audio::Result CSound::Query3DBuffer(uint32_t index, audio::Sound3DBuffer** buffer3d) const {
  if (buffers_.empty()) return audio::kNotInitialized;
  if (index >= buffers_.size() || !buffer3d) return audio::kInvalidArg;
  return buffers_[index]->Query3DBuffer(buffer3d);
}

audio::Result CSound::StopAll() const {
  if (buffers_.empty()) return audio::kNotInitialized;
  audio::Result result = 0;
  // Or-ing the results lets the loop go on after a failure and still report it. With several
  // different failures the merged value may match no single error code, so test it only with
  // Failed or Succeeded.
  for (audio::SoundBuffer* buffer : buffers_) result |= buffer->Stop();
  return result;
}

audio::Result CSound::RewindAll() const {
  if (buffers_.empty()) return audio::kNotInitialized;
  audio::Result result = 0;
  for (audio::SoundBuffer* buffer : buffers_) result |= buffer->SetCurrentPosition(0);
  return result;
}

bool CSound::AnyPlaying() const {
  uint32_t playing = 0;
  for (audio::SoundBuffer* buffer : buffers_) {
    // Starting from 0 makes a status query that writes nothing count as not playing.
    uint32_t status = 0;
    buffer->GetStatus(&status);
    playing |= status & audio::kDsbStatusPlaying;
  }
  return playing != 0;
}

// Takes the first buffer that is not playing, so overlapping plays of one sound spread over the
// set. When all are busy the random number is reduced to an index: 7 with three buffers gives
// buffer 1.
audio::SoundBuffer* CSound::PickIdleBuffer() const {
  if (buffers_.empty()) return nullptr;
  for (audio::SoundBuffer* buffer : buffers_) {
    uint32_t status = 0;
    buffer->GetStatus(&status);
    if (!(status & audio::kDsbStatusPlaying)) return buffer;
  }
  return buffers_[size_t(platform::win::CrtRand()) % buffers_.size()];  // all busy: restart one
}

// Brings back a buffer whose memory DirectSound has taken away. kFalse means nothing was lost and
// still counts as success, so callers that must refill the buffer look at `restored`, not at the
// result. The flag is cleared before the status query, so it is valid on the later error returns
// too.
audio::Result CSound::RecoverLostBuffer(audio::SoundBuffer* buffer, bool* restored) const {
  if (!buffer) return audio::kInvalidArg;
  if (restored) *restored = false;
  uint32_t status = 0;
  audio::Result result = buffer->GetStatus(&status);
  if (audio::Failed(result)) return result;
  if (!(status & audio::kDsbStatusBufferLost)) return audio::kFalse;
  // While the memory cannot be had yet, Restore keeps answering "buffer lost". The loop blocks the
  // calling thread and tries again every 10 ms until the answer is something else, success or
  // another error.
  for (;;) {
    result = buffer->Restore();
    if (result != audio::kDsErrBufferLost) break;
    platform::win::Sleep(10);
  }
  if (audio::Failed(result)) return result;
  if (restored) *restored = true;
  return audio::kOk;
}

audio::Result CSound::PlayIdleBuffer(uint32_t priority, uint32_t flags) {
  audio::SoundBuffer* buffer = PickIdleBuffer();
  if (!buffer) return audio::kNotInitialized;
  bool restored = false;
  audio::Result result = RecoverLostBuffer(buffer, &restored);
  if (audio::Failed(result)) return result;
  // Restore gives back the memory but not its contents, so the buffer is filled again before it
  // plays. RewindAll then moves the whole set to position 0, not only this buffer.
  if (restored) {
    result = FillFromWave(buffer, false);
    if (audio::Failed(result)) return result;
    RewindAll();
  }
  return buffer->Play(0, priority, flags);
}

// Writes the wave data over the whole buffer and keeps what was read in sampleCopy_, which
// ApiGetSoundData hands out later. When the data is shorter than the buffer, `repeat` chooses
// between starting the file again and padding with silence.
audio::Result CSound::FillFromWave(audio::SoundBuffer* buffer, bool repeat) {
  if (!buffer) return audio::kInvalidArg;
  // A lost buffer cannot be locked, so it is restored first. The result is not needed, because a
  // buffer that is still lost makes the Lock below fail.
  RecoverLostBuffer(buffer, nullptr);
  void* memory = nullptr;
  uint32_t locked = 0;
  // The lock starts at 0 and covers the full size, so the region never wraps and the second
  // pointer and length can be null.
  audio::Result result = buffer->Lock(0, bufferSize_, &memory, &locked, nullptr, nullptr, 0);
  if (audio::Failed(result)) return result;
  auto* bytes = static_cast<uint8_t*>(memory);

  // The sample copy receives what is read; a closed wave file (a duplicate, a restored buffer)
  // cannot rewind and gives nothing.
  uint32_t read = 0;
  sampleCopy_.assign(locked, 0);
  // Converted data in memory is read from its cursor, which UseMemoryData has set to 0. Only a
  // file has to be moved back to the start of its data chunk.
  const bool canRead = wave_ && (wave_->HasMemoryData() || audio::Succeeded(wave_->RewindData()));
  if (canRead) {
    result = wave_->ReadData(sampleCopy_.data(), locked, &read);
    if (audio::Failed(result)) {
      // Every return after a successful Lock has to unlock first.
      buffer->Unlock(memory, locked, nullptr, 0);
      return result;
    }
  }
  std::memcpy(bytes, sampleCopy_.data(), read);

  const audio::WaveFormat* format = wave_ ? wave_->Format() : nullptr;
  // 8-bit PCM is unsigned with its middle at 128, while wider samples are signed around 0. Filling
  // an 8-bit buffer with 0 would be full deflection, not silence.
  const uint8_t silence = format && format->bitsPerSample == 8 ? 128 : 0;
  if (read == 0) {
    std::memset(bytes, silence, locked);
  } else if (read < locked) {
    if (repeat && !wave_->HasMemoryData()) {
      // With 1000 bytes locked and 400 read, the passes write 400 bytes at 400 and the last 200 at
      // 800. A read that yields no bytes ends the loop with silence, since `filled` would
      // otherwise stop growing.
      for (uint32_t filled = read; filled < locked;) {
        uint32_t more = 0;
        if (audio::Failed(wave_->RewindData()) ||
            audio::Failed(wave_->ReadData(bytes + filled, locked - filled, &more)) || more == 0) {
          std::memset(bytes + filled, silence, locked - filled);
          break;
        }
        filled += more;
      }
    } else {
      std::memset(bytes + read, silence, locked - read);
    }
  }
  buffer->Unlock(memory, locked, nullptr, 0);
  return audio::kOk;
}

// ---- SoundDevice -----------------------------------------------------------------------------

SoundDevice::~SoundDevice() {
  if (directSound_) directSound_->Release();
}

// Can be called again: the earlier interface is released first. ready_ turns true only after all
// steps succeed, so after a failed cooperative level or primary format Interface() is not null
// while Ready() is false.
audio::Result SoundDevice::OpenDevice(platform::win::Window* window, uint32_t cooperativeLevel,
                                      uint32_t channels, uint32_t samplesPerSecond, uint32_t bits) {
  ready_ = false;
  if (directSound_) directSound_->Release();
  directSound_ = nullptr;
  audio::Result result = audio::DirectSoundCreate8(&directSound_);
  if (audio::Failed(result)) return result;
  result = directSound_->SetCooperativeLevel(window, cooperativeLevel);
  if (audio::Failed(result)) return result;
  result = SetPrimaryFormat(channels, samplesPerSecond, bits);
  if (audio::Failed(result)) return result;
  ready_ = true;
  return audio::kOk;
}

audio::Result SoundDevice::SetPrimaryFormat(uint32_t channels, uint32_t samplesPerSecond, uint32_t bits) {
  if (!directSound_) return audio::kNotInitialized;
  // DirectSound requires size 0 and no format in the description of a primary buffer, so the
  // format is set afterwards through SetFormat.
  audio::BufferDesc desc{sizeof(audio::BufferDesc), audio::kDsbCapsPrimaryBuffer, 0, 0, nullptr, {}};
  audio::SoundBuffer* primary = nullptr;
  audio::Result result = directSound_->CreateSoundBuffer(&desc, &primary);
  if (audio::Failed(result)) return result;
  audio::WaveFormat format{};
  format.formatTag = audio::kWaveFormatPcm;
  format.channels = uint16_t(channels);
  format.samplesPerSec = samplesPerSecond;
  format.bitsPerSample = uint16_t(bits);
  // The derived fields have to agree with the others: 2 channels of 16 bits give a block of 4
  // bytes, and at 44100 samples per second 176400 bytes per second.
  format.blockAlign = uint16_t(channels * (bits / 8));
  format.avgBytesPerSec = samplesPerSecond * format.blockAlign;
  result = primary->SetFormat(&format);
  primary->Release();
  return result;
}

audio::Result SoundDevice::QueryListener(audio::Sound3DListener** listener) {
  if (!listener) return audio::kInvalidArg;
  if (!directSound_) return audio::kNotInitialized;
  // The listener is reached through a primary buffer made with 3D control. It holds its own
  // reference, so the primary can be released here, and the caller releases the listener.
  audio::BufferDesc desc{sizeof(audio::BufferDesc), audio::kDsbCapsCtrl3D | audio::kDsbCapsPrimaryBuffer,
                         0, 0, nullptr, {}};
  audio::SoundBuffer* primary = nullptr;
  audio::Result result = directSound_->CreateSoundBuffer(&desc, &primary);
  if (audio::Failed(result)) return result;
  result = primary->QueryListener(listener);
  primary->Release();
  return result;
}

audio::Result SoundDevice::CreateSoundConverted(CSound** sound, const char* name, uint32_t flags,
                                                const audio::Guid& algorithm3d, uint32_t count) {
  if (!directSound_) return audio::kNotInitialized;
  if (!name || !sound || count == 0) return audio::kInvalidArg;
  // Null entries let the cleanup below tell the buffers already made from those not reached.
  std::vector<audio::SoundBuffer*> buffers(count, nullptr);

  auto wave = std::make_shared<WaveFile>();
  wave->OpenWave(name, kWaveRead);
  // The result of OpenWave is not enough, since a name that is no file also opens with success. A
  // missing format or an empty data chunk is what shows the failure.
  if (wave->DataSize() == 0 || !wave->Format()) return audio::kFail;

  // Data no conversion can take is not read (it may be gigabytes): the conversion would refuse it.
  if (!BecomesPcm(*wave->Format())) return audio::kFail;

  uint32_t size = wave->DataSize();
  std::unique_ptr<uint8_t[]> converted;
  if (wave->Format()->formatTag != audio::kWaveFormatPcm) {
    std::vector<uint8_t> source(size);
    uint32_t read = 0;
    if (audio::Failed(wave->ReadData(source.data(), size, &read)) || read != size) return audio::kFail;
    audio::WaveFormat pcm{};
    uint32_t pcmLength = 0;
    converted = ConvertWaveToPcm(source.data(), wave->Format(), size, &pcm, &pcmLength);
    size = converted ? pcmLength : 0;
    // The PCM format replaces the compressed one inside the wave object, because the buffer
    // description, the silence value in FillFromWave and later format queries all read it there.
    std::memcpy(wave->Format(), &pcm, sizeof(pcm));
    wave->UseMemoryData(converted.get(), size);
    wave->SetDataSize(size);
  }

  audio::BufferDesc desc{sizeof(audio::BufferDesc), flags, size, 0, wave->Format(), algorithm3d};
  audio::Result outcome = audio::kOk;
  audio::Result result = directSound_->CreateSoundBuffer(&desc, &buffers[0]);
  // With this code the buffer exists, though without the requested 3D algorithm. Creation goes on
  // and the caller gets the code in place of kOk.
  if (result == audio::kDsNoVirtualization) outcome = result;
  else if (audio::Failed(result)) return result;
  for (uint32_t i = 1; i < count; ++i) {
    result = directSound_->DuplicateSoundBuffer(buffers[0], &buffers[i]);
    if (audio::Failed(result)) {
      for (audio::SoundBuffer* b : buffers)
        if (b) b->Release();
      return result;
    }
  }

  auto* made = new CSound(std::move(buffers), size, wave, false);
  // Only buffer 0 is filled, because DirectSound duplicates share its sample memory. This has to
  // come before the wave loses its memory data and closes, as nothing could be read after that.
  made->FillFromWave(made->BufferAt(0), false);
  made->RewindAll();
  // `converted` is freed when this function returns, so the wave must drop its pointer to it.
  wave->UseMemoryData(nullptr, 0);
  wave->CloseWave();  // the format stays for later queries
  *sound = made;
  return outcome;
}

// Copies no audio memory: the first new buffer duplicates the source's buffer 0 and the others
// duplicate that one. The wave object is shared as well, which keeps the format available after
// the source is deleted.
CSound* SoundDevice::DuplicateSound(CSound* source) {
  if (!directSound_ || !source || source->BufferCount() == 0) return nullptr;
  std::vector<audio::SoundBuffer*> buffers(source->BufferCount(), nullptr);
  bool ok = audio::Succeeded(directSound_->DuplicateSoundBuffer(source->BufferAt(0), &buffers[0]));
  for (uint32_t i = 1; ok && i < buffers.size(); ++i)
    ok = audio::Succeeded(directSound_->DuplicateSoundBuffer(buffers[0], &buffers[i]));
  if (!ok) {
    for (audio::SoundBuffer* b : buffers)
      if (b) b->Release();
    return nullptr;
  }
  auto* duplicate = new CSound(std::move(buffers), source->BufferSize(), source->SharedWave(), true);
  // The duplicate plays the source's samples; its copy of them serves the sound's data queries.
  duplicate->SampleCopy() = source->SampleCopy();
  return duplicate;
}

// ---- Conversion ------------------------------------------------------------------------------

namespace {
// The PCM format the audio compression manager suggests for the source; false, with its line on
// the standard output, when it suggests none.
bool SuggestPcm(const audio::WaveFormat& source, audio::WaveFormat* pcm) {
  *pcm = {};
  pcm->formatTag = audio::kWaveFormatPcm;
  // The flag limits the suggestion to formats with the tag set above, so the manager fills in
  // rate, channels and bits for PCM and does not pick another compressed format.
  const uint32_t r = audio::AcmFormatSuggest(nullptr, &source, pcm, sizeof(audio::WaveFormat),
                                             audio::kAcmFormatSuggestFormatTag);
  if (r == audio::kAcmOk) return true;
  std::printf("%s\n", r == 5    ? "acmFormatSuggest(): The specified handle is invalid!"
                      : r == 10 ? "acmFormatSuggest(): At least one flag is invalid!"
                      : r == 11 ? "acmFormatSuggest(): At least one parameter is invalid!"
                                : "acmFormatSuggest() failed!");
  return false;
}
}  // namespace

// PCM passes without asking the manager. For other formats the suggestion is thrown away, and
// ConvertWaveToPcm asks for it again.
bool BecomesPcm(const audio::WaveFormat& format) {
  audio::WaveFormat pcm{};
  return format.formatTag == audio::kWaveFormatPcm || SuggestPcm(format, &pcm);
}

std::unique_ptr<uint8_t[]> ConvertWaveToPcm(const uint8_t* source, const audio::WaveFormat* sourceFormat,
                                            uint32_t sourceLength, audio::WaveFormat* pcmFormat,
                                            uint32_t* pcmLength) {
  if (!source || !sourceFormat || !pcmFormat || !pcmLength) return nullptr;
  if (!SuggestPcm(*sourceFormat, pcmFormat)) return nullptr;
  audio::AcmStream* stream = nullptr;
  uint32_t r = audio::AcmStreamOpen(&stream, nullptr, sourceFormat, pcmFormat, nullptr, 0, 0,
                                    audio::kAcmStreamOpenNonRealtime);
  if (r != audio::kAcmOk) {
    std::printf("%s\n", r == 5     ? "acmStreamOpen(): The specified handle is invalid!"
                        : r == 7   ? "acmStreamOpen(): The system is unable to allocate resources!"
                        : r == 10  ? "acmStreamOpen(): At least one flag is invalid!"
                        : r == 11  ? "acmStreamOpen(): At least one parameter is invalid!"
                        : r == 512 ? "acmStreamOpen(): The requested operation cannot be performed!"
                                   : "acmStreamOpen() failed!");
    return nullptr;
  }
  // Shared exit for failures after the stream is open: it prints the step, closes the stream and
  // returns null. The destination block frees itself.
  auto fail = [&](const char* text) {
    std::printf("%s\n", text);
    audio::AcmStreamClose(stream, 0);
    return std::unique_ptr<uint8_t[]>();
  };
  uint32_t destinationSize = 0;
  // Asks how many output bytes this much source can need. That is an upper estimate, so the length
  // reported at the end comes from the bytes really used.
  if (audio::AcmStreamSize(stream, sourceLength, &destinationSize, audio::kAcmStreamSizeSource) != 0)
    return fail("acmStreamSize() failed!");
  std::unique_ptr<uint8_t[]> destination(new (std::nothrow) uint8_t[destinationSize]);
  if (!destination) return fail("malloc() failed!");
  audio::AcmStreamHeader header{};
  header.size = audio::kAcmStreamHeaderSize;
  header.source = const_cast<uint8_t*>(source);
  header.sourceLength = sourceLength;
  header.destination = destination.get();
  header.destinationLength = destinationSize;
  if (audio::AcmStreamPrepareHeader(stream, &header, 0) != 0) return fail("acmStreamPrepareHeader() failed!");
  if (audio::AcmStreamConvert(stream, &header, 0) != 0) {
    // A prepared header has to be unprepared before its stream is closed, on this path as on the
    // successful one.
    audio::AcmStreamUnprepareHeader(stream, &header, 0);
    return fail("acmStreamConvert() failed!");
  }
  audio::AcmStreamUnprepareHeader(stream, &header, 0);
  audio::AcmStreamClose(stream, 0);
  *pcmLength = header.destinationLengthUsed;
  return destination;
}

}  // namespace engine::media

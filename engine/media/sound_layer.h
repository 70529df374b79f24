// The sound module's layer over the DirectSound stand-in: the device object that opens sound and
// creates buffers, the buffer set CSound (buffers that play the same wave data), the reader of
// RIFF/WAVE files, and the conversion of compressed wave data to PCM.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/direct_sound.h"
#include "platform/audio/mmio.h"

namespace engine::media {

namespace audio = platform::audio;

constexpr int kWaveRead = 1, kWaveWrite = 2;

// A RIFF/WAVE file opened for reading: its format block, then its "data" chunk read in order.
// After the conversion of compressed data it reads from the converted PCM block instead.
class WaveFile {
 public:
  WaveFile() = default;
  ~WaveFile() { CloseWave(); }
  WaveFile(const WaveFile&) = delete;
  WaveFile& operator=(const WaveFile&) = delete;

  // Mode kWaveRead only. A name that is no file opens "successfully" with no format (the
  // program's own WAVE resources would be searched here; there are none on this platform).
  audio::Result OpenWave(const char* name, int mode);
  audio::Result RewindData();  // to the start of the "data" chunk
  audio::Result ReadData(uint8_t* buffer, uint32_t size, uint32_t* read);
  uint32_t DataSize() const { return dataSize_; }
  audio::Result CloseWave();

  // The format block (18 bytes and the extra bytes), null when the file has none.
  audio::WaveFormat* Format() { return format_.empty() ? nullptr : reinterpret_cast<audio::WaveFormat*>(format_.data()); }

  // Converted data that replaces the file's (not owned).
  void UseMemoryData(const uint8_t* data, uint32_t size) {
    memoryData_ = data;
    memorySize_ = size;
    memoryCursor_ = 0;
    fromMemory_ = data != nullptr;
  }
  bool HasMemoryData() const { return fromMemory_; }
  void SetDataSize(uint32_t size) { dataSize_ = size; }

 private:
  audio::Result ReadHeader();

  std::vector<uint8_t> format_;
  audio::MmioFile* file_ = nullptr;
  audio::ChunkInfo chunk_{}, riff_{};
  uint32_t dataSize_ = 0;
  int mode_ = 0;
  bool fromMemory_ = false;
  const uint8_t* memoryData_ = nullptr;
  uint32_t memoryCursor_ = 0, memorySize_ = 0;
};

// A set of buffers playing the same wave data. The wave file is shared with the duplicates made
// from this sound, so either may be deleted first.
class CSound {
 public:
  CSound(std::vector<audio::SoundBuffer*> buffers, uint32_t bufferSize, std::shared_ptr<WaveFile> wave,
         bool sharesWave);
  virtual ~CSound();
  CSound(const CSound&) = delete;
  CSound& operator=(const CSound&) = delete;

  audio::SoundBuffer* BufferAt(uint32_t index) const;
  audio::Result Query3DBuffer(uint32_t index, audio::Sound3DBuffer** buffer3d) const;
  audio::Result StopAll() const;
  audio::Result RewindAll() const;
  bool AnyPlaying() const;
  audio::Result PlayIdleBuffer(uint32_t priority, uint32_t flags);
  audio::SoundBuffer* PickIdleBuffer() const;
  audio::Result RecoverLostBuffer(audio::SoundBuffer* buffer, bool* restored) const;
  audio::Result FillFromWave(audio::SoundBuffer* buffer, bool repeat);

  uint32_t BufferCount() const { return uint32_t(buffers_.size()); }
  uint32_t BufferSize() const { return bufferSize_; }
  WaveFile* Wave() const { return wave_.get(); }
  const std::shared_ptr<WaveFile>& SharedWave() const { return wave_; }
  bool SharesWave() const { return sharesWave_; }
  // The bytes last written into buffer 0 (what the sound plays).
  std::vector<uint8_t>& SampleCopy() { return sampleCopy_; }

 private:
  std::vector<audio::SoundBuffer*> buffers_;
  std::vector<uint8_t> sampleCopy_;
  uint32_t bufferSize_;
  std::shared_ptr<WaveFile> wave_;
  bool sharesWave_;
};

// The one sound device of the module.
class SoundDevice {
 public:
  ~SoundDevice();
  audio::Result OpenDevice(platform::win::Window* window, uint32_t cooperativeLevel, uint32_t channels,
                           uint32_t samplesPerSecond, uint32_t bits);
  audio::Result SetPrimaryFormat(uint32_t channels, uint32_t samplesPerSecond, uint32_t bits);
  audio::Result QueryListener(audio::Sound3DListener** listener);
  // One wave file to `count` buffers (duplicates of the first); compressed data is converted.
  // kOk or kDsNoVirtualization on success.
  audio::Result CreateSoundConverted(CSound** sound, const char* name, uint32_t flags,
                                     const audio::Guid& algorithm3d, uint32_t count);
  // Buffers that share the given sound's samples; null on any failure.
  CSound* DuplicateSound(CSound* source);

  bool Ready() const { return ready_; }
  audio::DirectSound* Interface() const { return directSound_; }

 private:
  audio::DirectSound* directSound_ = nullptr;
  bool ready_ = false;
};

// Whether wave data of the format can become a sound's PCM: it is PCM, or the audio compression
// manager suggests a PCM format for it (else a line on the standard output says it does not).
bool BecomesPcm(const audio::WaveFormat& format);

// Compressed wave data to PCM through the audio compression manager. Null on failure (a line on
// the standard output says which step failed); else the PCM block, its format and length.
std::unique_ptr<uint8_t[]> ConvertWaveToPcm(const uint8_t* source, const audio::WaveFormat* sourceFormat,
                                            uint32_t sourceLength, audio::WaveFormat* pcmFormat,
                                            uint32_t* pcmLength);

}  // namespace engine::media

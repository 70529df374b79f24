// Reading RIFF/WAVE files: the "fmt " chunk's format block, then the "data" chunk.
#include <algorithm>
#include <cstring>

#include "engine/media/sound_layer.h"

namespace engine::media {

audio::Result WaveFile::OpenWave(const char* name, int mode) {
  format_.clear();
  if (mode != kWaveRead || !name) return audio::kInvalidArg;  // writing has no caller
  CloseWave();
  mode_ = mode;
  file_ = audio::MmioOpen(name, audio::kMmioRead | audio::kMmioAllocBuf);
  // Not a file: the program's "WAVE" and "WAV" resources would be next; this platform has
  // none, so the open succeeds with no format and callers find nothing to play.
  if (!file_) return audio::kOk;
  audio::Result result = ReadHeader();
  if (audio::Succeeded(result)) result = RewindData();
  if (audio::Failed(result)) {
    format_.clear();
    audio::MmioClose(file_);
    file_ = nullptr;
  }
  return result;
}

audio::Result WaveFile::ReadHeader() {
  if (audio::MmioDescend(file_, &riff_, nullptr, 0) != audio::kMmioOk ||
      riff_.ckid != audio::kFourCCRiff || riff_.fccType != audio::kFourCCWave)
    return audio::kFail;
  chunk_ = {};
  chunk_.ckid = audio::kFourCCFmt;
  if (audio::MmioDescend(file_, &chunk_, &riff_, audio::kMmioFindChunk) != audio::kMmioOk)
    return audio::kFail;
  if (chunk_.cksize < 16) return audio::kFail;
  audio::WaveFormat head{};
  if (audio::MmioRead(file_, &head, 16) != 16) return audio::kFail;
  if (head.formatTag != audio::kWaveFormatPcm) {
    // A 16-byte format chunk has no extra-size word (float files are often written so).
    if (chunk_.cksize >= 18 && audio::MmioRead(file_, &head.extraSize, 2) != 2) return audio::kFail;
    if (uint64_t(18) + head.extraSize > std::max<uint32_t>(chunk_.cksize, 18)) return audio::kFail;
  }
  format_.assign(sizeof(audio::WaveFormat) + head.extraSize, 0);
  std::memcpy(format_.data(), &head, sizeof(head));
  if (head.extraSize &&
      audio::MmioRead(file_, format_.data() + sizeof(head), head.extraSize) != head.extraSize)
    return audio::kFail;
  if (audio::MmioAscend(file_, &chunk_, 0) != audio::kMmioOk) return audio::kFail;
  return audio::kOk;
}

audio::Result WaveFile::RewindData() {
  if (!file_) return audio::kFail;
  if (audio::MmioSeek(file_, int32_t(riff_.dataOffset + 4), audio::kSeekSet) < 0) return audio::kFail;
  chunk_ = {};
  chunk_.ckid = audio::kFourCCData;
  if (audio::MmioDescend(file_, &chunk_, &riff_, audio::kMmioFindChunk) != audio::kMmioOk)
    return audio::kFail;
  // A "data" chunk that claims more than the file holds is cut to what is there.
  const int32_t here = audio::MmioSeek(file_, 0, audio::kSeekCur);
  const int32_t end = audio::MmioSeek(file_, 0, audio::kSeekEnd);
  audio::MmioSeek(file_, here, audio::kSeekSet);
  chunk_.cksize = std::min<uint32_t>(chunk_.cksize, uint32_t(end - here));
  dataSize_ = chunk_.cksize;
  return audio::kOk;
}

audio::Result WaveFile::ReadData(uint8_t* buffer, uint32_t size, uint32_t* read) {
  if (fromMemory_) {
    // Every read starts at the same place: the cursor does not move.
    const uint32_t left = memorySize_ - std::min(memoryCursor_, memorySize_);
    const uint32_t n = std::min(size, left);
    if (buffer && n) std::memcpy(buffer, memoryData_ + memoryCursor_, n);
    if (read) *read = n;
    return audio::kOk;
  }
  if (!buffer || !read) return audio::kInvalidArg;
  *read = 0;
  if (!file_) return audio::kFail;
  size = std::min(size, chunk_.cksize);
  chunk_.cksize -= size;
  const int32_t got = audio::MmioRead(file_, buffer, int32_t(size));
  if (got < 0 || uint32_t(got) != size) return audio::kFail;
  *read = size;
  return audio::kOk;
}

audio::Result WaveFile::CloseWave() {
  if (file_) audio::MmioClose(file_);
  file_ = nullptr;
  return audio::kOk;
}

}  // namespace engine::media

// Decoding whole sound files (music) to 16-bit stereo: libsndfile for the formats it knows
// (WAV, AIFF, FLAC, Ogg Vorbis and Opus, MP3), FFmpeg for the rest.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace platform::audio {

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  // Up to `count` interleaved stereo frames; fewer at the end, 0 after it.
  virtual int Read(int16_t* frames, int count) = 0;
  virtual bool SeekFrame(int64_t frame) = 0;
  virtual int Rate() const = 0;
  virtual int64_t Frames() const = 0;  // -1 when not known
};

// Null when neither library can decode the file (a real path).
std::unique_ptr<AudioDecoder> OpenAudioDecoder(const std::string& path);

}  // namespace platform::audio

#include "platform/audio/sndfile_frames.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::audio {

namespace {
bool WiderThan16Bits(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_PCM_24: case SF_FORMAT_PCM_32:
      return true;
    default:
      return false;
  }
}
}  // namespace

sf_count_t ReadFrames16(SNDFILE* file, const SF_INFO& info, int16_t* out, sf_count_t frames) {
  // libsndfile's own 16-bit read leaves floats unscaled (0.8 reads as 1) and cuts the low bits
  // of wider integers; through doubles every width has full scale 1.0.
  if (!WiderThan16Bits(info)) return sf_readf_short(file, out, frames);
  constexpr sf_count_t kPieceFrames = 4096;
  const int channels = info.channels > 0 ? info.channels : 1;
  std::vector<double> piece(size_t(kPieceFrames) * size_t(channels));
  sf_count_t done = 0;
  while (done < frames) {
    const sf_count_t want = std::min(kPieceFrames, frames - done);
    const sf_count_t got = sf_readf_double(file, piece.data(), want);
    if (got <= 0) break;
    int16_t* to = out + done * channels;
    for (sf_count_t i = 0; i < got * channels; ++i) {
      const double scaled = std::floor(piece[size_t(i)] * 32768.0 + 0.5);
      // A sample that is not a number is silence; beyond full scale clips.
      to[i] = std::isnan(scaled) ? 0 : int16_t(scaled >= 32767.0 ? 32767 : scaled <= -32768.0 ? -32768 : scaled);
    }
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace platform::audio

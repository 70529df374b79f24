// 16-bit frames from any file libsndfile opens, scaled as a 16-bit device plays them.
#pragma once

#include <sndfile.h>

#include <cstdint>

namespace platform::audio {

// Reads up to `frames` interleaved frames into `out` as 16-bit samples. Integer samples keep
// their level and floating-point ones, whose full scale is 1.0, are scaled to it; samples wider
// than 16 bits are rounded to the nearest step and clipped at full scale. The frames read.
sf_count_t ReadFrames16(SNDFILE* file, const SF_INFO& info, int16_t* out, sf_count_t frames);

}  // namespace platform::audio

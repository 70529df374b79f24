// Decoders for the older compression methods of zip archives: shrink (1), reduce (2 to 5) and
// implode (6). Each fills exactly `outSize` bytes of `out` from `inSize` bytes of `in`; false when
// the data ends early or holds codes that cannot occur.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::bspmap {

bool UnshrinkData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);
bool UnreduceData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, int factor);
// flags: the member's general-purpose bits (bit 1: 8 KB window, bit 2: three trees).
bool ExplodeData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, uint16_t flags);

}  // namespace engine::bspmap

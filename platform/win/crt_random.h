// The C runtime's random numbers, reproduced exactly so seeded sequences match the original
// system: state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF. The state starts at 1.
#pragma once

#include <cstdint>

namespace platform::win {

constexpr int kCrtRandMax = 0x7FFF;

void CrtSrand(uint32_t seed);
int CrtRand();  // 0..kCrtRandMax

// An independent generator with the same step, for code that must not disturb the shared one.
class CrtRandom {
 public:
  explicit CrtRandom(uint32_t seed = 1) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

}  // namespace platform::win

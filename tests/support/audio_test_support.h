// Shared helpers of the sound tests (the audio layer and the media modules): generated WAV images
// and loopback levels, and the test environment of every sound test process.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/output.h"
#include "tests/support/audio_environment.h"

namespace audio_test {

// A canonical PCM WAV image of the samples (8-bit unsigned or 16-bit signed, interleaved).
inline std::vector<uint8_t> MakeWav(int channels, int rate, int bits, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> file(44);
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i)); };
  auto put16 = [&](size_t at, uint16_t v) { file[at] = uint8_t(v); file[at + 1] = uint8_t(v >> 8); };
  std::memcpy(&file[0], "RIFF", 4);
  put32(4, uint32_t(36 + data.size()));
  std::memcpy(&file[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, uint16_t(channels));
  put32(24, uint32_t(rate));
  put32(28, uint32_t(rate * channels * bits / 8));
  put16(32, uint16_t(channels * bits / 8));
  put16(34, uint16_t(bits));
  std::memcpy(&file[36], "data", 4);
  put32(40, uint32_t(data.size()));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// `frames` of a constant 16-bit level on every channel (a level is easy to measure exactly).
inline std::vector<uint8_t> ConstantPcm16(int frames, int channels, int16_t left, int16_t right) {
  std::vector<uint8_t> data(size_t(frames) * channels * 2);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const int16_t v = c == 0 ? left : right;
      std::memcpy(&data[(size_t(i) * channels + c) * 2], &v, 2);
    }
  return data;
}

// A sine tone, 16-bit.
inline std::vector<int16_t> Sine(int frames, int rate, double hz, double amplitude) {
  std::vector<int16_t> s(frames);
  for (int i = 0; i < frames; ++i) s[i] = int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

struct Levels {
  double left = 0, right = 0;  // mean absolute value
};

// Renders `frames` of the loopback output and measures the last `measured` of them.
inline Levels Render(int frames, int measured = -1) {
  if (measured < 0 || measured > frames) measured = frames;
  std::vector<float> out(size_t(frames) * 2);
  platform::audio::RenderOutput(out.data(), frames);
  Levels l;
  for (int i = frames - measured; i < frames; ++i) {
    l.left += std::fabs(out[2 * i]);
    l.right += std::fabs(out[2 * i + 1]);
  }
  if (measured) {
    l.left /= measured;
    l.right /= measured;
  }
  return l;
}

}  // namespace audio_test

// WAV files: the RIFF chunks and the format block read, the data read, and compressed data (every
// format tag the converter takes) converted to PCM as a sound load converts it.
#include <vector>

#include "engine/media/sound_layer.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  using namespace engine::media;
  const std::string path = InputFile(data, size, ".wav");
  WaveFile wave;
  wave.OpenWave(path.c_str(), kWaveRead);
  if (wave.DataSize() == 0 || !wave.Format()) return;
  std::vector<uint8_t> source(wave.DataSize());
  uint32_t read = 0;
  if (audio::Failed(wave.ReadData(source.data(), uint32_t(source.size()), &read))) return;
  if (wave.Format()->formatTag == audio::kWaveFormatPcm) return;
  audio::WaveFormat pcm{};
  uint32_t pcmLength = 0;
  ConvertWaveToPcm(source.data(), wave.Format(), read, &pcm, &pcmLength);
}

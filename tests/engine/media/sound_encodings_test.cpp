// Every WAV encoding sox writes, loaded as a sound and decoded as music, equals sox's own
// decoding of the same file sample for sample.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/media/sound_state.h"
#include "media_fixture.h"
#include "platform/audio/audio_decoder.h"

using namespace media_test;
namespace audio = platform::audio;

namespace {

bool RunSox(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  platform::win::ReadWholeFile(path, bytes);
  return bytes;
}

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The first sample index where the two differ by more than `tolerance`, or -1.
long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int tolerance) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return long(i);
  return -1;
}

// A float WAVE_FORMAT_EXTENSIBLE image of a format-3 file: its fmt chunk grows to 40 bytes with
// the float subformat; the data stays as it is.
std::vector<uint8_t> AsExtensibleFloat(const std::vector<uint8_t>& wav) {
  std::vector<uint8_t> out(wav.begin(), wav.begin() + 12);
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &wav[at + 4], 4);
    const size_t next = at + 8 + size + (size & 1);
    if (std::memcmp(&wav[at], "fmt ", 4) == 0) {
      std::vector<uint8_t> fmt(wav.begin() + long(at) + 8, wav.begin() + long(at) + 8 + 16);
      const uint16_t bits = uint16_t(fmt[14] | fmt[15] << 8), mask = 0;
      fmt[0] = 0xFE, fmt[1] = 0xFF;
      const uint8_t tail[24] = {22, 0, uint8_t(bits), uint8_t(bits >> 8), uint8_t(mask), 0, 0, 0,
                                3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
      fmt.insert(fmt.end(), tail, tail + 24);
      const uint8_t head[8] = {'f', 'm', 't', ' ', 40, 0, 0, 0};
      out.insert(out.end(), head, head + 8);
      out.insert(out.end(), fmt.begin(), fmt.end());
    } else {
      out.insert(out.end(), wav.begin() + long(at), wav.begin() + long(std::min(next, wav.size())));
    }
    at = next;
  }
  const uint32_t riff = uint32_t(out.size() - 8);
  std::memcpy(&out[4], &riff, 4);
  return out;
}

struct Encoding {
  const char* name;
  const char* options;  // sox's output options
  int channels, rate;
  bool keepsItsFormat;  // plain PCM: the sound holds the file's own samples
};

void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

class SoxEncodingTest : public SoundTest, public ::testing::WithParamInterface<Encoding> {};

TEST_P(SoxEncodingTest, SoundAndMusicEqualSoxsDecoding) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const Encoding e = GetParam();
  const std::string source = TempName(std::string(e.name) + "-source.wav");
  const std::string encoded = TempName(std::string(e.name) + ".wav");
  // Two tones near full scale (a sample of 0.8 and more), a different one in each channel.
  ASSERT_TRUE(RunSox("sox -D -n -r " + std::to_string(e.rate) + " -c " + std::to_string(e.channels) +
                  " -e floating-point -b 32 '" + source + "' synth 0.3 sine 310 sine 470 gain -0.5"));
  const bool extensibleFloat = std::strcmp(e.name, "ExtensibleFloat32") == 0;
  ASSERT_TRUE(RunSox("sox -D '" + source + "' " + e.options + " '" + encoded + "'"));
  const std::string decoded16 = TempName(std::string(e.name) + ".s16"), own = decoded16 + ".own";
  ASSERT_TRUE(RunSox("sox -D '" + encoded + "' -t raw -e signed -b 16 -L '" + decoded16 + "'"));
  ASSERT_TRUE(RunSox("sox -D '" + encoded + "' -t raw '" + own + "'"));
  if (extensibleFloat) {
    const std::vector<uint8_t> image = AsExtensibleFloat(ReadAll(encoded));
    ASSERT_TRUE(platform::win::WriteWholeFile(encoded, image.data(), image.size()));
  }
  const std::vector<int16_t> expected = AsSamples(ReadAll(decoded16));
  ASSERT_GT(expected.size(), 1000u);
  int peak = 0;
  for (int16_t s : expected) peak = std::max(peak, std::abs(int(s)));
  ASSERT_GT(peak, 26214) << "the tones reach past 0.8 of full scale";

  // As a sound: compressed and wide formats become 16-bit PCM, plain PCM stays as it is.
  ApiLoadSound(encoded.c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  audio::WaveFormat format{};
  int a = 0, b = 0, c = 0, bytes = 0;
  uint8_t* copy = nullptr;
  ApiGetSoundData(1, &a, &b, &c, &copy, &bytes, 1, &format);
  ASSERT_NE(copy, nullptr);
  const std::vector<uint8_t> held(copy, copy + bytes);
  ApiGetSoundData(1, nullptr, nullptr, nullptr, &copy, nullptr, 0, nullptr);
  EXPECT_EQ(format.channels, e.channels);
  EXPECT_EQ(format.samplesPerSec, uint32_t(e.rate));
  if (e.keepsItsFormat) {
    EXPECT_EQ(held, ReadAll(own));
  } else {
    EXPECT_EQ(format.formatTag, audio::kWaveFormatPcm);
    EXPECT_EQ(format.bitsPerSample, 16);
    const std::vector<int16_t> sound = AsSamples(held);
    // ADPCM and GSM decode whole blocks: the sound may hold up to one block more.
    ASSERT_GE(sound.size(), expected.size());
    EXPECT_LE(sound.size(), expected.size() + 2048u * e.channels);
    EXPECT_EQ(FirstDifference(sound, expected, 0), -1);
  }

  // As music: 16-bit stereo, a mono piece in both channels.
  std::unique_ptr<audio::AudioDecoder> music = audio::OpenAudioDecoder(encoded);
  ASSERT_TRUE(music);
  EXPECT_EQ(music->Rate(), e.rate);
  std::vector<int16_t> frames(2 * 4096), played;
  while (const int got = music->Read(frames.data(), 4096))
    played.insert(played.end(), frames.begin(), frames.begin() + 2 * got);
  std::vector<int16_t> left;
  for (size_t i = 0; i < played.size(); i += 2) {
    left.push_back(played[i]);
    if (e.channels == 2) left.push_back(played[i + 1]);
    else EXPECT_EQ(played[i], played[i + 1]) << i;
  }
  ASSERT_EQ(left.size(), expected.size());
  EXPECT_EQ(FirstDifference(left, expected, 0), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Sox, SoxEncodingTest,
    ::testing::Values(Encoding{"Float32", "-e floating-point -b 32", 2, 22050, false},
                      Encoding{"Float32Mono", "-e floating-point -b 32", 1, 44100, false},
                      Encoding{"Float64", "-e floating-point -b 64", 2, 11025, false},
                      Encoding{"ExtensibleFloat32", "-e floating-point -b 32", 2, 48000, false},
                      Encoding{"Unsigned8", "-e unsigned -b 8", 2, 8000, true},
                      Encoding{"Signed16", "-e signed -b 16", 1, 22050, true},
                      Encoding{"Signed24", "-e signed -b 24", 2, 44100, false},
                      Encoding{"Signed32", "-e signed -b 32", 1, 32000, false},
                      Encoding{"MuLaw", "-e u-law", 2, 8000, false},
                      Encoding{"ALaw", "-e a-law", 1, 11025, false},
                      Encoding{"ImaAdpcm", "-e ima-adpcm", 2, 22050, false},
                      Encoding{"MsAdpcm", "-e ms-adpcm", 1, 44100, false},
                      Encoding{"Gsm", "-e gsm-full-rate", 1, 8000, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

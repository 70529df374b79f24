// Sounds made from sample data and from recordings, the WAV writer, and sound data handed out.
#include "engine/media/sound_state.h"
#include "media_fixture.h"
#include "platform/audio/mci.h"
#include "platform/win/time.h"

using namespace media_test;
namespace audio = platform::audio;

namespace {

TEST_F(SoundTest, WavWriterPutsTheFormatInTheCanonicalHeader) {
  const std::string name = TempName("written.wav");
  const uint8_t samples[5] = {1, 2, 3, 4, 5};
  const audio::WaveFormat format{1, 1, 11025, 11025, 1, 8, 0};
  ASSERT_EQ(engine::media::SaveWavFile(name.c_str(), 5, samples, format), 1);
  std::vector<uint8_t> file;
  ASSERT_TRUE(platform::win::ReadWholeFile(name, file));
  ASSERT_EQ(file.size(), 49u);
  const std::vector<uint8_t> header = audio_test::MakeWav(1, 11025, 8, std::vector<uint8_t>(samples, samples + 5));
  EXPECT_EQ(file, header);
  EXPECT_EQ(engine::media::SaveWavFile(TempName("no/such/folder/x.wav").c_str(), 5, samples, format), 0);
}

TEST_F(SoundTest, DataRoundTripThroughMakeSoundFromDataAndGetSoundData) {
  std::vector<uint8_t> samples(11025);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(128 + 64);  // constant +0.5
  // 8-bit mono at 11025 as the five words of a wave format record.
  ApiMakeSoundFromData(3, 0, 0, 0, samples.data(), int(samples.size()), 1 | 1 << 16, 11025, 11025, 1 | 8 << 16, 0);
  ASSERT_EQ(TakeError(), 0);
  EXPECT_EQ(ApiSoundExist(3), 1);
  EXPECT_EQ(ApiSoundIs3D(3) + ApiSoundPlaying(3), 0);
  EXPECT_FALSE(platform::win::FileExists(platform::win::GetTempFolder() + "kvxdata/tempfile.wav"));

  audio::WaveFormat format{};
  int a = -1, b = -1, c = -1, bytes = -1;
  uint8_t* copy = nullptr;
  ApiGetSoundData(3, &a, &b, &c, &copy, &bytes, 1, &format);
  EXPECT_EQ(format.formatTag, 1);
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.samplesPerSec, 11025u);
  EXPECT_EQ(format.avgBytesPerSec, 11025u);
  EXPECT_EQ(format.blockAlign, 1);
  EXPECT_EQ(format.bitsPerSample, 8);
  EXPECT_EQ(a, 11025 * 8);
  EXPECT_EQ(b, 11025);
  EXPECT_EQ(c, 1);
  ASSERT_EQ(bytes, 11025);
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + bytes), samples);
  ApiGetSoundData(3, nullptr, nullptr, nullptr, &copy, nullptr, 0, nullptr);

  ApiPlaySoundRecord(3);  // the sound plays the samples
  EXPECT_NEAR(audio_test::Render(2048, 512).left, 0.5, 0.01);

  // A second make into the same number replaces the sound.
  std::vector<uint8_t> stereo = audio_test::ConstantPcm16(22050, 2, 100, 100);
  ApiMakeSoundFromData(3, 0, 0, 0, stereo.data(), int(stereo.size()), 1 | 2 << 16, 22050, 88200, 4 | 16 << 16, 0);
  ApiGetSoundData(3, &a, &b, &c, &copy, &bytes, 1, &format);
  EXPECT_EQ(a, 88200 * 8);
  EXPECT_EQ(b, 44100);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(bytes, 88200);
  ApiGetSoundData(3, nullptr, nullptr, nullptr, &copy, nullptr, 0, nullptr);

  // A missing sound leaves every output as it was.
  a = b = c = bytes = 7;
  copy = reinterpret_cast<uint8_t*>(&a);
  ApiGetSoundData(9, &a, &b, &c, &copy, &bytes, 1, &format);
  EXPECT_EQ(a + b + c + bytes, 28);
  EXPECT_EQ(copy, reinterpret_cast<uint8_t*>(&a));

  // Data no buffer can hold: 3002 and nothing left behind.
  ApiMakeSoundFromData(4, 0, 0, 0, samples.data(), 0, 1 | 1 << 16, 11025, 11025, 1 | 8 << 16, 0);
  EXPECT_EQ(TakeError(), 3002);
  ApiMakeSoundFromData(4, 0, 0, 0, samples.data(), 100, 1 | 7 << 16, 11025, 11025, 7 | 8 << 16, 0);
  EXPECT_EQ(TakeError(), 3002);
  EXPECT_EQ(ApiSoundExist(4), 0);
}

// Samples in a format no conversion takes (a zeroed header, an unknown tag) are refused as the
// conversion refuses them, without being written out to a temporary file to be read back.
TEST_F(SoundTest, DataOfAFormatNoConversionTakesIsNotWrittenOut) {
  const std::vector<uint8_t> samples(1 << 20);
  const std::string temporary = platform::win::GetTempFolder() + "kvxdata/tempfile.wav";
  ApiMakeSoundFromData(5, 0, 0, 0, samples.data(), int(samples.size()), 0, 0, 0, 0, 0);
  EXPECT_EQ(TakeError(), 3002);
  EXPECT_FALSE(platform::win::FileExists(temporary));
  ApiMakeSoundFromData(5, 0, 0, 0, samples.data(), int(samples.size()), 0x1234 | 1 << 16, 11025, 22050,
                       2 | 16 << 16, 0);
  EXPECT_EQ(TakeError(), 3002);
  EXPECT_FALSE(platform::win::FileExists(temporary));
  EXPECT_EQ(ApiSoundExist(5), 0);
}

TEST_F(SoundTest, RecordingWithoutAnInputDeviceEndsQuietly) {
  ApiLoadSound(ConstantWav("old.wav", 100, 1).c_str(), 3);
  ApiRecordSound(3);  // the old sound goes; no device opens
  ApiStopRecordingSound();
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(ApiSoundExist(3), 0);
  ApiRecordSound(0);
  EXPECT_EQ(TakeError(), 3001);
  ApiLoadSound(ConstantWav("file.wav", 100, 1).c_str(), 4);
  ApiSaveSound(TempName("copy.wav").c_str(), 4);
  EXPECT_EQ(TakeError(), 3008);  // loaded from a file, not recorded
  ApiSaveSound(TempName("copy.wav").c_str(), 5);
  EXPECT_EQ(TakeError(), 3004);
}

void Hum(uint8_t* samples, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) samples[i] = i % 2 ? 200 : 56;
}

TEST_F(SoundTest, RecordedSoundIsLoadedAndSavedFromItsRecordingFile) {
  audio::InstallWaveInputSource(Hum);
  ApiRecordSoundFor(3, 1000);
  platform::win::Sleep(50);
  ApiStopRecordingSound();
  audio::InstallWaveInputSource(nullptr);
  ASSERT_EQ(ApiSoundExist(3), 1);
  EXPECT_EQ(TakeError(), 0);
  char folder[260];
  engine::media::GetTempDataFolder(folder);
  const std::string recording = std::string(folder) + "/tempfile3.wav";
  ASSERT_TRUE(platform::win::FileExists(recording));

  const std::string copy = TempName("saved.wav");
  ApiSaveSound(copy.c_str(), 3);
  EXPECT_EQ(TakeError(), 0);
  std::vector<uint8_t> a, b;
  platform::win::ReadWholeFile(recording, a);
  platform::win::ReadWholeFile(copy, b);
  EXPECT_EQ(a, b);
  EXPECT_GT(a.size(), 44u);

  platform::win::DeleteFile(recording);  // removed by hand: no recording any more
  ApiSaveSound(copy.c_str(), 3);
  EXPECT_EQ(TakeError(), 3008);
  engine::media::FindSound(3);
  EXPECT_FALSE(engine::media::g_Sound.current->recorded);
}

}  // namespace

// The sound module: loading good and damaged WAV files, play states, volume, pan and frequency,
// looping ranges and clones, heard through the loopback output.
#include <sndfile.h>

#include "engine/media/sound_state.h"
#include "media_fixture.h"

using namespace media_test;
namespace audio = platform::audio;

namespace {

// Looks the sound up through FindSound, which leaves it in g_Sound.current, and returns the play
// position of its first buffer in bytes. The result of the lookup is not checked, so the number
// must belong to a loaded sound. The call also changes which sound the module holds as current.
uint32_t PlayCursor(int number) {
  engine::media::FindSound(number);
  uint32_t play = 0;
  engine::media::g_Sound.current->sound->BufferAt(0)->GetCurrentPosition(&play, nullptr);
  return play;
}

// A plain TEST without the fixture, because the unavailable output has to be chosen before
// SoundConstructor runs. Without a device the commands are silent: even number 0, which raises
// 3001 when a device is there, must leave the error at 0.
TEST(SoundWithoutDevice, DoesNothingAndRaisesNothing) {
  int error = 0;
  platform::audio::ChooseOutput(platform::audio::OutputKind::kUnavailable);
  SoundSetErrorHandler(&error);
  SoundPassCoreData(&g_CoreData);
  SoundConstructor(nullptr);
  const std::string name = ConstantWav("quiet.wav", 100, 1);
  ApiLoadSound(name.c_str(), 1);
  ApiLoadSound(name.c_str(), 0);
  ApiPlaySoundRecord(1);
  ApiSetSoundVolume(1, 500);
  EXPECT_EQ(ApiSoundExist(1), 0);
  EXPECT_EQ(ApiSoundExist(-3), 0);
  EXPECT_EQ(ApiSoundPlaying(1), 0);
  ApiRecordSound(2);
  ApiStopRecordingSound();
  ApiPositionListener(100, 0, 0);
  // The listener was placed at x 100, yet the position reads back as 0.
  EXPECT_EQ(ApiListenerPositionX(), 0.0f);
  SoundUpdate();
  EXPECT_EQ(error, 0);
  SoundDestructor();
  // Ends the kUnavailable choice made at the top, so that it does not outlast this test.
  platform::audio::ChooseOutput(platform::audio::OutputKind::kDefaultDevice);
}

TEST_F(SoundTest, LoadsTwoDAndThreeDSoundsAndRefusesWhatCannotLoad) {
  const std::string mono = ConstantWav("mono.wav", 2205, 1);
  const std::string stereo = ConstantWav("stereo.wav", 2205, 2);
  ApiLoadSound(mono.c_str(), 1);
  ApiLoad3DSound(mono.c_str(), 2);
  ApiLoadSound(stereo.c_str(), 3);
  EXPECT_EQ(TakeError(), 0);
  // The sum reaches 3 when all three loads succeeded.
  EXPECT_EQ(ApiSoundExist(1) + ApiSoundExist(2) + ApiSoundExist(3), 3);
  EXPECT_EQ(ApiSoundIs3D(2), 1);
  EXPECT_EQ(ApiGetSoundVolume(1), 100);
  EXPECT_EQ(ApiGetSoundSpeed(1), 22050);
  EXPECT_EQ(g_CoreData.LoadProgressCode, 15031);

  // The bytes are 64 ones, so the file exists but has no RIFF header either.
  const std::string ogg = WriteFile("MUSIC.OGG", std::vector<uint8_t>(64, 1));
  struct Case { const char* what; std::string name; int number; bool threeD; int error; };
  const Case cases[] = {
      {"stereo 3D", stereo, 4, true, 3002},
      {"ogg in capitals", ogg, 4, false, 3002},
      {"missing file", TempName("nothing.wav"), 4, false, 3002},
      {"empty name", "", 4, false, 3002},
      {"number in use", mono, 1, false, 3003},
      {"number 0", mono, 0, false, 3001},
      {"number too big", mono, 22000001, false, 3001},
  };
  // Error and name are checked per row. Number 4 is shared by the first four rows, which works
  // because a refused load must leave the number free; otherwise the next row would raise 3003.
  for (const Case& c : cases) {
    if (c.threeD) ApiLoad3DSound(c.name.c_str(), c.number);
    else ApiLoadSound(c.name.c_str(), c.number);
    EXPECT_EQ(TakeError(), c.error) << c.what;
  }
  EXPECT_EQ(ApiSoundExist(4), 0);  // failed loads leave nothing behind
  EXPECT_EQ(ApiSoundIs3D(1), 0);   // the sound in use was kept
}

TEST_F(SoundTest, DamagedFilesAreRefusedAndOddChunksArePassedOver) {
  // 1000 mono 16-bit frames: a 44-byte header and 2000 bytes of data. The cases patch it by
  // offset: 0 RIFF, 8 WAVE, 16 the fmt size, 22 the channel count, 40 the data size.
  const std::vector<uint8_t> good = audio_test::MakeWav(1, 22050, 16, audio_test::ConstantPcm16(1000, 1, 100, 100));
  // Changes a copy, so each case starts from the intact file and carries just its own damage.
  auto with = [&](auto change) {
    std::vector<uint8_t> f = good;
    change(f);
    return f;
  };
  struct Case { const char* what; std::vector<uint8_t> bytes; bool loads; };
  // A data size beyond the file still loads, whether the size is raised to 0x40000000 or 501 bytes
  // are cut off. The cut leaves 1499 bytes, which ends in the middle of a 16-bit sample. A fmt
  // size beyond the file is refused.
  const Case cases[] = {
      {"not RIFF", with([](auto& f) { f[0] = 'X'; }), false},
      {"not WAVE", with([](auto& f) { f[8] = 'A'; }), false},
      {"short fmt", with([](auto& f) { f[16] = 12; }), false},
      {"no data", std::vector<uint8_t>(good.begin(), good.begin() + 36), false},
      {"empty data", with([](auto& f) { f.resize(44); f[40] = f[41] = 0; }), false},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12), false},
      {"empty file", {}, false},
      {"fmt past the end", with([](auto& f) { f[16] = 0xF0; f[17] = 0xFF; f[18] = 0xFF; f[19] = 0x0F; }), false},
      {"bad channels", with([](auto& f) { f[22] = 9; }), false},
      {"data longer than the file", with([](auto& f) { f[40] = 0; f[41] = 0; f[42] = 0; f[43] = 0x40; }), true},
      {"truncated data", std::vector<uint8_t>(good.begin(), good.end() - 501), true},
      {"fact and LIST chunks", with([](auto& f) {
         // Goes in at offset 36, between fmt and data. LIST has the odd size 3 and so a pad byte
         // after it; a reader that forgot the pad would look for the data chunk one byte too
         // early.
         const uint8_t extra[] = {'f', 'a', 'c', 't', 4, 0, 0, 0, 1, 2, 3, 4, 'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
         f.insert(f.begin() + 36, std::begin(extra), std::end(extra));
       }), true},
  };
  // Each case gets a new number, since a sound that loaded keeps its number and the next load into
  // it would raise 3003.
  int number = 10;
  for (const Case& c : cases) {
    const std::string name = WriteFile("case.wav", c.bytes);
    ApiLoadSound(name.c_str(), number);
    EXPECT_EQ(ApiSoundExist(number), c.loads ? 1 : 0) << c.what;
    EXPECT_EQ(TakeError(), c.loads ? 0 : 3002) << c.what;
    ++number;
  }
}

// Writes one second of a tone as IMA ADPCM with libsndfile, loads it as a 3D sound and checks that
// the data handed out is 16-bit PCM of about the same length and loudness.
TEST_F(SoundTest, CompressedWaveIsConvertedToPcm) {
  const std::string name = TempName("ima.wav");
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
  SNDFILE* file = sf_open(name.c_str(), SFM_WRITE, &info);
  ASSERT_TRUE(file);
  std::vector<int16_t> tone = audio_test::Sine(22050, 22050, 440, 0.5);
  sf_writef_short(file, tone.data(), sf_count_t(tone.size()));
  sf_close(file);
  ApiLoad3DSound(name.c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  audio::WaveFormat format{};
  uint8_t* samples = nullptr;
  int bytes = 0, a = 0, b = 0, c = 0;
  ApiGetSoundData(1, &a, &b, &c, &samples, &bytes, 1, &format);
  EXPECT_EQ(format.formatTag, audio::kWaveFormatPcm);
  EXPECT_EQ(format.bitsPerSample, 16);
  EXPECT_EQ(format.samplesPerSec, 22050u);
  EXPECT_GE(bytes, 22050 * 2);          // whole ADPCM blocks
  EXPECT_LT(bytes, 22050 * 2 + 2048);
  int peak = 0;
  // Puts each sample together from its low and high byte; the cast to int16_t brings the sign
  // back. Amplitude 0.5 of full scale is 16384, and the tolerance leaves room for ADPCM loss.
  for (int i = 0; i + 1 < bytes; i += 2) peak = std::max(peak, std::abs(int(int16_t(samples[i] | samples[i + 1] << 8))));
  EXPECT_NEAR(peak, 16384, 2000);
  // With 0 as the seventh argument the call takes the pointer of the earlier copy and sets it to
  // null.
  ApiGetSoundData(1, nullptr, nullptr, nullptr, &samples, nullptr, 0, nullptr);
  EXPECT_EQ(samples, nullptr);
}

// The sound loops so that every render finds it playing. Pan takes hundredths of a decibel off the
// opposite side: -2000 lowers the right by 20 dB, from 0.5 to 0.05, and 10000 lowers the left by
// 100 dB, close to silence.
TEST_F(SoundTest, VolumePanAndFrequencyAreMappedAndChecked) {
  ApiLoadSound(ConstantWav("level.wav", 22050, 1).c_str(), 1);
  ApiLoopSound(1);
  struct Case { int volume, pan; double left, right; };
  // (100 - v) / 100 x -9600 hundredths of a decibel: 50 gives -48 dB.
  const Case cases[] = {{100, 0, 0.5, 0.5}, {50, 0, 0.5 * 0.0039811, 0.5 * 0.0039811}, {100, -2000, 0.5, 0.05},
                        {100, 10000, 0.0, 0.5}, {0, 0, 0.5 * 1.5849e-5, 0.5 * 1.5849e-5}};
  for (const Case& c : cases) {
    ApiSetSoundVolume(1, c.volume);
    ApiSetSoundPan(1, c.pan);
    const audio_test::Levels l = audio_test::Render(4096, 1024);
    EXPECT_NEAR(l.left, c.left, 0.002 + c.left * 0.01) << c.volume << " " << c.pan;
    EXPECT_NEAR(l.right, c.right, 0.002 + c.right * 0.01) << c.volume << " " << c.pan;
  }
  // At volume 0 the expected level is smaller than the tolerance above, so the attenuation is read
  // from the buffer itself: (100 - 0) / 100 x -9600 = -9600.
  int32_t raw = 1;
  engine::media::FindSound(1);
  engine::media::g_Sound.current->sound->BufferAt(0)->GetVolume(&raw);
  EXPECT_EQ(raw, -9600);
  ApiSetSoundPan(1, -300);
  EXPECT_EQ(ApiGetSoundPan(1), -300);
  EXPECT_EQ(TakeError(), 0);

  // Values just outside the accepted ranges: volume 0 to 100, speed 100 to 100000, pan -10000 to
  // 10000. The setters share one signature, so a single loop can drive them.
  struct Refusal { void (*command)(int, int); int value, error; };
  const Refusal refusals[] = {{ApiSetSoundVolume, 101, 3005}, {ApiSetSoundVolume, -1, 3005}, {ApiSetSoundSpeed, 99, 3006},
                              {ApiSetSoundSpeed, 100001, 3006}, {ApiSetSoundPan, 10001, 3007}, {ApiSetSoundPan, -10001, 3007},
                              {ApiPlaySoundOffset, -5, 3000}, {ApiPlaySoundOffset, 22000001, 3000}};
  for (const Refusal& r : refusals) {
    r.command(1, r.value);
    EXPECT_EQ(TakeError(), r.error) << r.value;
  }
  // Still the 0 set by the last level case: the refused 101 and -1 changed nothing.
  EXPECT_EQ(ApiGetSoundVolume(1), 0);
  ApiSetSoundSpeed(1, 100);
  EXPECT_EQ(ApiGetSoundSpeed(1), 100);
  ApiSetSoundSpeed(1, 100000);
  EXPECT_EQ(ApiGetSoundSpeed(1), 100000);
  EXPECT_EQ(TakeError(), 0);
  // A valid number without a sound raises 3004, while a number outside the range raises 3001.
  ApiSetSoundVolume(2, 50);
  EXPECT_EQ(TakeError(), 3004);
  ApiSetSoundVolume(0, 50);
  EXPECT_EQ(TakeError(), 3001);
  ApiSoundNotAvailable();
  EXPECT_EQ(TakeError(), 116);
}

// 2205 frames at 22050 Hz last 4410 output frames, so the render below runs past the end. The
// playing state is refreshed by Sync and not by the query, hence it stays 1 until then.
TEST_F(SoundTest, OneShotReportsPlayingUntilTheSyncAfterItsEnd) {
  ApiLoadSound(ConstantWav("shot.wav", 2205, 1).c_str(), 1);  // 0.1 s
  ApiPlaySoundRecord(1);
  EXPECT_EQ(ApiSoundPlaying(1), 1);
  Sync();
  EXPECT_EQ(ApiSoundPlaying(1), 1);
  audio_test::Render(4410 + 1024);
  EXPECT_EQ(ApiSoundPlaying(1), 1);  // the flag waits for the sync
  Sync();
  EXPECT_EQ(ApiSoundPlaying(1), 0);
  EXPECT_EQ(ApiSoundLooping(1), 0);
}

// A resumed loop plays on without looping, yet ApiSoundLooping goes on answering 1 until
// ApiStopSound clears the states.
TEST_F(SoundTest, PausedLoopResumesOnceToTheEndAndKeepsItsLoopingFlag) {
  ApiLoadSound(ConstantWav("loop.wav", 2205, 1).c_str(), 1);
  ApiLoopSound(1);
  audio_test::Render(4410 * 2 + 100);  // more than twice round
  Sync();
  EXPECT_GT(audio_test::Render(512).left, 0.4);  // still looping
  ApiPauseSound(1);
  EXPECT_EQ(ApiSoundPaused(1), 1);
  EXPECT_LT(audio_test::Render(512).left, 0.001);
  ApiResumeSound(1);
  EXPECT_EQ(ApiSoundPaused(1), 0);
  // One full round is 4410 output frames, so this passes the end wherever the pause fell.
  audio_test::Render(4410 + 512);
  EXPECT_LT(audio_test::Render(512).left, 0.001);  // played to the end, once
  EXPECT_EQ(ApiSoundLooping(1), 1);
  ApiStopSound(1);
  EXPECT_EQ(ApiSoundLooping(1) + ApiSoundPlaying(1) + ApiSoundPaused(1), 0);
}

// Range points are byte offsets, enforced at Sync and not while the buffer plays. The cursor can
// therefore overrun the end: 1000 + 600 frames x 2 bytes = 2200, past 2000, until the next Sync
// returns it to 1000.
TEST_F(SoundTest, LoopRangeMovesTheCursorBackAtTheNextSync) {
  ApiLoadSound(ConstantWav("range.wav", 22050, 1).c_str(), 1);  // 44100 bytes
  ApiLoopSoundRange(1, 1000, 2000);
  Sync();  // below the loop start: moved there
  EXPECT_NEAR(double(PlayCursor(1)), 1000.0, 4.0);
  audio_test::Render(1200);  // 600 frames of the sound: byte 2200
  EXPECT_GT(PlayCursor(1), 2000u);
  Sync();
  EXPECT_NEAR(double(PlayCursor(1)), 1000.0, 4.0);
  // -1 leaves a loop point unset, so the Sync below must not pull the cursor away from 30000.
  ApiLoopSoundRangeAt(1, -1, -1, 30000);  // whole-buffer loop from an offset
  EXPECT_NEAR(double(PlayCursor(1)), 30000.0, 4.0);
  Sync();
  EXPECT_NEAR(double(PlayCursor(1)), 30000.0, 4.0);  // unset points ask nothing of the buffer
}

// The sample value 8192 of 32768 is heard as 0.25, which tells whether the shared wave is still
// intact after either the clone or the source is deleted.
TEST_F(SoundTest, CloneSharesTheWaveAndOutlivesOrPrecedesItsSource) {
  ApiLoadSound(ConstantWav("source.wav", 22050, 1, 8192).c_str(), 4);
  ApiPlaySoundRecord(4);
  ApiCloneSound(5, 4);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_LT(audio_test::Render(2048, 512).left, 0.001);  // the source was stopped
  ApiPlaySoundRecord(5);
  EXPECT_NEAR(audio_test::Render(2048, 512).left, 0.25, 0.002);
  uint8_t* samples = nullptr;
  int bytes = 0;
  ApiGetSoundData(5, nullptr, nullptr, nullptr, &samples, &bytes, 1, nullptr);
  ASSERT_EQ(bytes, 44100);
  // Bytes 100 and 101 are the low and high half of sample 50.
  EXPECT_EQ(int16_t(samples[100] | samples[101] << 8), 8192);  // the clone's data is the source's
  ApiGetSoundData(5, nullptr, nullptr, nullptr, &samples, nullptr, 0, nullptr);
  ApiDeleteSound(5);
  ApiPlaySoundRecord(4);
  EXPECT_NEAR(audio_test::Render(2048, 512).left, 0.25, 0.002);
  ApiCloneSound(6, 4);
  ApiDeleteSound(4);  // the source first: the clone keeps the shared wave
  ApiPlaySoundRecord(6);
  EXPECT_NEAR(audio_test::Render(2048, 512).left, 0.25, 0.002);
  struct Case { int newNumber, source, error; };
  // By now 6 is in use and 4 is deleted, which gives 3003 and 3004; number 0 is refused with 3001
  // both as the new number and as the source.
  for (const Case& c : {Case{6, 6, 3003}, Case{7, 4, 3004}, Case{0, 6, 3001}, Case{7, 0, 3001}}) {
    ApiCloneSound(c.newNumber, c.source);
    EXPECT_EQ(TakeError(), c.error);
  }
}

}  // namespace

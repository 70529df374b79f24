// Music: pieces played, looped, stopped and ended in filter graphs, heard through the loopback
// output; CD tracks through MCI strings answered by a stand-in drive.
#include <string>
#include <utility>
#include <vector>

#include "engine/media/music_api.h"
#include "media_fixture.h"
#include "platform/audio/mci.h"
#include "tests/support/mixing_race.h"

using namespace media_test;
namespace audio = platform::audio;

namespace {

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCoreData();
    error = 0;
    audio::ChooseOutput(audio::OutputKind::kLoopback, 44100);
    MusicConstructor(nullptr);
    MusicSetErrorHandler(&error);
    MusicPassCoreData(&g_CoreData);
  }
  void TearDown() override {
    MusicDestructor();
    audio::InstallCdAudioDriver(nullptr);
    audio::InstallMixerDriver(nullptr);
    audio::ChooseOutput(audio::OutputKind::kDefaultDevice);
  }
  // A quarter of a second of a constant stereo level at 44100.
  std::string Piece() {
    return WriteFile("piece.wav", audio_test::MakeWav(2, 44100, 16, audio_test::ConstantPcm16(11025, 2, 16384, 16384)));
  }
  // Renders `frames` in sync-sized steps with the music update after each.
  void Play(int frames) {
    for (int done = 0; done < frames; done += 735) {  // 60 syncs a second
      audio_test::Render(735);
      MusicUpdate();
    }
  }
  int TakeError() {
    const int e = error;
    error = 0;
    return e;
  }
  int error = 0;
};

TEST_F(MusicTest, PlayedPieceEndsAndTheNextSyncClearsPlaying) {
  ApiLoadMusic(Piece().c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  EXPECT_EQ(ApiMusicExist(1), 1);
  EXPECT_EQ(ApiGetMusicVolume(1), 100);
  EXPECT_EQ(ApiGetMusicSpeed(1), 100);
  ApiPlayMusic(1);
  EXPECT_EQ(ApiMusicPlaying(1), 1);
  Play(4410);
  EXPECT_EQ(ApiMusicPlaying(1), 1);
  EXPECT_NEAR(audio_test::Render(735).left, 0.5, 0.01);
  Play(11025);
  EXPECT_EQ(ApiMusicPlaying(1), 0);
  EXPECT_LT(audio_test::Render(735).left, 0.001);
  // Played again without a stop it runs from its end and is over at once.
  ApiPlayMusic(1);
  MusicUpdate();
  EXPECT_EQ(ApiMusicPlaying(1), 0);
  // After a stop it starts from the beginning.
  ApiStopMusic(1);
  ApiPlayMusic(1);
  Play(4410);
  EXPECT_EQ(ApiMusicPlaying(1), 1);
  EXPECT_NEAR(audio_test::Render(735).left, 0.5, 0.01);
}

TEST_F(MusicTest, LoopedPieceIsRewoundAtItsEnd) {
  ApiLoadMusic(Piece().c_str(), 1);
  ApiLoopMusic(1);
  Play(11025 * 3);
  EXPECT_EQ(ApiMusicPlaying(1), 1);
  EXPECT_EQ(ApiMusicLooping(1), 1);
  Play(735 * 3);
  EXPECT_NEAR(audio_test::Render(735).left, 0.5, 0.01);
  ApiStopMusic(1);
  EXPECT_EQ(ApiMusicPlaying(1) + ApiMusicLooping(1), 0);
}

// The piece's end reached while its graph counts what its output played (the output mixes on
// its own, at any moment): the sync that follows still rewinds it, with no gap at the loop point.
TEST_F(MusicTest, LoopPointReachedWhileTheGraphCountsHasNoGap) {
  ApiLoadMusic(Piece().c_str(), 1);
  ApiLoopMusic(1);
  Play(11025 - 735);
  audio_test::MixAfterNextPlayedCount(735);  // the last sync's frames, mixed within the update
  MusicUpdate();
  ASSERT_FALSE(audio_test::MixAfterPlayedCountPending());
  for (int sync = 0; sync < 15; ++sync) {  // the whole second round
    EXPECT_NEAR(audio_test::Render(735).left, 0.5, 0.01) << sync;
    MusicUpdate();
  }
}

// A piece with no samples (an empty "data" chunk, or one whose bytes are missing) still ends once
// per start: the sync that rewinds a looping one at its end is not handed its end again and
// again, and a played one ends at the sync after the output has played it.
TEST_F(MusicTest, PieceWithNoSamplesEndsOncePerStart) {
  const std::vector<uint8_t> header = audio_test::MakeWav(2, 44100, 16, {});
  std::vector<uint8_t> missing = header;
  missing[40] = 0x40;  // claims 64 bytes that the file does not hold
  for (const auto& [what, bytes] : {std::pair{"empty", header}, std::pair{"missing", missing}}) {
    SCOPED_TRACE(what);
    ApiLoadMusic(WriteFile(std::string(what) + ".wav", bytes).c_str(), 1);
    ASSERT_EQ(TakeError(), 0);
    ApiLoopMusic(1);
    for (int sync = 0; sync < 5; ++sync) {
      audio_test::Render(735);
      MusicUpdate();  // returns: each start's end is handed over once
    }
    EXPECT_EQ(ApiMusicPlaying(1) + ApiMusicLooping(1), 2);
    ApiStopMusic(1);
    ApiPlayMusic(1);
    MusicUpdate();
    EXPECT_EQ(ApiMusicPlaying(1), 1);  // not over before the output has played it
    audio_test::Render(735);
    MusicUpdate();
    EXPECT_EQ(ApiMusicPlaying(1), 0);
    ApiDeleteMusic(1);
  }
}

TEST_F(MusicTest, VolumeSpeedPauseAndRefusals) {
  ApiLoadMusic(Piece().c_str(), 1);
  ApiLoadMusic(Piece().c_str(), 2);
  ApiLoopMusic(1);
  ApiSetMusicVolume(1, 50);  // (50 - 100) x 25 = -1250 hundredths of a decibel
  Play(735 * 4);
  EXPECT_NEAR(audio_test::Render(735).left, 0.5 * 0.2371, 0.01);
  ApiSetMusicVolume(1, 0);  // silence
  Play(735 * 4);
  EXPECT_LT(audio_test::Render(735).left, 0.001);
  EXPECT_EQ(ApiGetMusicVolume(1), 0);

  ApiPauseMusic(1);
  EXPECT_EQ(ApiMusicPaused(1), 1);
  EXPECT_EQ(ApiMusicPlaying(1), 0);
  ApiPlayMusic(2);  // a paused piece earlier in the list does not stop the update
  Play(11025 + 2000);
  EXPECT_EQ(ApiMusicPlaying(2), 0);
  ApiResumeMusic(1);
  EXPECT_EQ(ApiMusicPaused(1), 0);

  ApiSetMusicSpeed(2, 200);  // running again at twice the rate
  EXPECT_EQ(ApiGetMusicSpeed(2), 200);
  ApiStopMusic(2);
  ApiSetMusicSpeed(2, 200);
  Play(5512 + 1500);  // a quarter second of music in an eighth of a second
  EXPECT_EQ(ApiMusicPlaying(2), 0);

  ApiSetMusicSpeed(2, -1);
  EXPECT_EQ(TakeError(), 3506);
  const std::string junk = WriteFile("junk.mp3", std::vector<uint8_t>(300, 7));
  ApiLoadMusic(junk.c_str(), 3);
  EXPECT_EQ(TakeError(), 3502);
  EXPECT_EQ(ApiMusicExist(3), 0);
  ApiLoadMusic(TempName("missing.ogg").c_str(), 3);
  EXPECT_EQ(TakeError(), 3502);
  ApiLoadMusic(Piece().c_str(), 1);
  EXPECT_EQ(TakeError(), 3503);
  ApiLoadMusic(Piece().c_str(), 0);
  EXPECT_EQ(TakeError(), 3501);
  ApiPlayMusic(4);
  EXPECT_EQ(TakeError(), 3504);
  ApiDeleteMusic(1);
  EXPECT_EQ(ApiMusicExist(1), 0);
}

// A ten-track disc: remembers the strings it was sent.
std::vector<std::string> g_CdStrings;
std::string g_CdMode = "playing";
uint32_t TenTrackDisc(const char* command, char* answer, uint32_t size) {
  g_CdStrings.push_back(command);
  const std::string c = command;
  std::string reply;
  if (c == "status cdaudio number of tracks") reply = "10";
  else if (c == "status cdaudio mode") reply = g_CdMode;
  if (answer && size) std::snprintf(answer, size, "%s", reply.c_str());
  return 0;
}

TEST_F(MusicTest, CdTracksSendTheirStrings) {
  EXPECT_EQ(ApiGetNumberOfCdTracks(), 0);  // no drive here
  ApiLoadCdMusic(0, 1);
  EXPECT_EQ(TakeError(), 3508);
  audio::InstallCdAudioDriver(TenTrackDisc);
  g_CdStrings.clear();
  ApiLoadCdMusic(3, 1);
  ApiLoadCdMusic(10, 2);
  ApiPlayMusic(1);
  ApiPlayMusic(2);
  EXPECT_EQ(g_CdStrings[0], "open cdaudio");
  EXPECT_EQ(g_CdStrings[1], "set cdaudio time format tmsf");
  EXPECT_EQ(g_CdStrings[5], "play cdaudio from 3 to 4");
  EXPECT_EQ(g_CdStrings.back(), "play cdaudio from 10");  // the last track plays to the end
  EXPECT_EQ(ApiGetNumberOfCdTracks(), 10);
  EXPECT_EQ(ApiGetMusicVolume(1), 0);

  ApiStopMusic(2);
  ApiLoopMusic(1);
  g_CdMode = "stopped";
  g_CdStrings.clear();
  MusicUpdate();
  MusicUpdate();  // restarted each time the drive reports stopped
  int restarts = 0;
  for (const std::string& s : g_CdStrings) restarts += s == "play cdaudio from 3 to 4";
  EXPECT_EQ(restarts, 2);
  EXPECT_EQ(ApiMusicLooping(1), 1);
  ApiSetMusicSpeed(1, 150);  // no position interface on a CD track: nothing changes
  EXPECT_EQ(ApiGetMusicSpeed(1), 0);
  g_CdMode = "playing";
}

// A mixer whose speakers line has one volume control from 100 to 65635; it records what is set.
struct MixerLog {
  int finds = 0;
  std::vector<std::pair<uint32_t, uint32_t>> set;  // control id, value
} g_Mixer;

bool FindSpeakersVolume(uint32_t device, uint32_t componentType, uint32_t controlType,
                        audio::MixerControl* control) {
  ++g_Mixer.finds;
  if (device != 0 || componentType != audio::kMixerLineSpeakers || controlType != audio::kMixerControlVolume)
    return false;
  *control = audio::MixerControl{7, 100, 65635};
  return true;
}
bool RecordValue(uint32_t, uint32_t id, uint32_t value) {
  g_Mixer.set.emplace_back(id, value);
  return true;
}

TEST_F(MusicTest, CdVolumeIsTheMixersSpeakerVolume) {
  audio::InstallCdAudioDriver(TenTrackDisc);
  ApiLoadCdMusic(3, 1);
  g_Mixer = MixerLog{};
  ApiSetMusicVolume(1, 50);  // no mixer: nothing to set, nothing raised
  EXPECT_EQ(g_Mixer.finds, 0);

  const audio::MixerDriver mixer{1, FindSpeakersVolume, RecordValue};
  audio::InstallMixerDriver(&mixer);
  for (int volume : {50, 100, 1, 0, -5}) ApiSetMusicVolume(1, volume);
  // (65635 - 100) / 100 x volume, truncated; below 0 the bottom.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {7, 32767}, {7, 65535}, {7, 655}, {7, 0}, {7, 0}};
  EXPECT_EQ(g_Mixer.set, expected);
  EXPECT_EQ(ApiGetMusicVolume(1), -5) << "the value asked for is kept";
  EXPECT_EQ(TakeError(), 0);
}

}  // namespace

// 3D sounds and the listener: engine units divided by 100 on the way in and multiplied on the
// way back, the move threshold, listener turns, distance ranges, and commits every second sync.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/media/sound_state.h"
#include "media_fixture.h"

using namespace media_test;
namespace audio = platform::audio;

namespace {

audio::Vector3 SentPosition(int number) {
  engine::media::FindSound(number);
  audio::Vector3 p{};
  engine::media::g_Sound.current->buffer3d->GetPosition(&p);
  return p;
}

TEST_F(SoundTest, PositionsAreDividedByAHundredAndSmallMovesWait) {
  ApiLoad3DSound(ConstantWav("spot.wav", 2205, 1).c_str(), 1);
  ApiPositionSound(1, 100, 0, 0);
  EXPECT_FLOAT_EQ(SentPosition(1).x, 1.0f);
  ApiPositionSound(1, 105, 0, 0);  // moved 0.05: kept, not sent
  EXPECT_FLOAT_EQ(SentPosition(1).x, 1.0f);
  EXPECT_NEAR(ApiSoundPositionX(1), 105.0f, 1e-3f);
  EXPECT_NEAR(ApiGetSoundPositionX(1), 1.05f, 1e-6f);
  ApiPositionSound(1, 110, -50, 20);  // 0.1 from the last sent position
  EXPECT_NEAR(SentPosition(1).x, 1.1f, 1e-6f);
  EXPECT_NEAR(SentPosition(1).y, -0.5f, 1e-6f);
  EXPECT_NEAR(ApiSoundPositionZ(1), 20.0f, 1e-4f);

  ApiLoadSound(ConstantWav("flat.wav", 2205, 1).c_str(), 2);
  ApiPositionSound(2, 500, 0, 0);  // a 2D sound stays where it is
  EXPECT_EQ(ApiSoundPositionX(2), 0.0f);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ApiGetSoundPositionY(99), 0.0f);  // no error number for a missing sound
  EXPECT_EQ(error, 0);
  ApiSoundPositionX(99);
  EXPECT_EQ(TakeError(), 3004);
  ApiPositionSound(0, 1, 1, 1);
  EXPECT_EQ(TakeError(), 3001);
}

TEST_F(SoundTest, ListenerTurnsAndDistanceRanges) {
  ApiRotateListener(0, 90, 0);
  audio::Vector3 front{}, top{};
  engine::media::g_Sound.listener->GetOrientation(&front, &top);
  EXPECT_NEAR(front.x, 1.0f, 1e-6f);
  EXPECT_NEAR(front.z, 0.0f, 1e-6f);
  EXPECT_NEAR(top.y, 1.0f, 1e-6f);
  EXPECT_EQ(ApiListenerAngleY(), 90.0f);
  ApiPositionListener(250, 0, -100);
  EXPECT_NEAR(ApiListenerPositionX(), 250.0f, 1e-3f);
  EXPECT_NEAR(ApiListenerPositionZ(), -100.0f, 1e-3f);

  ApiLoad3DSound(ConstantWav("far.wav", 2205, 1).c_str(), 1);
  ApiSetSoundDistanceRange(2);
  engine::media::FindSound(1);
  float minimum = 0, maximum = 0;
  engine::media::g_Sound.current->buffer3d->GetMinDistance(&minimum);
  engine::media::g_Sound.current->buffer3d->GetMaxDistance(&maximum);
  EXPECT_EQ(minimum, 2.0f);
  EXPECT_EQ(maximum, 6000.0f);
}

TEST_F(SoundTest, PlacedSoundsAreHeardOnTheirSideAfterTheSecondSync) {
  ApiLoad3DSound(ConstantWav("placed.wav", 22050, 1).c_str(), 1);
  ApiLoopSound(1);
  Sync();
  Sync();  // load settings committed
  ApiPositionSound(1, -400, 0, 0);  // four sound units to the left
  Sync();  // first sync: nothing committed yet
  audio_test::Levels l = audio_test::Render(4096, 1024);
  EXPECT_NEAR(l.left, l.right, 0.01);
  Sync();
  l = audio_test::Render(4096, 1024);
  EXPECT_GT(l.left, 0.1);
  EXPECT_LT(l.right, 0.001);
  EXPECT_NEAR(l.left, 0.5 / 4, 0.01);  // inverse distance from the minimum distance 1

  // Two deferred changes between syncs reach the mixer together.
  ApiPositionSound(1, 400, 0, 0);
  ApiRotateListener(0, 180, 0);  // facing the other way: right becomes left
  Sync();
  Sync();
  l = audio_test::Render(4096, 1024);
  EXPECT_GT(l.left, 0.1);
  EXPECT_LT(l.right, 0.001);
}

// The listener's turn is R = Rz x Ry x Rx of row-vector rotations (x first on the identity's
// left); its front is R's third row and its top the second, here for three angles at once.
TEST_F(SoundTest, ListenerTurnedAboutEveryAxisFacesTheRotatedRows) {
  struct Case { float x, y, z; };
  for (const Case& c : {Case{30, 45, 60}, Case{-90, 10, 170}, Case{0, 0, 90}}) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z));
    using M = std::array<std::array<double, 3>, 3>;
    auto times = [](const M& a, const M& b) {
      M r{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
      return r;
    };
    const double x = c.x * M_PI / 180, y = c.y * M_PI / 180, z = c.z * M_PI / 180;
    const M rx{{{1, 0, 0}, {0, std::cos(x), std::sin(x)}, {0, -std::sin(x), std::cos(x)}}};
    const M ry{{{std::cos(y), 0, -std::sin(y)}, {0, 1, 0}, {std::sin(y), 0, std::cos(y)}}};
    const M rz{{{std::cos(z), std::sin(z), 0}, {-std::sin(z), std::cos(z), 0}, {0, 0, 1}}};
    const M r = times(times(rz, ry), rx);
    ApiRotateListener(c.x, c.y, c.z);
    audio::Vector3 front{}, top{};
    engine::media::g_Sound.listener->GetOrientation(&front, &top);
    EXPECT_NEAR(front.x, r[2][0], 1e-5);
    EXPECT_NEAR(front.y, r[2][1], 1e-5);
    EXPECT_NEAR(front.z, r[2][2], 1e-5);
    EXPECT_NEAR(top.x, r[1][0], 1e-5);
    EXPECT_NEAR(top.y, r[1][1], 1e-5);
    EXPECT_NEAR(top.z, r[1][2], 1e-5);
  }
}

// Heard level of a sound to the listener's left against the distance range: full inside the
// minimum distance, minimum / distance beyond it, and no quieter past the maximum (3000 times
// the minimum); the range is in sound units, positions in engine units (100 to one).
TEST_F(SoundTest, DistanceRangeSetsWhereTheLevelFallsAndWhereItStops) {
  ApiLoad3DSound(ConstantWav("ranged.wav", 22050, 1).c_str(), 1);
  ApiLoopSound(1);
  ApiSetSoundDistanceRange(2);
  for (const float distance : {150.0f, 400.0f, 1000.0f, 100000.0f, 600000.0f, 1200000.0f}) {
    SCOPED_TRACE(distance);
    ApiPositionSound(1, -distance, 0, 0);
    Sync();
    Sync();
    const audio_test::Levels l = audio_test::Render(4096, 1024);
    const double units = std::clamp(distance / 100.0, 2.0, 6000.0);
    EXPECT_NEAR(l.left, 0.5 * 2.0 / units, 0.5 * 2.0 / units * 0.01);
    EXPECT_LT(l.right, 1e-6);
  }
}

}  // namespace

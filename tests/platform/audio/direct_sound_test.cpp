// The DirectSound stand-in, heard through the loopback output: levels per side for volume and
// pan, pitch from frequency, cursors, ends of buffers, duplicates, and 3D placement.
#include <AL/alc.h>
#include <gtest/gtest.h>

#include "platform/audio/direct_sound.h"
#include "tests/support/audio_test_support.h"

namespace audio = platform::audio;
using audio_test::Render;

namespace {
constexpr int kRate = 22050;

class DirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audio::ChooseOutput(audio::OutputKind::kLoopback, 44100);
    ASSERT_EQ(audio::DirectSoundCreate8(&ds_), audio::kOk);
  }
  void TearDown() override {
    for (audio::SoundBuffer* b : made_) b->Release();
    if (ds_) ds_->Release();
    audio::ChooseOutput(audio::OutputKind::kDefaultDevice);
  }

  // A buffer holding a constant level (a 16-bit value per channel).
  audio::SoundBuffer* Constant(int channels, int frames, int16_t left, int16_t right, uint32_t flags) {
    format_ = {audio::kWaveFormatPcm, uint16_t(channels), kRate, uint32_t(kRate * channels * 2),
               uint16_t(channels * 2), 16, 0};
    audio::BufferDesc desc{sizeof(desc), flags, uint32_t(frames * channels * 2), 0, &format_, {}};
    audio::SoundBuffer* buffer = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &buffer), audio::kOk);
    if (!buffer) return nullptr;
    made_.push_back(buffer);
    void* p = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(buffer->Lock(0, 0, &p, &n, nullptr, nullptr, audio::kDsbLockEntireBuffer), audio::kOk);
    std::vector<uint8_t> data = audio_test::ConstantPcm16(frames, channels, left, right);
    std::memcpy(p, data.data(), n);
    buffer->Unlock(p, n, nullptr, 0);
    return buffer;
  }

  // The listener of a 3D primary buffer; the buffer itself is released at once.
  audio::Sound3DListener* QueryListener() {
    audio::BufferDesc desc{sizeof(desc), audio::kDsbCapsPrimaryBuffer | audio::kDsbCapsCtrl3D, 0, 0, nullptr, {}};
    audio::SoundBuffer* primary = nullptr;
    if (audio::Failed(ds_->CreateSoundBuffer(&desc, &primary))) return nullptr;
    audio::Sound3DListener* listener = nullptr;
    primary->QueryListener(&listener);
    primary->Release();
    return listener;
  }

  audio::DirectSound* ds_ = nullptr;
  audio::WaveFormat format_{};
  std::vector<audio::SoundBuffer*> made_;
};

constexpr uint32_t k2D = audio::kDsbCapsCtrlVolume | audio::kDsbCapsCtrlPan | audio::kDsbCapsCtrlFrequency;
constexpr uint32_t k3D = audio::kDsbCapsCtrl3D | audio::kDsbCapsCtrlVolume | audio::kDsbCapsCtrlFrequency;

TEST_F(DirectSoundTest, VolumeAndPanAttenuateEachSideByHundredthsOfADecibel) {
  audio::SoundBuffer* b = Constant(1, kRate, 16384, 16384, k2D);
  ASSERT_TRUE(b);
  struct Case { int32_t volume, pan; double left, right; };
  const Case cases[] = {
      {0, 0, 0.5, 0.5},            // centre: full level on both sides
      {-2000, 0, 0.05, 0.05},      // -20 dB
      {0, -2000, 0.5, 0.05},       // pan left: the right side drops 20 dB
      {0, 2000, 0.05, 0.5},
      {0, -10000, 0.5, 0.0},       // hard left
      {-10000, 0, 0.0, 0.0},       // the floor is silence
  };
  ASSERT_EQ(b->Play(0, 0, audio::kDsbPlayLooping), audio::kOk);
  for (const Case& c : cases) {
    ASSERT_EQ(b->SetVolume(c.volume), audio::kOk);
    ASSERT_EQ(b->SetPan(c.pan), audio::kOk);
    const audio_test::Levels l = Render(4096, 1024);  // gains glide for a moment
    EXPECT_NEAR(l.left, c.left, 0.002) << c.volume << " " << c.pan;
    EXPECT_NEAR(l.right, c.right, 0.002) << c.volume << " " << c.pan;
  }
  EXPECT_EQ(b->SetVolume(1), audio::kDsErrInvalidParam);
  EXPECT_EQ(b->SetPan(10001), audio::kDsErrInvalidParam);
  EXPECT_EQ(b->SetFrequency(99), audio::kDsErrInvalidParam);
  int32_t v = 0;
  b->GetVolume(&v);
  EXPECT_EQ(v, -10000);  // refused values change nothing
}

TEST_F(DirectSoundTest, StereoBufferKeepsItsSidesAndControlsNeedTheirFlags) {
  audio::SoundBuffer* b = Constant(2, 4096, 16384, -8192, audio::kDsbCapsCtrlFrequency);
  ASSERT_TRUE(b);
  b->Play(0, 0, audio::kDsbPlayLooping);
  const audio_test::Levels l = Render(2048, 1024);
  EXPECT_NEAR(l.left, 0.5, 0.002);
  EXPECT_NEAR(l.right, 0.25, 0.002);
  EXPECT_EQ(b->SetVolume(-100), audio::kDsErrControlUnavail);
  EXPECT_EQ(b->SetPan(0), audio::kDsErrControlUnavail);
}

TEST_F(DirectSoundTest, OneShotStopsAtItsEndAndStopKeepsThePosition) {
  const int frames = 4410;  // 0.2 s at 22050 = 8820 output frames at 44100
  audio::SoundBuffer* b = Constant(1, frames, 1000, 1000, k2D);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->Play(0, 0, 0), audio::kOk);
  uint32_t status = 0, play = 0, write = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status, audio::kDsbStatusPlaying);
  Render(4410);  // half of it
  b->Stop();
  b->GetCurrentPosition(&play, &write);
  EXPECT_NEAR(double(play), frames, 64.0);  // bytes: 2205 frames x 2
  b->Play(0, 0, 0);  // goes on from there
  Render(4410 + 512);
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 0u);  // rewound at the end
}

TEST_F(DirectSoundTest, FrequencyScalesThePlaybackRate) {
  audio::SoundBuffer* b = Constant(1, kRate, 1000, 1000, k2D);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->SetFrequency(2 * kRate), audio::kOk);
  b->Play(0, 0, 0);
  Render(4410);  // 0.1 s of output: 4410 frames of the buffer at double rate (2205 at its own)
  uint32_t play = 0;
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_NEAR(double(play), 4410 * 2, 64.0);
  uint32_t frequency = 0;
  b->GetFrequency(&frequency);
  EXPECT_EQ(frequency, uint32_t(2 * kRate));
  EXPECT_EQ(b->SetCurrentPosition(uint32_t(-1)), audio::kDsErrInvalidParam);
  EXPECT_EQ(b->SetCurrentPosition(kRate * 2), audio::kDsErrInvalidParam);  // the size itself
}

TEST_F(DirectSoundTest, DuplicateSharesTheSamplesAndPlaysOnItsOwn) {
  audio::SoundBuffer* b = Constant(1, 8192, 8192, 8192, k2D);
  ASSERT_TRUE(b);
  audio::SoundBuffer* d = nullptr;
  ASSERT_EQ(ds_->DuplicateSoundBuffer(b, &d), audio::kOk);
  b->Release();
  made_.clear();  // the duplicate still holds the samples
  d->Play(0, 0, audio::kDsbPlayLooping);
  const audio_test::Levels l = Render(2048, 1024);
  EXPECT_NEAR(l.left, 0.25, 0.002);
  d->Release();
}

TEST_F(DirectSoundTest, ThreeDBufferIsPlacedLeftOrRightAndDeferredSettingsWaitForTheCommit) {
  audio::SoundBuffer* b = Constant(1, 8192, 16384, 16384, k3D);
  ASSERT_TRUE(b);
  audio::Sound3DBuffer* b3 = nullptr;
  ASSERT_EQ(b->Query3DBuffer(&b3), audio::kOk);
  audio::Sound3DListener* listener = QueryListener();
  ASSERT_TRUE(listener);

  b3->SetPosition(-4, 0, 0, audio::kDs3dImmediate);
  b->Play(0, 0, audio::kDsbPlayLooping);
  audio_test::Levels l = Render(4096, 1024);
  EXPECT_GT(l.left, 0.1);
  EXPECT_LT(l.right, 0.001);
  EXPECT_NEAR(l.left, 0.5 / 4, 0.01);  // min distance 1: a quarter at distance 4

  b3->SetPosition(4, 0, 0, audio::kDs3dDeferred);
  l = Render(4096, 1024);
  EXPECT_GT(l.left, 0.1) << "not committed yet";
  listener->CommitDeferredSettings();
  l = Render(4096, 1024);
  EXPECT_LT(l.left, 0.001);
  EXPECT_GT(l.right, 0.1);

  // Turned round (facing -z), the listener hears the sound on the other side.
  listener->SetOrientation(0, 0, -1, 0, 1, 0, audio::kDs3dImmediate);
  l = Render(4096, 1024);
  EXPECT_GT(l.left, 0.1);
  EXPECT_LT(l.right, 0.001);

  audio::Buffer3DParams p{};
  p.size = sizeof(p);
  ASSERT_EQ(b3->GetAllParameters(&p), audio::kOk);
  EXPECT_EQ(p.minDistance, 1.0f);
  EXPECT_EQ(p.maxDistance, 1.0e9f);
  EXPECT_EQ(p.position.x, 4.0f);
  b3->Release();
  listener->Release();
}

// The engine's order: the primary buffer and the listener first, set before any sound exists.
// The mixing context (megabytes of voices) waits for the first secondary buffer, which hears
// the listener as it was set.
TEST_F(DirectSoundTest, ListenerSetBeforeAnySoundHoldsForTheFirstBuffer) {
  audio::Sound3DListener* listener = QueryListener();
  ASSERT_TRUE(listener);
  listener->SetOrientation(0, 0, -1, 0, 1, 0, audio::kDs3dImmediate);  // turned round
  listener->CommitDeferredSettings();
  EXPECT_EQ(alcGetCurrentContext(), nullptr) << "no context before the first sound";

  audio::SoundBuffer* b = Constant(1, 8192, 16384, 16384, k3D);
  ASSERT_TRUE(b);
  EXPECT_NE(alcGetCurrentContext(), nullptr);
  audio::Sound3DBuffer* b3 = nullptr;
  ASSERT_EQ(b->Query3DBuffer(&b3), audio::kOk);
  b3->SetPosition(-4, 0, 0, audio::kDs3dImmediate);
  b->Play(0, 0, audio::kDsbPlayLooping);
  const audio_test::Levels l = Render(4096, 1024);
  EXPECT_LT(l.left, 0.001);  // on the left of a listener facing +z, so on this one's right
  EXPECT_NEAR(l.right, 0.5 / 4, 0.01);
  b3->Release();
  listener->Release();
}

TEST_F(DirectSoundTest, RefusesFormatsItCannotPlay) {
  audio::WaveFormat stereo{audio::kWaveFormatPcm, 2, kRate, kRate * 4, 4, 16, 0};
  audio::BufferDesc desc{sizeof(desc), k3D, 4096, 0, &stereo, {}};
  audio::SoundBuffer* b = nullptr;
  EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b), audio::kDsErrInvalidParam);  // 3D needs mono
  audio::WaveFormat adpcm{audio::kWaveFormatImaAdpcm, 1, kRate, 11100, 512, 4, 0};
  desc = {sizeof(desc), k2D, 4096, 0, &adpcm, {}};
  EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b), audio::kDsErrBadFormat);
  audio::WaveFormat mono{audio::kWaveFormatPcm, 1, kRate, kRate * 2, 2, 16, 0};
  desc = {sizeof(desc), k2D, 0, 0, &mono, {}};
  EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b), audio::kDsErrInvalidParam);  // empty
  EXPECT_EQ(b, nullptr);
}

TEST(DirectSoundDevice, NoOutputMeansNoDriver) {
  audio::ChooseOutput(audio::OutputKind::kUnavailable);
  audio::DirectSound* ds = nullptr;
  EXPECT_EQ(audio::DirectSoundCreate8(&ds), audio::kDsErrNoDriver);
  EXPECT_EQ(ds, nullptr);
  audio::ChooseOutput(audio::OutputKind::kDefaultDevice);
}

}  // namespace

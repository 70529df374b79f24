// Filter graphs playing generated files into the loopback output: completion, rewinding, volume
// and refusals.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/audio/media_graph.h"
#include "platform/win/files.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/mixing_race.h"

namespace audio = platform::audio;

namespace {
class MediaGraphTest : public ::testing::Test {
 protected:
  void SetUp() override { audio::ChooseOutput(audio::OutputKind::kLoopback, 44100); }
  void TearDown() override {
    Close();
    audio::ChooseOutput(audio::OutputKind::kDefaultDevice);
  }
  void Close() {
    if (control_) control_->Release(), control_ = nullptr;
    if (events_) events_->Release(), events_ = nullptr;
    if (seeking_) seeking_->Release(), seeking_ = nullptr;
    if (basicAudio_) basicAudio_->Release(), basicAudio_ = nullptr;
    if (graph_) graph_->Release(), graph_ = nullptr;
  }
  // A stereo constant-level WAV of `frames` at 44100.
  std::string MakeFile(int frames) {
    const std::string name = platform::win::GetTempFolder() + "piece.wav";
    std::vector<uint8_t> wav = audio_test::MakeWav(2, 44100, 16, audio_test::ConstantPcm16(frames, 2, 8192, 4096));
    platform::win::WriteWholeFile(name, wav.data(), wav.size());
    return name;
  }
  void Open(const std::string& name) {
    ASSERT_EQ(audio::CreateFilterGraph(&graph_), audio::kOk);
    ASSERT_EQ(graph_->RenderFile(name.c_str()), audio::kOk);
    ASSERT_EQ(graph_->QueryMediaControl(&control_), audio::kOk);
    ASSERT_EQ(graph_->QueryMediaEvent(&events_), audio::kOk);
    ASSERT_EQ(graph_->QueryMediaSeeking(&seeking_), audio::kOk);
    ASSERT_EQ(graph_->QueryBasicAudio(&basicAudio_), audio::kOk);
  }
  // Renders in small steps, polling events as the engine's sync does; true once completed. The
  // graph notices its end on its own service thread, which a loaded machine may not run while the
  // frames (rendered at once, not in real time) go by: the events are polled a while longer after.
  bool PlayFor(int frames) {
    bool complete = false;
    for (int done = 0; done < frames; done += 1024) {
      audio_test::Render(1024);
      complete |= Poll();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!complete && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      complete |= Poll();
    }
    return complete;
  }
  // Takes the events waiting, as one sync does; true when the end was among them.
  bool Poll() {
    bool complete = false;
    int32_t code;
    intptr_t a, b;
    while (audio::Succeeded(events_->GetEvent(&code, &a, &b, 0))) complete |= code == audio::kEcComplete;
    return complete;
  }
  audio::GraphBuilder* graph_ = nullptr;
  audio::MediaControl* control_ = nullptr;
  audio::MediaEvent* events_ = nullptr;
  audio::MediaSeeking* seeking_ = nullptr;
  audio::BasicAudio* basicAudio_ = nullptr;
};

TEST_F(MediaGraphTest, PlaysToTheEndCompletesAndRunsAgainFromTheEnd) {
  Open(MakeFile(22050));  // half a second
  ASSERT_EQ(control_->Run(), audio::kOk);
  audio_test::Levels l = audio_test::Render(2048, 512);
  EXPECT_NEAR(l.left, 0.25, 0.002);
  EXPECT_NEAR(l.right, 0.125, 0.002);
  EXPECT_FALSE(PlayFor(8192));
  EXPECT_TRUE(PlayFor(22050));
  // Run again without rewinding: it is at its end and completes at once.
  control_->Run();
  int32_t code = 0;
  intptr_t a, b;
  ASSERT_EQ(events_->GetEvent(&code, &a, &b, 0), audio::kOk);
  EXPECT_EQ(code, audio::kEcComplete);
  // Rewound, it plays the whole piece again.
  int64_t start = 0;
  ASSERT_EQ(seeking_->SetPositions(&start, audio::kSeekingAbsolutePositioning, nullptr, 0), audio::kOk);
  EXPECT_FALSE(PlayFor(16384));
  EXPECT_TRUE(PlayFor(16384));
}

// The source reaches the end of its queue just after the graph has counted its played buffers:
// at the piece's end it completes then, and in the middle (the graph came late to refill it) it
// goes on from the next buffer; nothing it had played is played a second time.
TEST_F(MediaGraphTest, AQueueEndedWhileTheGraphCountsIsNotPlayedAgain) {
  struct Case {
    int frames, rest;  // the piece, and what is left of it when the queue ends
  };
  for (const Case& c : {Case{11025, 0}, Case{6 * 8192, 8192}}) {  // queues of four 8192-frame buffers
    SCOPED_TRACE(c.frames);
    Open(MakeFile(c.frames));
    ASSERT_EQ(control_->Run(), audio::kOk);
    EXPECT_NEAR(audio_test::Render(9000, 512).left, 0.25, 0.002);
    EXPECT_FALSE(Poll());  // the first buffer is taken off and the queue filled again
    audio_test::MixAfterNextPlayedCount(c.frames - c.rest - 9000);
    bool complete = Poll();
    ASSERT_FALSE(audio_test::MixAfterPlayedCountPending());
    complete |= Poll();
    int64_t position = 0;
    seeking_->GetPositions(&position, nullptr);
    EXPECT_EQ(position, int64_t(c.frames - c.rest) * 10000000 / 44100);
    EXPECT_EQ(complete, c.rest == 0);
    if (c.rest) EXPECT_TRUE(PlayFor(c.rest));
    EXPECT_LT(audio_test::Render(2048).left, 0.001);
    Close();
  }
}

TEST_F(MediaGraphTest, StopKeepsThePositionAndVolumeIsInHundredthsOfADecibel) {
  Open(MakeFile(44100));
  control_->Run();
  PlayFor(11025);
  control_->Stop();
  int64_t position = 0, stop = 0;
  seeking_->GetPositions(&position, &stop);
  EXPECT_NEAR(double(position), 0.25e7, 0.03e7);
  EXPECT_EQ(stop, 10000000);
  EXPECT_EQ(basicAudio_->PutVolume(-2000), audio::kOk);
  EXPECT_EQ(basicAudio_->PutVolume(1), audio::kInvalidArg);
  control_->Run();
  audio_test::Levels l = audio_test::Render(2048, 512);
  EXPECT_NEAR(l.left, 0.025, 0.002);
}

TEST_F(MediaGraphTest, RefusesMissingAndUnplayableFiles) {
  ASSERT_EQ(audio::CreateFilterGraph(&graph_), audio::kOk);
  EXPECT_EQ(graph_->RenderFile("no such piece.wav"), audio::kVfwErrNotFound);
  const std::string junk = platform::win::GetTempFolder() + "junk.wav";
  const char text[] = "this is not a sound file at all, only words";
  platform::win::WriteWholeFile(junk, text, sizeof(text));
  EXPECT_EQ(graph_->RenderFile(junk.c_str()), audio::kVfwErrUnsupportedStream);
}

// Files of the formats music comes in, written by libsndfile, play to their end.
TEST_F(MediaGraphTest, CompressedFormatsPlay) {
  struct Kind { const char* file; int format; };
  for (const Kind& k : {Kind{"piece.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}, Kind{"piece.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
                        Kind{"piece.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}}) {
    const std::string name = platform::win::GetTempFolder() + k.file;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = k.format;
    SNDFILE* file = sf_open(name.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(file) << k.file;
    std::vector<int16_t> tone = audio_test::Sine(11025, 44100, 440, 0.5);
    sf_writef_short(file, tone.data(), sf_count_t(tone.size()));
    sf_close(file);
    Open(name);
    control_->Run();
    EXPECT_GT(audio_test::Render(4096, 2048).left, 0.2) << k.file;  // a 0.5 sine averages 0.32
    EXPECT_TRUE(PlayFor(11025 + 4096)) << k.file;
    Close();
  }
}

// A SoX native file (".SoX", the header's size after the tag, frame count times channels, rate
// as a double, channels, comment size, then 32-bit samples) is a format libsndfile does not read:
// FFmpeg, opened at this first use, decodes it.
TEST_F(MediaGraphTest, AFormatOnlyFfmpegReadsPlaysToItsEnd) {
  constexpr int kFrames = 22050;
  constexpr size_t kHeader = 32;
  std::vector<uint8_t> file(kHeader + size_t(kFrames) * 8);
  auto put = [&](size_t at, const void* value, size_t size) { std::memcpy(&file[at], value, size); };
  const uint32_t headerSize = kHeader - 4, channels = 2, commentSize = 0;
  const uint64_t samples = uint64_t(kFrames) * channels;
  const double rate = 44100.0;
  put(0, ".SoX", 4);
  put(4, &headerSize, 4);
  put(8, &samples, 8);
  put(16, &rate, 8);
  put(24, &channels, 4);
  put(28, &commentSize, 4);
  for (int i = 0; i < kFrames; ++i) {
    const int32_t left = 1 << 29, right = 1 << 28;  // a quarter and an eighth of full scale
    put(kHeader + size_t(i) * 8, &left, 4);
    put(kHeader + size_t(i) * 8 + 4, &right, 4);
  }
  const std::string name = platform::win::GetTempFolder() + "piece.sox";
  platform::win::WriteWholeFile(name, file.data(), file.size());
  Open(name);
  int64_t position = 0, stop = 0;
  seeking_->GetPositions(&position, &stop);
  EXPECT_EQ(stop, 5000000);  // half a second
  ASSERT_EQ(control_->Run(), audio::kOk);
  audio_test::Levels l = audio_test::Render(2048, 512);
  EXPECT_NEAR(l.left, 0.25, 0.002);
  EXPECT_NEAR(l.right, 0.125, 0.002);
  EXPECT_TRUE(PlayFor(22050));
}

}  // namespace

// Filter graphs that stream a decoded sound file into an OpenAL source through a small queue of
// buffers, serviced by one thread for every graph (and by the graph's own calls).
#define AL_ALEXT_PROTOTYPES
#include "platform/audio/media_graph.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/audio/audio_decoder.h"
#include "platform/audio/output_internal.h"
#include "platform/win/files.h"

namespace platform::audio {
namespace {

constexpr int kQueueBuffers = 4;
constexpr int kBufferFrames = 8192;
constexpr int64_t kUnitsPerSecond = 10000000;  // 100 ns units
constexpr auto kServicePeriod = std::chrono::milliseconds(20);

class GraphImpl;

// The thread that keeps every running graph's queue filled.
class GraphService {
 public:
  static GraphService& Get() {
    static GraphService service;
    return service;
  }
  void Add(GraphImpl* graph);
  void Remove(GraphImpl* graph);
  ~GraphService() {  // graphs left at exit: the thread must not outlive the program
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop();
  std::mutex lock_;
  std::condition_variable wake_;
  std::set<GraphImpl*> graphs_;
  std::thread thread_;
  bool stopping_ = false;
};

struct Event {
  int32_t code;
  intptr_t param1, param2;
};

class GraphImpl final : public GraphBuilder, public MediaControl, public MediaEvent,
                        public BasicAudio, public MediaSeeking, public MediaPosition {
 public:
  ~GraphImpl() {
    if (registered_) GraphService::Get().Remove(this);
    if (source_) {
      alSourceStop(source_);
      alSourcei(source_, AL_BUFFER, 0);
      alDeleteSources(1, &source_);
    }
    if (buffers_[0]) alDeleteBuffers(kQueueBuffers, buffers_);
  }

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // ---- GraphBuilder ----
  Result RenderFile(const char* fileName) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (decoder_) return kVfwErrCannotRender;  // one file per graph
      if (!fileName || !*fileName || !win::FileExists(fileName)) return kVfwErrNotFound;
      std::unique_ptr<AudioDecoder> decoder = OpenAudioDecoder(win::ResolvePath(fileName));
      if (!decoder) return kVfwErrUnsupportedStream;
      output_ = AcquireOutput();
      if (!output_ || !output_->EnsureContext()) return kVfwErrCannotRender;
      alGenSources(1, &source_);
      alGenBuffers(kQueueBuffers, buffers_);
      if (!alIsSource(source_) || !alIsBuffer(buffers_[0])) return kVfwErrCannotRender;
      alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
      alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
      alSourcei(source_, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);  // left to left, right to right
      decoder_ = std::move(decoder);
      for (ALuint id : buffers_) free_.push_back(id);
    }
    // Outside the graph's lock: the service thread takes its own lock first, then the graph's.
    GraphService::Get().Add(this);
    registered_ = true;
    return kOk;
  }
  Result QueryMediaControl(MediaControl** out) override { return Hand(out, static_cast<MediaControl*>(this)); }
  Result QueryMediaEvent(MediaEvent** out) override { return Hand(out, static_cast<MediaEvent*>(this)); }
  Result QueryBasicAudio(BasicAudio** out) override { return Hand(out, static_cast<BasicAudio*>(this)); }
  Result QueryMediaSeeking(MediaSeeking** out) override { return Hand(out, static_cast<MediaSeeking*>(this)); }
  Result QueryMediaPosition(MediaPosition** out) override { return Hand(out, static_cast<MediaPosition*>(this)); }

  // ---- MediaControl ----
  Result Run() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!decoder_) return kVfwErrNotFound;
    state_ = kGraphRunning;
    if (atEnd_) {  // at the end already: it completes again at once
      events_.push_back({kEcComplete, 0, 0});
      return kOk;
    }
    FillQueue();
    if (!queued_.empty()) alSourcePlay(source_);
    return kOk;
  }
  Result Pause() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!decoder_) return kVfwErrNotFound;
    state_ = kGraphPaused;
    alSourcePause(source_);
    return kOk;
  }
  Result Stop() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!decoder_) return kVfwErrNotFound;
    const bool moving = state_ != kGraphStopped && !atEnd_;
    const int64_t frame = moving ? CurrentFrame() : 0;
    state_ = kGraphStopped;
    if (moving) SeekTo(frame);  // the queue is dropped; a later Run goes on from here
    return kOk;
  }
  Result GetState(int32_t, int32_t* state) override {
    if (!state) return kPointer;
    std::lock_guard<std::mutex> hold(lock_);
    *state = state_;
    return kOk;
  }

  // ---- MediaEvent ----
  Result GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeoutMs) override {
    if (!code || !param1 || !param2) return kPointer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        Service();
        if (!events_.empty()) {
          *code = events_.front().code;
          *param1 = events_.front().param1;
          *param2 = events_.front().param2;
          events_.pop_front();
          return kOk;
        }
      }
      if (timeoutMs != kInfiniteWait && std::chrono::steady_clock::now() >= deadline) return kAbort;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Result FreeEventParams(int32_t, intptr_t, intptr_t) override { return kOk; }

  // ---- BasicAudio ----
  Result PutVolume(int32_t volume) override {
    if (volume < -10000 || volume > 0) return kInvalidArg;
    std::lock_guard<std::mutex> hold(lock_);
    volume_ = volume;
    if (source_) alSourcef(source_, AL_GAIN, HundredthsDbToGain(volume));
    return kOk;
  }
  Result GetVolume(int32_t* volume) override {
    if (!volume) return kPointer;
    std::lock_guard<std::mutex> hold(lock_);
    *volume = volume_;
    return kOk;
  }
  Result PutBalance(int32_t balance) override {
    if (balance < -10000 || balance > 10000) return kInvalidArg;
    std::lock_guard<std::mutex> hold(lock_);
    balance_ = balance;
    return kOk;
  }
  Result GetBalance(int32_t* balance) override {
    if (!balance) return kPointer;
    std::lock_guard<std::mutex> hold(lock_);
    *balance = balance_;
    return kOk;
  }

  // ---- MediaSeeking ----
  Result SetPositions(int64_t* current, uint32_t currentFlags, int64_t*, uint32_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!decoder_) return kVfwErrNotFound;
    const uint32_t how = currentFlags & kSeekingPositioningBitsMask;
    if (how == kSeekingNoPositioning) return kOk;  // stop positions are not kept
    if (!current) return kPointer;
    int64_t units = *current;
    if (how == kSeekingRelativePositioning) units += FramesToUnits(CurrentFrame());
    if (how != kSeekingAbsolutePositioning && how != kSeekingRelativePositioning) return kInvalidArg;
    return SeekTo(UnitsToFrames(std::max<int64_t>(units, 0))) ? kOk : kFail;
  }
  Result GetPositions(int64_t* current, int64_t* stop) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!decoder_) return kVfwErrNotFound;
    if (current) *current = FramesToUnits(CurrentFrame());
    if (stop) *stop = FramesToUnits(std::max<int64_t>(decoder_->Frames(), 0));
    return kOk;
  }
  Result GetDuration(int64_t* duration) override {
    if (!duration) return kPointer;
    std::lock_guard<std::mutex> hold(lock_);
    if (!decoder_) return kVfwErrNotFound;
    *duration = FramesToUnits(std::max<int64_t>(decoder_->Frames(), 0));
    return kOk;
  }
  Result SetRate(double rate) override {
    if (!(rate > 0.0) || rate > 100.0) return kInvalidArg;
    std::lock_guard<std::mutex> hold(lock_);
    rate_ = rate;
    if (source_) alSourcef(source_, AL_PITCH, float(rate));
    return kOk;
  }
  Result GetRate(double* rate) override {
    if (!rate) return kPointer;
    std::lock_guard<std::mutex> hold(lock_);
    *rate = rate_;
    return kOk;
  }

  // ---- MediaPosition ----
  Result GetDuration(double* seconds) override {
    int64_t units = 0;
    const Result r = GetDuration(&units);
    if (Succeeded(r) && seconds) *seconds = double(units) / kUnitsPerSecond;
    return seconds ? r : kPointer;
  }
  Result PutCurrentPosition(double seconds) override {
    int64_t units = int64_t(std::max(seconds, 0.0) * kUnitsPerSecond);
    return SetPositions(&units, kSeekingAbsolutePositioning, nullptr, kSeekingNoPositioning);
  }
  Result GetCurrentPosition(double* seconds) override {
    if (!seconds) return kPointer;
    int64_t units = 0;
    const Result r = GetPositions(&units, nullptr);
    *seconds = double(units) / kUnitsPerSecond;
    return r;
  }
  Result PutRate(double rate) override { return SetRate(rate); }

  // Keeps the queue filled and notices the end. Called with the lock held.
  //
  // The source plays on while this looks at it (the output mixes on its own thread, or on the
  // thread that renders a loopback output), so it may reach the end of its queue just after its
  // played buffers were counted. A source found stopped once the new buffers are queued has played
  // every buffer it had before them (it cannot also have played through the new ones in the
  // moment since), and those are taken off before it starts again: started over them it would
  // play them a second time, the piece's tail at its end, and report the end late.
  void Service() {
    if (!decoder_ || state_ != kGraphRunning || atEnd_) return;
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    TakePlayedBuffers(processed);
    const int given = int(queued_.size());
    FillQueue();
    ALint sourceState = AL_STOPPED;
    alGetSourcei(source_, AL_SOURCE_STATE, &sourceState);
    if (sourceState == AL_STOPPED) TakePlayedBuffers(given);
    if (!queued_.empty() && sourceState != AL_PLAYING) alSourcePlay(source_);  // ran dry: go on
    if (queued_.empty() && decoderEnded_) {
      atEnd_ = true;
      events_.push_back({kEcComplete, 0, 0});
    }
  }

  std::mutex lock_;

 private:
  template <class Interface>
  Result Hand(Interface** out, Interface* self) {
    if (!out) return kPointer;
    AddRef();
    *out = self;
    return kOk;
  }

  void FillQueue() {
    std::vector<int16_t> frames(size_t(kBufferFrames) * 2);
    while (!free_.empty() && !decoderEnded_) {
      const int got = decoder_->Read(frames.data(), kBufferFrames);
      if (got <= 0) {
        decoderEnded_ = true;
        break;
      }
      const ALuint id = free_.front();
      free_.pop_front();
      alBufferData(id, AL_FORMAT_STEREO16, frames.data(), got * 4, decoder_->Rate());
      alSourceQueueBuffers(source_, 1, &id);
      queued_.push_back(got);
      queuedSinceSeek_ = true;
    }
    // Nothing to play from here: one silent frame is played instead, so that the end comes when
    // the output has played it, as a piece's end does, and not at once. At once, a graph rewound
    // at each end would end again before its rewind returned, for ever.
    if (decoderEnded_ && !queuedSinceSeek_ && !free_.empty()) {
      const int16_t silence[2] = {0, 0};
      const ALuint id = free_.front();
      free_.pop_front();
      alBufferData(id, AL_FORMAT_STEREO16, silence, sizeof(silence), decoder_->Rate());
      alSourceQueueBuffers(source_, 1, &id);
      queued_.push_back(0);  // no frame of the piece
      queuedSinceSeek_ = true;
    }
  }

  // Takes the oldest `count` buffers, which the source has played, off its queue.
  void TakePlayedBuffers(int count) {
    while (count-- > 0 && !queued_.empty()) {
      ALuint id = 0;
      alSourceUnqueueBuffers(source_, 1, &id);
      playedFrames_ += queued_.front();
      queued_.pop_front();
      free_.push_back(id);
    }
  }

  // Empties the queue and starts decoding at `frame`; a running graph plays on from there.
  bool SeekTo(int64_t frame) {
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);  // unqueues everything
    free_.assign(std::begin(buffers_), std::end(buffers_));
    queued_.clear();
    const int64_t last = decoder_->Frames();
    if (last >= 0) frame = std::min(frame, last);
    const bool ok = decoder_->SeekFrame(frame);
    playedFrames_ = frame;
    decoderEnded_ = atEnd_ = queuedSinceSeek_ = false;
    if (state_ == kGraphRunning) {
      FillQueue();
      if (!queued_.empty()) alSourcePlay(source_);
    }
    return ok;
  }

  int64_t CurrentFrame() const {
    if (atEnd_) return std::max<int64_t>(decoder_->Frames(), playedFrames_);
    ALint offset = 0;
    if (!queued_.empty()) alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
    return playedFrames_ + std::max(offset, 0);
  }
  int64_t FramesToUnits(int64_t frames) const { return frames * kUnitsPerSecond / decoder_->Rate(); }
  int64_t UnitsToFrames(int64_t units) const { return units * decoder_->Rate() / kUnitsPerSecond; }

  std::atomic<uint32_t> refs_{1};
  std::shared_ptr<Output> output_;
  std::unique_ptr<AudioDecoder> decoder_;
  bool registered_ = false;
  ALuint source_ = 0;
  ALuint buffers_[kQueueBuffers] = {};
  std::deque<ALuint> free_;
  std::deque<int> queued_;  // frames in each queued buffer, oldest first
  int64_t playedFrames_ = 0;  // decoder frame at the start of the oldest queued buffer
  bool decoderEnded_ = false, atEnd_ = false;
  bool queuedSinceSeek_ = false;  // a buffer was queued since the last seek (or the start)
  int32_t state_ = kGraphStopped;
  int32_t volume_ = 0, balance_ = 0;
  double rate_ = 1.0;
  std::deque<Event> events_;
};

void GraphService::Add(GraphImpl* graph) {
  std::lock_guard<std::mutex> hold(lock_);
  graphs_.insert(graph);
  if (!thread_.joinable()) {
    stopping_ = false;
    thread_ = std::thread([this] { Loop(); });
  }
}

void GraphService::Remove(GraphImpl* graph) {
  std::thread finished;
  {
    std::lock_guard<std::mutex> hold(lock_);
    graphs_.erase(graph);
    if (graphs_.empty() && thread_.joinable()) {
      stopping_ = true;
      finished = std::move(thread_);
    }
  }
  wake_.notify_all();
  if (finished.joinable()) finished.join();
}

void GraphService::Loop() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_) {
    for (GraphImpl* graph : graphs_) {
      std::lock_guard<std::mutex> graphHold(graph->lock_);
      graph->Service();
    }
    wake_.wait_for(hold, kServicePeriod, [this] { return stopping_; });
  }
}

}  // namespace

Result CreateFilterGraph(GraphBuilder** graph) {
  if (!graph) return kPointer;
  *graph = new GraphImpl;
  return kOk;
}

}  // namespace platform::audio

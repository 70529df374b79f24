// The DirectShow stand-in for playing media files: a filter graph that renders a file's sound
// (decoded by libsndfile or FFmpeg, played through the shared OpenAL output) and offers the
// control, event, volume, seeking and position interfaces of a graph. The graph streams on a
// thread of this layer, as DirectShow's graphs do; its end is reported as a completion event.
//
// Pictures are not decoded: the video interfaces below (window, DVD) are declared for the video
// module's slots, and nothing in this layer makes them.
#pragma once
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace platform::win { struct Window; }

namespace platform::audio {

// Results.
constexpr Result kVfwErrNotFound = int32_t(0x80040216u);
constexpr Result kVfwErrCannotRender = int32_t(0x80040218u);
constexpr Result kVfwErrUnsupportedStream = int32_t(0x80040265u);
constexpr Result kVfwErrTypeNotAccepted = int32_t(0x8004022Au);

// Event codes.
constexpr int32_t kEcComplete = 1, kEcUserAbort = 2, kEcErrorAbort = 3;
// Seeking flags (AM_SEEKING_...).
constexpr uint32_t kSeekingNoPositioning = 0, kSeekingAbsolutePositioning = 1,
                   kSeekingRelativePositioning = 2, kSeekingPositioningBitsMask = 3;
// Graph states.
constexpr int32_t kGraphStopped = 0, kGraphPaused = 1, kGraphRunning = 2;
constexpr int32_t kInfiniteWait = -1;

class MediaControl {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result Run() = 0;    // from the current position
  virtual Result Pause() = 0;
  virtual Result Stop() = 0;   // keeps the position
  virtual Result GetState(int32_t timeoutMs, int32_t* state) = 0;

 protected:
  virtual ~MediaControl() = default;
};

class MediaEvent {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // The next event; kAbort when none came within the time-out.
  virtual Result GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeoutMs) = 0;
  virtual Result FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;

 protected:
  virtual ~MediaEvent() = default;
};

class BasicAudio {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result PutVolume(int32_t volume) = 0;  // hundredths of a decibel, -10000 .. 0
  virtual Result GetVolume(int32_t* volume) = 0;
  virtual Result PutBalance(int32_t balance) = 0;  // -10000 .. 10000
  virtual Result GetBalance(int32_t* balance) = 0;

 protected:
  virtual ~BasicAudio() = default;
};

class MediaSeeking {  // positions in units of 100 ns
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                              uint32_t stopFlags) = 0;
  virtual Result GetPositions(int64_t* current, int64_t* stop) = 0;
  virtual Result GetDuration(int64_t* duration) = 0;
  virtual Result SetRate(double rate) = 0;
  virtual Result GetRate(double* rate) = 0;

 protected:
  virtual ~MediaSeeking() = default;
};

class MediaPosition {  // positions in seconds
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result GetDuration(double* seconds) = 0;
  virtual Result PutCurrentPosition(double seconds) = 0;
  virtual Result GetCurrentPosition(double* seconds) = 0;
  virtual Result PutRate(double rate) = 0;
  virtual Result GetRate(double* rate) = 0;

 protected:
  virtual ~MediaPosition() = default;
};

class GraphBuilder {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // Builds the graph for the file (a Windows-style name). kVfwErrNotFound for a missing file,
  // kVfwErrUnsupportedStream when nothing in it can be played.
  virtual Result RenderFile(const char* fileName) = 0;
  virtual Result QueryMediaControl(MediaControl** out) = 0;
  virtual Result QueryMediaEvent(MediaEvent** out) = 0;
  virtual Result QueryBasicAudio(BasicAudio** out) = 0;
  virtual Result QueryMediaSeeking(MediaSeeking** out) = 0;
  virtual Result QueryMediaPosition(MediaPosition** out) = 0;

 protected:
  virtual ~GraphBuilder() = default;
};

// A new, empty graph. kDsErrNoDriver-like failures come from RenderFile when no output opens.
Result CreateFilterGraph(GraphBuilder** graph);

// ---- Video interfaces (declared for the video module; not made here) ----
class VideoWindow {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result PutVisible(int32_t visible) = 0;
  virtual Result PutOwner(win::Window* owner) = 0;
  virtual Result SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;

 protected:
  virtual ~VideoWindow() = default;
};

class DvdControl {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result Stop() = 0;
  virtual Result PlayChapterInTitle(uint32_t title, uint32_t chapter, uint32_t flags) = 0;

 protected:
  virtual ~DvdControl() = default;
};
constexpr uint32_t kDvdCmdFlagBlock = 4;

class DvdInfo {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result GetNumberOfChapters(uint32_t title, uint32_t* chapters) = 0;

 protected:
  virtual ~DvdInfo() = default;
};

}  // namespace platform::audio

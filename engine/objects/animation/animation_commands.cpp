// The animation commands: play, loop, stop, speed, jumps and blends to a frame, appending the
// animation of another file, and the state read back. They set the object's animation fields
// only; the update steps the frame number and poses the frames from them.
#include "engine/core/runtime_error.h"
#include "engine/objects/animation/animation_playback.h"
#include "engine/objects/object_api.h"
#include "engine/objects/records/object_module.h"

namespace engine::objects {

// Turns the animation commands into changes of an object's playback fields. Each command looks its
// object up through AnimatedObject and does nothing, or returns 0, when that gives null. Play and
// loop commands set the flags, the current frame and the range; SetObjectAnimationFrame either
// jumps or starts a blend, depending on the interpolation speed. No frame is advanced here: the
// fields are input for the object update. Appending is the exception, as it hands a file to
// AppendObjectAnimationFile after checking where it would join.
constexpr int kErrorNoAnimationToAppendTo = 7602;
constexpr int kErrorAnimationNotAppended = 7605;
constexpr int kErrorAppendInsideAnimation = 7606;

namespace {

// The record of a checked object, else null (instances refused without an error).
ObjectRecord* AnimatedObject(int32_t number) {
  return CheckObject(number) ? ObjectAt(number) : nullptr;
}

// The speed and blend rate read back as the percentages they were set in; the factor is the
// single-precision 100.00001 the values have always been scaled by.
constexpr float kPercentReadBack = 100.00001f;

}  // namespace

void SetObjectAnimationFrame(int32_t number, float frame, int32_t mode) {
  ObjectRecord* o = AnimatedObject(number);
  if (!o) return;
  // A speed of exactly 1 means no blending, and a playing animation jumps as well. Otherwise the
  // current frame is left alone and a blend is set up: at frame 10 with a target of 30, it runs
  // from 10 to 30 starting at progress 0.
  if (o->InterpolationSpeed == 1.0f || o->AnimationPlaying) {
    o->AnimationFrame = frame;
  } else {
    o->Interpolating = 1;
    o->InterpolationFrom = o->AnimationFrame;
    o->InterpolationTo = frame;
    o->InterpolationProgress = 0.0f;
  }
  o->AnimationFrameChanged = 1;
  // Mode 1 turns whole-animation bounds on and mode 3 turns them off, both marking the frames
  // changed. Mode 2 turns them off too, but marks the frames only if they were on. Other modes,
  // such as the 0 of the short overloads, leave the bounds as they are.
  if (mode == 1) {
    o->WholeAnimationBounds = 1;
    o->FramesChanged = 1;
  } else if (mode == 2) {
    if (o->WholeAnimationBounds == 1) {
      o->WholeAnimationBounds = 0;
      o->FramesChanged = 1;
    }
  } else if (mode == 3) {
    o->WholeAnimationBounds = 0;
    o->FramesChanged = 1;
  }
  if (o->RootFrame) {
    if (mode == 3)
      o->RootFrame->RootMotionLocked |= 1u;
    else
      o->RootFrame->RootMotionLocked &= 1u;
  }
}

void AppendAnimationToObject(const char* fileName, int32_t number, int32_t frame) {
  ObjectRecord* o = AnimatedObject(number);
  if (!o) return;
  if (!o->AnimationSet) {
    RunTimeError(kErrorNoAnimationToAppendTo);
    return;
  }
  const int32_t length = o->AnimationSet->Length;
  // New keys may start at the last frame or one after it. With a length of 50, frames 50 and 51
  // pass, 49 raises 7606 and 52 raises 7602.
  if (frame < length) {
    RunTimeError(kErrorAppendInsideAnimation);
    return;
  }
  // Compared in 64 bits so that length + 1 cannot overflow.
  if (int64_t(frame) > int64_t(length) + 1) {
    RunTimeError(kErrorNoAnimationToAppendTo);
    return;
  }
  if (!AppendObjectAnimationFile(o, fileName, frame)) RunTimeError(kErrorAnimationNotAppended);
}

}  // namespace engine::objects

using namespace engine::objects;

// Restarts at frame 0 but keeps AnimationStart and AnimationEnd from earlier commands.
void ApiPlayObjectAnimation(int number) {
  if (ObjectRecord* o = AnimatedObject(number)) {
    o->AnimationFrame = 0.0f;
    o->AnimationPlaying = 1;
    o->AnimationLooping = 0;
  }
}

void ApiPlayObjectAnimation(int number, int start) {
  if (ObjectRecord* o = AnimatedObject(number)) {
    o->AnimationPlaying = 1;
    o->AnimationLooping = 0;
    o->AnimationFrame = float(start);
    // An end left over from an earlier range may lie before the new start. With an end of 20, a
    // start of 30 and a length of 100, the end becomes 100; an end of 60 would stay.
    if (o->AnimationEnd < float(start)) o->AnimationEnd = o->AnimationLength;
  }
}

void ApiPlayObjectAnimation(int number, int start, int end) {
  if (ObjectRecord* o = AnimatedObject(number)) {
    o->AnimationPlaying = 1;
    o->AnimationLooping = 0;
    o->AnimationFrame = float(start);
    o->AnimationEnd = float(end);
  }
}

void ApiLoopObjectAnimation(int number) {
  if (ObjectRecord* o = AnimatedObject(number)) {
    o->AnimationFrame = 0.0f;
    o->AnimationPlaying = 1;
    o->AnimationLooping = 1;
  }
}

void ApiLoopObjectAnimation(int number, int start) {
  if (ObjectRecord* o = AnimatedObject(number)) {
    o->AnimationPlaying = 1;
    o->AnimationLooping = 1;
    o->AnimationStart = float(start);
    // Moves forward only: an animation already past the start carries on from its present frame.
    if (float(start) > o->AnimationFrame) o->AnimationFrame = float(start);
  }
}

void ApiLoopObjectAnimation(int number, int start, int end) {
  if (ObjectRecord* o = AnimatedObject(number)) {
    o->AnimationPlaying = 1;
    o->AnimationLooping = 1;
    o->AnimationStart = float(start);
    o->AnimationEnd = float(end);
    // A frame inside the range is kept, so changing the range need not cause a jump. For 10 to 20,
    // frame 15 stays, while 5 and 25 both go to 10.
    if (o->AnimationFrame < float(start)) o->AnimationFrame = float(start);
    if (float(end) < o->AnimationFrame) o->AnimationFrame = float(start);
  }
}

// The frame and range are kept, so the object holds its place.
void ApiStopObjectAnimation(int number) {
  if (ObjectRecord* o = AnimatedObject(number)) {
    o->AnimationPlaying = 0;
    o->AnimationLooping = 0;
  }
}

void ApiSetObjectAnimationSpeed(int number, int percent) {
  if (ObjectRecord* o = AnimatedObject(number)) o->AnimationSpeed = float(percent) / 100.0f;
}

void ApiSetObjectAnimationInterpolation(int number, int percent) {
  if (ObjectRecord* o = AnimatedObject(number)) {
    o->InterpolationSpeed = float(percent) / 100.0f;
    // At 100 percent later frame changes jump at once, so a blend still under way is dropped too.
    if (percent == 100) o->Interpolating = 0;
  }
}

void ApiSetObjectAnimationFrame(int number, int frame) {
  SetObjectAnimationFrame(number, float(frame), 0);
}
void ApiSetObjectAnimationFrame(int number, float frame) {
  SetObjectAnimationFrame(number, frame, 0);
}
void ApiSetObjectAnimationFrame(int number, float frame, int mode) {
  SetObjectAnimationFrame(number, frame, mode);
}

void ApiAppendAnimationToObject(const char* fileName, int number, int frame) {
  AppendAnimationToObject(fileName, number, frame);
}

int ApiGetObjectAnimationLength(int number) {
  ObjectRecord* o = AnimatedObject(number);
  // The length is stored as a float; its fraction is cut off.
  return o ? int(o->AnimationLength) : 0;
}
int ApiIsObjectAnimationPlaying(int number) {
  ObjectRecord* o = AnimatedObject(number);
  return o && o->AnimationPlaying ? 1 : 0;
}
int ApiIsObjectAnimationLooping(int number) {
  ObjectRecord* o = AnimatedObject(number);
  return o && o->AnimationLooping ? 1 : 0;
}
float ApiGetObjectAnimationFrame(int number) {
  ObjectRecord* o = AnimatedObject(number);
  return o ? o->AnimationFrame : 0.0f;
}
float ApiGetObjectAnimationSpeed(int number) {
  ObjectRecord* o = AnimatedObject(number);
  // The factor is slightly above 100, so a speed set as 50 reads back a hair over 50; compare with
  // a tolerance, not for equality.
  return o ? o->AnimationSpeed * kPercentReadBack : 0.0f;
}
float ApiGetObjectAnimationInterpolation(int number) {
  ObjectRecord* o = AnimatedObject(number);
  return o ? o->InterpolationSpeed * kPercentReadBack : 0.0f;
}

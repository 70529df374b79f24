// The sound output every stand-in plays into: one OpenAL device and context for the whole
// program, opened by whichever user comes first (the DirectSound object, a music graph) and
// closed when the last one lets go.
//
// The default is the system's output device (none on a machine without a sound card, unless
// ALSOFT_DRIVERS=null gives the silent real-time one). Tests choose a loopback output instead:
// nothing is heard and time only moves while the test renders, so levels and ends of sounds can
// be checked exactly.
#pragma once

namespace platform::audio {

enum class OutputKind {
  kDefaultDevice,  // the system's device
  kLoopback,       // rendered on request by RenderOutput: stereo float at the chosen rate
  kUnavailable,    // opening fails, as on a machine without sound
};

// Takes effect at the next opening (while an output is open it stays what it is).
void ChooseOutput(OutputKind kind, int loopbackRate = 44100);
// Loopback only: mixes `frames` stereo frames (left, right floats) of whatever plays into `out`.
// False when no loopback output is open.
bool RenderOutput(float* out, int frames);
// The mixing rate of the open output; 0 when none is open.
int OutputRate();

}  // namespace platform::audio

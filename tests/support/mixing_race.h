// The sound output mixing at the worst moment for a filter graph: between its count of a
// source's played buffers and its look at the source's state. The output's own mixing may come at
// any moment; this brings it to that one, in any test program that links the audio layer.
#pragma once

namespace audio_test {

// The next count of played buffers of any source is followed at once by `frames` of loopback
// output, mixed and thrown away.
void MixAfterNextPlayedCount(int frames);
// True while that count has not come yet.
bool MixAfterPlayedCountPending();

}  // namespace audio_test

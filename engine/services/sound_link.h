// The sound module's forwarders that the memory-block and multiplayer modules use. The sound
// module lives in another library that a program may leave out, so they are referenced weakly:
// each is null unless the program links a definition, and every caller tests it first.
#pragma once

#include <cstdint>

#include "platform/audio/audio_types.h"

// flag 1: the sound's wave format into `format`, a new heap copy of its samples in *samples and
// their byte count in *size (nothing written for a missing sound); any other flag frees
// *samples. The three values before the samples are not used here.
[[gnu::weak]] void ApiGetSoundData(int sound, int* bitsPerSecond, int* groupRate, int* seconds,
                                   uint8_t** samples, int* size, int flag,
                                   platform::audio::WaveFormat* format);
// Makes sound `sound` from the samples; the five format words are the wave format as it lies in
// memory (tag | channels << 16, samples per second, average bytes per second,
// block align | bits << 16, extra size).
[[gnu::weak]] void ApiMakeSoundFromData(int sound, int unusedA, int unusedB, int unusedC,
                                        const uint8_t* samples, int size, uint32_t tagAndChannels,
                                        uint32_t samplesPerSecond, uint32_t averageBytesPerSecond,
                                        uint32_t alignAndBits, uint32_t extraSize);
[[gnu::weak]] int ApiSoundExist(int sound);

// The sound module's public forwarders: numbered sounds (1 to 22,000,000) loaded from WAV files
// (compressed ones converted), 3D sounds and the listener, recording, and the exchange of sound
// data with memory blocks. The lifecycle entries (ApiSoundConstructor ... ApiSoundUpdate,
// ApiSoundRefreshD3D) are declared in engine/core/module_entries.h.
//
// Errors: 3001 number out of range, 3002 load failed, 3003 number in use, 3004 no such sound,
// 3000 play offset, 3005 volume, 3006 frequency, 3007 pan, 3008 no recording, 3021 clone.
// Without a sound device every command does nothing and raises nothing; queries return 0.
#pragma once
#include <cstdint>

#include "platform/audio/audio_types.h"

void ApiLoadSound(const char* fileName, int number);
void ApiLoadSound2(const char* fileName, int number);  // the second 2D load entry, same behaviour
void ApiLoad3DSound(const char* fileName, int number);  // mono files only
void ApiCloneSound(int newNumber, int sourceNumber);
void ApiDeleteSound(int number);
void ApiPlaySoundRecord(int number);
void ApiPlaySoundOffset(int number, int byteOffset);
void ApiLoopSound(int number);
void ApiLoopSoundFrom(int number, int loopStart);
void ApiLoopSoundRange(int number, int loopStart, int loopEnd);
void ApiLoopSoundRangeAt(int number, int loopStart, int loopEnd, int startOffset);
void ApiStopSound(int number);
void ApiPauseSound(int number);
void ApiResumeSound(int number);
void ApiSetSoundVolume(int number, int volume);          // percent 0..100
void ApiSetSoundPan(int number, int pan);                // -10000..10000
void ApiSetSoundSpeed(int number, int frequency);        // 100..100000 samples per second
int ApiSoundExist(int number);
int ApiSoundIs3D(int number);
int ApiSoundPlaying(int number);
int ApiSoundLooping(int number);
int ApiSoundPaused(int number);
int ApiGetSoundPan(int number);
int ApiGetSoundSpeed(int number);
int ApiGetSoundVolume(int number);
void ApiSoundNotAvailable();  // error 116

// ---- 3D sound (engine units; the sound layer gets them divided by 100) ----
void ApiPositionSound(int number, float x, float y, float z);
float ApiSoundPositionX(int number);  // x 100
float ApiSoundPositionY(int number);
float ApiSoundPositionZ(int number);
float ApiGetSoundPositionX(int number);  // as stored (/ 100), no error number
float ApiGetSoundPositionY(int number);
float ApiGetSoundPositionZ(int number);
void ApiPositionListener(float x, float y, float z);
void ApiRotateListener(float angleX, float angleY, float angleZ);  // degrees
float ApiListenerPositionX();
float ApiListenerPositionY();
float ApiListenerPositionZ();
float ApiListenerAngleX();
float ApiListenerAngleY();
float ApiListenerAngleZ();
void ApiSetSoundDistanceRange(float distance);  // min distance, max distance x 3000
float ApiSoundReservedValue1();  // 0.0
float ApiSoundReservedValue2();  // 0.0

// ---- Recording and data ----
void ApiRecordSound(int number);                   // 5000 ms
void ApiRecordSoundFor(int number, int durationMs);
void ApiStopRecordingSound();
void ApiSaveSound(const char* fileName, int number);
// flag 1: the sound's wave format (18 bytes) and a new block of its samples (new[]; give it
// back with flag 0). bitsPerSecond = average bytes per second x 8, groupRate = average bytes per
// second / (bits / 8), seconds = bytes / average bytes per second. A missing sound writes nothing.
void ApiGetSoundData(int number, int* bitsPerSecond, int* groupRate, int* seconds, uint8_t** samples,
                     int* byteCount, int flag, platform::audio::WaveFormat* format);
// A 2D sound of the samples. The format comes as the five 32-bit words of a wave format record:
// tag | channels << 16, samples per second, average bytes per second, block align | bits << 16,
// extra size. 3002 when no buffer can be made.
void ApiMakeSoundFromData(int number, int unused1, int unused2, int unused3, const uint8_t* samples,
                          int byteCount, uint32_t tagAndChannels, uint32_t samplesPerSecond,
                          uint32_t averageBytesPerSecond, uint32_t blockAlignAndBits, uint32_t extraSize);

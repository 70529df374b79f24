// The music module's public forwarders: numbered pieces of music (1 to 22,000,000), files played
// by a filter graph of their own and tracks of an audio CD driven by MCI strings (this machine
// has no CD drive: the strings go out and nothing answers). The lifecycle entries are declared in
// engine/core/module_entries.h.
//
// Errors: 3501 number out of range, 3502 file cannot be played, 3503 number in use, 3504 no such
// piece, 3506 negative speed, 3508 CD track out of range.
#pragma once

void ApiLoadMusic(const char* fileName, int number);
void ApiLoadCdMusic(int track, int number);
void ApiPlayMusic(int number);
void ApiLoopMusic(int number);
void ApiStopMusic(int number);  // a file rewinds to its start
void ApiPauseMusic(int number);
void ApiResumeMusic(int number);
void ApiDeleteMusic(int number);
void ApiSetMusicVolume(int number, int volume);  // percent; CD tracks: the speakers' master volume
void ApiSetMusicSpeed(int number, int speed);    // percent of the normal rate
int ApiMusicExist(int number);
int ApiMusicPlaying(int number);
int ApiMusicLooping(int number);
int ApiMusicPaused(int number);
int ApiGetMusicVolume(int number);
int ApiGetMusicSpeed(int number);
int ApiGetNumberOfCdTracks();

// The video module's public forwarders: 32 video slots whose video plays onto the screen, into
// an image or in a video window. Opening a video file is not offered on this system: every
// LoadAnimation raises 2002 and leaves the slot closed, so the commands that need an open slot
// raise 2004. The lifecycle entries are declared in engine/core/module_entries.h.
//
// Errors: 2001 slot outside 1..32, 2002 the file could not be opened, 2004 slot not open, 2007 a
// play could not start, 2008 stop or pause without a media control, 501 image out of range.
#pragma once

void ApiLoadAnimation(const char* fileName, int slot);
void ApiLoadDvdAnimation(int slot);
void ApiDeleteAnimation(int slot);
void ApiPlayAnimation(int slot);
void ApiPlayAnimationAt(int slot, int x, int y);
void ApiPlayAnimationInRect(int slot, int left, int top, int right, int bottom);
void ApiPlayAnimationInRect2(int slot, int ignored, int left, int top, int right, int bottom);
void ApiPlayAnimationToImage(int slot, int image, int left, int top, int right, int bottom);
void ApiLoopAnimation(int slot);
void ApiLoopAnimationInRect(int slot, int ignored, int left, int top, int right, int bottom);
void ApiStopAnimation(int slot);
void ApiPauseAnimation(int slot);
void ApiResumeAnimation(int slot);
void ApiPlaceAnimation(int slot, int left, int top, int right, int bottom);
void ApiSetAnimationVolume(int slot, int volume);
void ApiSetAnimationSpeed(int slot, int speed);
void ApiPlayDvdChapter(int slot, int title, int chapter);
int ApiGetDvdChapterCount(int slot, int title);
int ApiAnimationExist(int slot);
int ApiAnimationPlaying(int slot);
int ApiAnimationPaused(int slot);
int ApiAnimationLooping(int slot);
int ApiAnimationPositionX(int slot);
int ApiAnimationPositionY(int slot);
int ApiAnimationWidth(int slot);
int ApiAnimationHeight(int slot);
int ApiGetAnimationVolume(int slot);
int ApiGetAnimationSpeed(int slot);

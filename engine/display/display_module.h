// The display module: the Direct3D object and the program's one device, the display modes, the
// window sized to the mode, presenting, device loss and the refresh broadcast. Every module that
// draws takes the device from ApiGetDirect3DDevice (declared with the module's lifecycle entries
// in engine/core/module_entries.h) when it is constructed or given the core record, and again
// after a refresh.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "platform/gfx/formats.h"

namespace platform::gfx { class Direct3D; }

using platform::gfx::FormatBits;

platform::gfx::Direct3D* GetDirect3D();
platform::gfx::Direct3D* ApiGetDirect3D();

// Presenting, device loss and run-time mode changes.
void ResetDisplayDevice();
void ApiResetDisplayDevice();
void RefreshModules(int mode);  // 0: every module releases its Direct3D resources; 1: re-creates
void NotifyDeviceLost(int kind);
void ResizeDisplay(int width, int height, int depth);
void ApiSetDisplaySize(int width, int height, int depth);
void SetDisplaySizeVSync(int width, int height, int depth, int vsync);
void ApiSetDisplaySizeVSync(int width, int height, int depth, int vsync);
bool SetDisplaySizeExtended(int width, int height, int depth, int vsync, int multiSampleType,
                            int doubleWidth);
bool ApiSetDisplaySizeExtended(int width, int height, int depth, int vsync, int multiSampleType,
                               int doubleWidth);
void SetWindowModeOn();
void ApiSetWindowModeOn();
void SetWindowModeOff();
void ApiSetWindowModeOff();

// The second list of present rectangles (nothing in this program uses it).
void AddPresentRect(int left, int top, int right, int bottom);
void ClearPresentRects();
void PresentRectList();

// One present of PresentFrame: a source rectangle of the back buffer and its destination in the
// client area (both null: the whole back buffer to the whole window).
struct PresentCall {
  bool hasSource = false, hasDest = false;
  ScreenRect source{}, dest{};
};
// The presents PresentFrame makes for the current state, in order.
std::vector<PresentCall> PlanPresentFrame();
// The pieces of the display (width by height) that the excluded rectangles leave uncovered.
std::vector<ScreenRect> UncoveredPieces(int width, int height, std::vector<ScreenRect> excluded);

// Frame-rate count (display commands).
int GetFrameRate();
int ApiGetFrameRate();

// Module state that tests look at.
struct DisplayModeRecord {
  int width, height, depth;
  int modeOffsetX, modeOffsetY;
  int windowed;
  uint32_t behaviourFlags;
  int lockableBackBuffer;
};
DisplayModeRecord GetDisplayModeRecord();

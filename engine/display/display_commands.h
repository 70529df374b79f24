// The display module's commands for programs: the core window's style, position, size, title
// and visibility; other windows by title; direct access to the back buffer; the display-mode
// and adapter listings that fill the checklist; mode queries; and the display timer. (Gamma,
// the single render states, the mode and adapter counts and the frame rate are declared with
// the module's table entries in engine/core/module_entries.h and display_module.h.)
#pragma once

#include <cstdint>

// ---- The core window (nothing changes while a host's parent window number is set) ----
// kind 1 overlapped; 2 pop-up with sizing border and maximise box; 3 pop-up with minimise and
// maximise boxes; 4 pop-up with sizing border and minimise box; others a plain pop-up. A
// caption flag of 1 adds a caption; an icon flag of 1 keeps the window's class icon.
void SetWindowStyle(int kind, int iconFlag, int captionFlag);
void ApiSetWindowStyle(int kind, int iconFlag, int captionFlag);
void SetWindowPosition(int x, int y);
void ApiSetWindowPosition(int x, int y);
void SetWindowSize(int width, int height);  // the inner (client) size
void ApiSetWindowSize(int width, int height);
void HideWindow();
void ApiHideWindow();
void ShowWindowCommand();
void ApiShowWindowCommand();
void MinimiseWindow();
void ApiMinimiseWindow();
void ApiMinimizeWindow();
void MaximiseWindow();
void ApiMaximiseWindow();
void ApiMaximizeWindow();
void RestoreWindow();
void ApiRestoreWindow();
void SetWindowTitle(const char* text);  // at most 255 characters are kept
void ApiSetWindowTitle(const char* text);
// Other windows are found by title among the windows of this program.
int WindowExists(const char* title);
int ApiWindowExists(const char* title);
void SendWindowToBack();
void ApiSendWindowToBack();
void BringWindowToFront();
void ApiBringWindowToFront();
void BringNamedWindowToFront(const char* title);
void ApiBringNamedWindowToFront(const char* title);
void SendNamedWindowToBack(const char* title);
void ApiSendNamedWindowToBack(const char* title);

// ---- Direct access to the back buffer ----
void LockBackbufferDirect();    // nothing while locked
void UnlockBackbufferDirect();
// The kept values while locked, -1 otherwise (the pointer as a pointer-sized integer).
intptr_t GetBackbufferPointer();
int GetBackbufferWidth();
int GetBackbufferHeight();
int GetBackbufferDepth();
int GetBackbufferPitch();
intptr_t ApiGetBackbufferPointer();
void ApiLockBackbufferDirect();
void ApiUnlockBackbufferDirect();
int ApiGetBackbufferWidth();
int ApiGetBackbufferHeight();
int ApiGetBackbufferDepth();
int ApiGetBackbufferPitch();

// ---- Display modes and adapters ----
// 1 when adapter 0 lists the size in a 16-bit (formats 23 to 25) or 32-bit (20 to 22) format.
int DisplayModeExists(int width, int height, int depth);
int ApiDisplayModeExists(int width, int height, int depth);
constexpr int kDisplayModeDescriptionSize = 32;  // room the text buffer must have
// "W x H x B" of adapter 0's mode `index` (an empty text for an index outside its list).
void GetDisplayModeDescription(int index, char* text);
void ApiGetDisplayModeDescription(int index, char* text);
char* GetAdapterName(char* previous);  // a new string; frees previous
char* ApiGetAdapterName();
// Checklist: one entry "WxHxB" (values width, height, bits) per distinct mode of 16 bits or
// more of the current adapter / one entry per adapter with its name.
void PerformChecklistForDisplayModes();
void ApiPerformChecklistForDisplayModes();
void PerformChecklistForDisplayAdapters();
void ApiPerformChecklistForDisplayAdapters();
int IsDisplayDeviceHardware();
int ApiIsDisplayDeviceHardware();
int GetScreenWidth();   // the desktop
int GetScreenHeight();
int ApiGetScreenWidth();
int ApiGetScreenHeight();
int WasWindowActivated();  // 1 once after each activation
int ApiWasWindowActivated();

// ---- Reserved: each only stores error 116 (not available) ----
void ReservedDisplayCommand1();
void ReservedDisplayCommand2();
void ReservedDisplayCommand3();
void ReservedDisplayCommand4();
void ApiReservedDisplayCommand1();
void ApiReservedDisplayCommand2();
void ApiReservedDisplayCommand3();
void ApiReservedDisplayCommand4();

// ---- The display timer (seconds; the performance counter) ----
// 0 reset the start, 1 resume after a pause, 2 pause, 3 step a paused timer by 0.1 s, 4 the
// absolute time, 5 seconds since the start, 6 seconds since the previous operation 6; any other
// operation returns -1.
double DisplayTimer(int operation);

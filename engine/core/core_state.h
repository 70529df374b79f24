// Module globals of the core shared between its files (and read by its tests).
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::win { struct Cursor; struct Icon; }

// Start-up.
extern char* g_CommandLinePointer;
extern int* g_CoreErrorVariable;
extern int g_QuitRequested;
extern bool g_DisplayStarted;
extern bool g_DisplayReady;
extern int g_ScreenWidth, g_ScreenHeight;
extern platform::win::Icon* g_WindowIcon;
extern platform::win::Cursor* g_ArrowCursor;
extern platform::win::Cursor* g_BusyCursor;
constexpr int kPointerCursorCount = 30;  // shapes 2 to 31
extern platform::win::Cursor* g_PointerCursors[kPointerCursorCount];
extern platform::win::Cursor* g_CurrentCursor;
extern platform::win::Cursor* g_PreviousCursor;
extern char g_WindowClassName[];  // the class registered by CreateCoreWindow

// Window procedure.
extern uint16_t g_LastKeyCode;
extern uint8_t g_LastTypedChar;
extern uint8_t g_TypedChar;
extern int g_TypedTextCapacity;
extern int g_TypedTextLength;
extern int* g_HostStateVariable;

// Frame sync.
struct SyncState {
  bool AutoSync = true;
  bool PresentEnabled = true;
  bool PresentFirst = true;
  bool ScreenQuadEnabled = true;
  uint32_t SyncMask = 0xFFFFFFFF;
  bool SleepAfterPump = false;
  bool SyncSuspended = false;
  bool SceneOpen = false;
  uint32_t FrameInterval = 0;   // ms waited out between frames
  uint32_t MinimumSyncGap = 0;  // ms within which frames are skipped
  uint32_t LastSyncTime = 0;
  bool QuitMessageSeen = false;
  bool SpritesLast = false;
  bool PostCameraTarget = false;
};
extern SyncState g_Sync;

// Print console: true while the GDI back end has its memory bitmap.
bool PrintConsoleHasBitmap();
// Copies the GDI back end's bitmap onto the window (window procedure's repaint).
void PaintPrintConsole(platform::win::Window* window);
// The typed-text buffer of the window procedure: the next character appended.
void AppendTypedChar(uint8_t character);

// Internal to platform/win: the records behind the window, cursor and icon handles, shared by
// window.cpp (windows and classes), messages.cpp (the queue and SDL translation) and
// cursors.cpp (cursor and icon files).
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/win/window.h"

namespace platform::win {

struct ClassRecord {
  WindowClass info;
  int windowCount = 0;
};

struct Window {
  SDL_Window* sdl = nullptr;
  ClassRecord* windowClass = nullptr;
  WindowProc proc = nullptr;
  uint32_t style = 0, exStyle = 0;
  intptr_t userData = 0;
  std::string text;  // cp1252
  // Repaint state: the union of invalidated rectangles while `invalid`.
  bool invalid = false, eraseBackground = false;
  Rect invalidRect;
  bool destroying = false;
  // What WM_SIZE / WM_MOVE last told the procedure, so SDL's own echo of a change we made
  // does not repeat it.
  int reportedWidth = -1, reportedHeight = -1, reportedX = INT32_MIN, reportedY = INT32_MIN;
  // The X server keeps the window's pixels off the screen (ReadShownPixels): -1 not asked yet.
  int contentsKept = -1;
};

struct Cursor {
  SDL_Cursor* sdl = nullptr;
  bool system = false;  // shared system shapes are never freed
};

struct Icon {
  SDL_Surface* surface = nullptr;
};

// All live windows, oldest first.
std::vector<Window*>& LiveWindows();
// The window SDL input without a window id belongs to: the focus, else the first window.
Window* DefaultInputWindow();
// Focus bookkeeping shared with the SDL translation.
Window*& FocusWindow();
Window*& ActiveWindow();
// Sends WM_SIZE / WM_MOVE when they differ from what the procedure last heard.
void ReportSize(Window* window, uint32_t sizeKind);
void ReportMove(Window* window);
// Drops a destroyed window's queued messages.
void DropQueuedMessages(Window* window);
// The class cursor step of a mouse move (WM_SETCURSOR's default).
void ApplyClassCursor(Window* window);
// Windows destroyed by another X client: SDL hands over the raw X events, and errors the server
// raises about a window already gone are forgiven; other X errors are reported, and a broken
// connection ends the program (DisplayConnectionLost). Nothing happens on other video drivers.
void WatchWindowsDestroyedElsewhere();
// The live window a raw X event says is gone from the server, or null.
Window* WindowDestroyedElsewhere(const SDL_Event& event);
// A decoded .ico/.cur image as an RGBA surface plus its hot spot; null when the file is bad.
SDL_Surface* LoadIconImage(const char* path, int width, int height, bool cursor, int* hotX,
                           int* hotY);

}  // namespace platform::win

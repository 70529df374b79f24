// The window commands: each changes the window settings and applies them together
// (ApplyWindowSettings), so style, place, size and show state never disagree.
#include <algorithm>
#include <string>

#include "engine/display/display_commands.h"
#include "engine/display/display_state.h"
#include "platform/win/window.h"

namespace win = platform::win;

namespace {
// Counted in chars of the stored std::string, without the terminating null.
constexpr size_t kTitleCharacters = 255;

// A host window owns the placement while its number is set.
bool Hosted() { return !g_DisplayCoreData || g_DisplayCoreData->ParentWindowNumber != 0; }

// With the style step off, only the show command reaches the window. It is also kept in the
// settings, so the last show, hide, minimise, maximise or restore call is the one remembered.
void ApplyShowCommand(int command) {
  g_Display.windowSettings.showCommand = command;
  ApplyWindowSettings(false, false);
}

// The no-move and no-size flags make the four zeros ignored, so only the stacking order changes. A
// null window, as from a title that matched nothing, is ignored.
void PlaceBehindOthers(win::Window* window) {
  if (window && !Hosted())
    win::SetWindowPos(window, win::kHwndBottom, 0, 0, 0, 0, win::kSwpNoMove | win::kSwpNoSize);
}

void BringForward(win::Window* window) {
  if (window && !Hosted()) win::SetForegroundWindow(window);
}

// A null class name leaves the title as the only thing matched. A null title gives no window,
// because a search with neither would match any window.
win::Window* WindowTitled(const char* title) { return title ? win::FindWindow(nullptr, title) : nullptr; }
}  // namespace

// The kind picks the base style, and any value outside 1 to 4 gives a plain popup. The flags count
// as set only when they are exactly 1.
void SetWindowStyle(int kind, int iconFlag, int captionFlag) {
  DisplayState& d = g_Display;
  uint32_t style = win::kWsPopup;
  // Cleared first so that a frame size left by an earlier style can't carry over: kinds other than
  // 1 without a caption keep 0.
  d.windowFrameWidth = d.windowFrameHeight = 0;
  switch (kind) {
    case 1:
      style = win::kWsOverlappedWindow;
      d.windowFrameWidth = d.windowBorderWidth;
      d.windowFrameHeight = d.windowBorderHeight;
      break;
    // Kinds 2 to 4 share the popup and dialog frame: 2 has a sizing edge and a maximise box, 3
    // both boxes but no sizing edge, 4 a sizing edge and a minimise box.
    case 2: style = win::kWsPopupWindow | win::kWsDlgFrame | win::kWsThickFrame | win::kWsMaximizeBox; break;
    case 3: style = win::kWsPopupWindow | win::kWsDlgFrame | win::kWsMinimizeBox | win::kWsMaximizeBox; break;
    case 4: style = win::kWsPopupWindow | win::kWsDlgFrame | win::kWsThickFrame | win::kWsMinimizeBox; break;
    default: break;
  }
  // This replaces the frame size of kind 1 too: a measured border of 8 gives 8 without the flag
  // and 6 with it, and a border of 1 gives 0.
  if (captionFlag == 1) {
    style |= win::kWsCaption;
    // Where the measured border is thinner than the caption's allowance (none, with a window
    // manager drawing its own), the frame stays at 0: a negative one would shrink the display.
    d.windowFrameWidth = std::max(0, d.windowBorderWidth - 2);
    d.windowFrameHeight = std::max(0, d.windowBorderHeight - 2);
  }
  d.windowSettings.style = style;
  d.windowSettings.icon = iconFlag == 1 ? d.savedWindowIcon : nullptr;
  ApplyWindowSettings(true, false);
}

// The position lives in the core record, not in the window settings, so without that record there
// is nowhere to keep it and nothing is applied.
void SetWindowPosition(int x, int y) {
  if (!g_DisplayCoreData) return;
  g_DisplayCoreData->WindowX = x;
  g_DisplayCoreData->WindowY = y;
  ApplyWindowSettings(true, false);
}

void SetWindowSize(int width, int height) {
  g_Display.windowClientWidth = width;
  g_Display.windowClientHeight = height;
  ApplyWindowSettings(true, false);
}

void HideWindow() { ApplyShowCommand(win::kSwHide); }
void ShowWindowCommand() { ApplyShowCommand(win::kSwShow); }
void MinimiseWindow() { ApplyShowCommand(win::kSwMinimize); }
void MaximiseWindow() { ApplyShowCommand(win::kSwMaximize); }
void RestoreWindow() { ApplyShowCommand(win::kSwShowNormal); }

// The text is copied, and null becomes an empty title. The title is stored even when there is no
// device window or a host owns it; only the direct text change is skipped then.
void SetWindowTitle(const char* text) {
  std::string& title = g_Display.windowSettings.title;
  title.assign(text ? text : "");
  // A title of 300 chars keeps its first 255.
  if (title.size() > kTitleCharacters) title.resize(kTitleCharacters);
  if (g_Display.deviceWindow && !Hosted()) win::SetWindowText(g_Display.deviceWindow, title.c_str());
  ApplyWindowSettings(true, false);
}

// The search is by title alone, so a window of another program counts as well.
int WindowExists(const char* title) { return WindowTitled(title) ? 1 : 0; }
void SendWindowToBack() { PlaceBehindOthers(g_Display.deviceWindow); }
void BringWindowToFront() { BringForward(g_Display.deviceWindow); }
// An unmatched title gives a null window, which the helper ignores.
void BringNamedWindowToFront(const char* title) { BringForward(WindowTitled(title)); }
void SendNamedWindowToBack(const char* title) { PlaceBehindOthers(WindowTitled(title)); }

// ---- Public forwarders ----
void ApiSetWindowStyle(int kind, int iconFlag, int captionFlag) { SetWindowStyle(kind, iconFlag, captionFlag); }
void ApiSetWindowPosition(int x, int y) { SetWindowPosition(x, y); }
void ApiSetWindowSize(int width, int height) { SetWindowSize(width, height); }
void ApiHideWindow() { HideWindow(); }
void ApiShowWindowCommand() { ShowWindowCommand(); }
void ApiMinimiseWindow() { MinimiseWindow(); }
void ApiMinimizeWindow() { MinimiseWindow(); }
void ApiMaximiseWindow() { MaximiseWindow(); }
void ApiMaximizeWindow() { MaximiseWindow(); }
void ApiRestoreWindow() { RestoreWindow(); }
void ApiSetWindowTitle(const char* text) { SetWindowTitle(text); }
int ApiWindowExists(const char* title) { return WindowExists(title); }
void ApiSendWindowToBack() { SendWindowToBack(); }
void ApiBringWindowToFront() { BringWindowToFront(); }
void ApiBringNamedWindowToFront(const char* title) { BringNamedWindowToFront(title); }
void ApiSendNamedWindowToBack(const char* title) { SendNamedWindowToBack(title); }

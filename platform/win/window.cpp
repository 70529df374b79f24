// Window classes and windows over SDL windows. Every SDL window is made OpenGL-capable, since
// the graphics device puts its context on the engine's window.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/win/codepage.h"
#include "platform/win/window_state.h"

namespace platform::win {
namespace {

// Each record is on the heap behind its own pointer, so the bare windowClass pointer that each
// Window keeps stays good while classes are added.
std::map<std::string, std::unique_ptr<ClassRecord>> g_Classes;  // by lower-case name
// Kept in order of creation, and it owns its entries: a Window is freed in DestroyWindow or, if
// still listed at exit, in EndVideoAtExit.
std::vector<Window*> g_Windows;
Window* g_Focus = nullptr;
Window* g_Active = nullptr;

std::string Lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which bytes above 0x7F become where char is signed,
  // hence the step through unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// SDL gets no size below one pixel: 0 becomes 1, and 40000 becomes 32767.
int ClampedSize(int size) { return std::clamp(size, 1, kLargestWindowCoordinate); }
int ClampedPosition(int at) {
  return std::clamp(at, kSmallestWindowCoordinate, kLargestWindowCoordinate);
}

// Looks the pointer up by value and never reads through it, so the public functions can be handed
// a handle whose window is already freed.
bool Live(Window* window) {
  return window && std::find(g_Windows.begin(), g_Windows.end(), window) != g_Windows.end();
}

// A caption or a non-pop-up style gets a frame; a thick frame makes it resizable.
void ApplyFrameStyle(Window* window) {
  const uint32_t style = window->style;
  // kWsCaption is two bits (kWsBorder and kWsDlgFrame), so it is compared whole. kWsPopupWindow,
  // 0x80880000, carries only the border bit and so stays without a frame.
  const bool framed = !(style & kWsPopup) || (style & kWsCaption) == kWsCaption;
  SDL_SetWindowBordered(window->sdl, framed ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(window->sdl, (style & kWsThickFrame) ? SDL_TRUE : SDL_FALSE);
}

void ApplyIcon(Window* window) {
  Icon* icon = window->windowClass->info.icon;
  if (icon && icon->surface) SDL_SetWindowIcon(window->sdl, icon->surface);
}

void SetVisible(Window* window, bool visible) {
  const bool was = IsWindowVisible(window);
  // Asking for the state the window already has sends no WM_SHOWWINDOW and marks nothing for
  // repaint.
  if (visible == was) return;
  if (visible) {
    SDL_ShowWindow(window->sdl);
    InvalidateRect(window, nullptr, true);
  } else {
    SDL_HideWindow(window->sdl);
  }
  // Sent after SDL has been told, with wParam 1 for shown and 0 for hidden.
  SendMessage(window, kWmShowWindow, visible ? 1 : 0, 0);
}

}  // namespace

std::vector<Window*>& LiveWindows() { return g_Windows; }
Window*& FocusWindow() { return g_Focus; }
Window*& ActiveWindow() { return g_Active; }

Window* DefaultInputWindow() {
  // Without a focused window, the oldest one still open takes the input.
  if (g_Focus) return g_Focus;
  return g_Windows.empty() ? nullptr : g_Windows.front();
}

void ReportSize(Window* window, uint32_t sizeKind) {
  int width = 0, height = 0;
  GetClientSize(window, &width, &height);
  // A minimised window counts as 0 x 0 whatever SDL says. A 640 x 480 window therefore records 0 x
  // 0 when minimised, and its return to 640 x 480 differs from the record and is sent again.
  if (sizeKind == kSizeMinimized) width = height = 0;
  if (width == window->reportedWidth && height == window->reportedHeight) return;
  // Recorded before the send, so a procedure that causes another report of the same size from
  // inside WM_SIZE does not get the message twice.
  window->reportedWidth = width;
  window->reportedHeight = height;
  SendMessage(window, kWmSize, sizeKind, MakeLParam(width, height));
}

void ReportMove(Window* window) {
  int x = 0, y = 0;
  SDL_GetWindowPosition(window->sdl, &x, &y);
  if (x == window->reportedX && y == window->reportedY) return;
  window->reportedX = x;
  window->reportedY = y;
  SendMessage(window, kWmMove, 0, MakeLParam(x, y));
}

namespace {
void (*g_SdlWindowDestroyHook)(SDL_Window*) = nullptr;

// The last step of the process's video: SDL closes the display, and the GL driver joins the
// threads it kept for it. (Window records left open keep their handles; SDL refuses calls on
// them from now on.)
void EndVideoAtExit() {
  if (DisplayConnectionLost()) return;  // closing the display would wait on a dead connection
  // The GL driver is unloaded with the display; keep its code mapped, so what it leaves behind
  // still reads as its own to a leak checker that runs after this.
  dl_iterate_phdr(
      [](dl_phdr_info* module, size_t, void*) {
        const std::string_view name = module->dlpi_name ? module->dlpi_name : "";
        // The suffix is 7 characters long. The length test comes first because the subtraction
        // would wrap for a shorter name, such as an empty one, and substr would throw.
        if (name.size() > 7 && name.substr(name.size() - 7) == "_dri.so")
          dlopen(module->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // Zero tells dl_iterate_phdr to go on to the next module.
        return 0;
      },
      nullptr);
  SDL_Quit();
  // Windows still open have nothing behind them now: their records go too.
  for (Window* window : LiveWindows()) delete window;
  // The records were deleted directly, with no WM_DESTROY and no destroy hook, as their SDL
  // windows are already gone. Emptying the list makes Live refuse the old handles from here on.
  LiveWindows().clear();
}
}  // namespace

bool EnsureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // The engine owns these decisions: Ctrl+C ends the program, the screen saver follows the
  // engine's switch, and closing a window is only a message.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL reads the signal-handler and screen-saver hints while it starts, so they must be set
  // before SDL_InitSubSystem.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The click that brings a window to the front also arrives as a mouse event instead of being
  // swallowed.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
  // Every window gets the pixel format the graphics device draws its back buffer in directly:
  // 24-bit depth and 8-bit stencil besides the colour.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  // GL attributes only affect windows created after they are set, so they are set here, before
  // CreateWindow can reach SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  // The static makes the registration happen once, even if the video subsystem is stopped and this
  // function starts it again.
  static const bool endedAtExit = std::atexit(EndVideoAtExit) == 0;
  (void)endedAtExit;
  WatchWindowsDestroyedElsewhere();
  SDL_StartTextInput();
  return true;
}

// ---- Classes ----

bool RegisterWindowClass(const WindowClass& windowClass) {
  const std::string key = Lower(windowClass.name);
  // An empty name is refused as well as a taken one. "Main" and "MAIN" give the same key, so the
  // second of them fails.
  if (key.empty() || g_Classes.count(key)) return false;
  auto record = std::make_unique<ClassRecord>();
  record->info = windowClass;
  g_Classes[key] = std::move(record);
  return true;
}

bool UnregisterWindowClass(const char* name) {
  const auto found = g_Classes.find(Lower(name ? name : ""));
  // Windows point straight at their class record, so it may only be erased once DestroyWindow has
  // counted the last of them out.
  if (found == g_Classes.end() || found->second->windowCount > 0) return false;
  g_Classes.erase(found);
  return true;
}

Icon* GetClassIcon(Window* window) {
  return Live(window) ? window->windowClass->info.icon : nullptr;
}

Icon* SetClassIcon(Window* window, Icon* icon) {
  if (!Live(window)) return nullptr;
  Icon* previous = window->windowClass->info.icon;
  // The icon belongs to the class, so the change reaches every open window of it through the loop
  // below, and later ones through CreateWindow. With a null icon, ApplyIcon leaves the SDL windows
  // showing what they had.
  window->windowClass->info.icon = icon;
  for (Window* other : g_Windows)
    if (other->windowClass == window->windowClass) ApplyIcon(other);
  return previous;
}

// ---- Windows ----

Window* CreateWindow(const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height) {
  const auto found = g_Classes.find(Lower(className ? className : ""));
  // The class is looked up first, so an unknown name does not start the video subsystem.
  if (found == g_Classes.end() || !EnsureVideo()) return nullptr;
  // One default is enough to replace both: a width of 800 with a default height gives 640 x 480.
  if (width == kCwUseDefault || height == kCwUseDefault) width = 640, height = 480;
  const int sdlX = x == kCwUseDefault ? SDL_WINDOWPOS_UNDEFINED : ClampedPosition(x);
  // The test is on x here too: when x is the default, y is ignored and SDL places the window.
  const int sdlY = x == kCwUseDefault ? SDL_WINDOWPOS_UNDEFINED : ClampedPosition(y);
  // Created hidden, so the procedure handles WM_CREATE before anything is on screen; SetVisible
  // shows it further down.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  // The same frame rule as in ApplyFrameStyle, turned round; the two must stay in step.
  if ((style & kWsPopup) && (style & kWsCaption) != kWsCaption) flags |= SDL_WINDOW_BORDERLESS;
  if (style & kWsThickFrame) flags |= SDL_WINDOW_RESIZABLE;
  const std::string utf8Title = Cp1252ToUtf8(title ? title : "");
  SDL_Window* sdl = SDL_CreateWindow(utf8Title.c_str(), sdlX, sdlY, ClampedSize(width),
                                     ClampedSize(height), flags);
  if (!sdl) return nullptr;

  auto* window = new Window;
  window->sdl = sdl;
  window->windowClass = found->second.get();
  // Copied from the class, so replacing the procedure through SetWindowLong affects this window
  // alone.
  window->proc = window->windowClass->info.proc;
  // The visible bit is not stored: GetWindowLong works it out from SDL's flags.
  window->style = style & ~kWsVisible;
  window->text = title ? title : "";
  ++window->windowClass->windowCount;
  // The window must be listed before WM_CREATE goes out, since SendMessage returns 0 for a window
  // it does not know and the other calls here test Live.
  g_Windows.push_back(window);
  SDL_SetWindowData(sdl, "platform.win", window);
  ApplyIcon(window);

  // A procedure refuses the window by returning -1. It then still gets WM_DESTROY and
  // WM_NCDESTROY, because the window is taken down the normal way.
  if (SendMessage(window, kWmCreate, 0, 0) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  ReportSize(window, kSizeRestored);
  ReportMove(window);
  // The maximise and minimise styles are acted on only for a window created visible.
  if (style & kWsVisible) {
    SetVisible(window, true);
    if (style & kWsMaximize) SDL_MaximizeWindow(sdl);
    if (style & kWsMinimize) SDL_MinimizeWindow(sdl);
  }
  return window;
}

void SetSdlWindowDestroyHook(void (*hook)(SDL_Window* dying)) { g_SdlWindowDestroyHook = hook; }

bool DestroyWindow(Window* window) {
  // The flag stops a second teardown when the procedure calls DestroyWindow again from inside
  // WM_DESTROY or WM_NCDESTROY; that inner call returns false.
  if (!Live(window) || window->destroying) return false;
  window->destroying = true;
  SendMessage(window, kWmDestroy, 0, 0);
  SendMessage(window, kWmNcDestroy, 0, 0);
  // Done after both sends, so anything the procedure posted to this window while handling them is
  // dropped too.
  DropQueuedMessages(window);
  // The window stays live up to here, so the procedure can still use it during the two messages.
  // The position is looked up now because those messages may have changed the list.
  g_Windows.erase(std::find(g_Windows.begin(), g_Windows.end(), window));
  if (g_Focus == window) g_Focus = nullptr;
  if (g_Active == window) g_Active = nullptr;
  --window->windowClass->windowCount;
  // The hook needs an SDL window that still exists, so it runs before SDL_DestroyWindow. By now
  // WindowFromSdl no longer finds the window.
  if (g_SdlWindowDestroyHook) g_SdlWindowDestroyHook(window->sdl);
  SDL_DestroyWindow(window->sdl);
  delete window;
  return true;
}

bool IsWindow(Window* window) { return Live(window); }
SDL_Window* GetSdlWindow(Window* window) { return Live(window) ? window->sdl : nullptr; }

Window* WindowFromSdl(SDL_Window* sdlWindow) {
  for (Window* window : g_Windows)
    if (window->sdl == sdlWindow) return window;
  return nullptr;
}

Window* WindowFromSdlId(uint32_t sdlWindowId) {
  SDL_Window* sdl = sdlWindowId ? SDL_GetWindowFromID(sdlWindowId) : nullptr;
  return sdl ? WindowFromSdl(sdl) : nullptr;
}

void GetClientSize(Window* window, int* width, int* height) {
  int w = 0, h = 0;
  // A window that is not live reports 0 x 0.
  if (Live(window)) SDL_GetWindowSize(window->sdl, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

bool IsWindowVisible(Window* window) {
  return Live(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
}

bool ShowWindow(Window* window, int command) {
  if (!Live(window)) return false;
  // Read before the command is carried out, because the result is the earlier visibility.
  const bool was = IsWindowVisible(window);
  switch (command) {
    case kSwHide:
      SetVisible(window, false);
      break;
    case kSwShowMinimized:
    case kSwMinimize:
    case kSwShowMinNoActive:
      SetVisible(window, true);
      SDL_MinimizeWindow(window->sdl);
      break;
    case kSwMaximize:
      SetVisible(window, true);
      SDL_MaximizeWindow(window->sdl);
      break;
    case kSwShowNormal:
    case kSwRestore:
      SetVisible(window, true);
      SDL_RestoreWindow(window->sdl);
      break;
    default:  // kSwShow, kSwShowNa, kSwShowNoActivate, kSwShowDefault and unknown commands
      SetVisible(window, true);
      break;
  }
  return was;
}

bool CloseWindow(Window* window) {
  if (!Live(window)) return false;
  SDL_MinimizeWindow(window->sdl);
  return true;
}

// Size and position are applied before visibility, so a window being shown is first asked to its
// new place, and the messages come last. With both the show and hide flags set, it ends hidden.
bool SetWindowPos(Window* window, intptr_t, int x, int y, int width, int height, uint32_t flags) {
  if (!Live(window)) return false;
  if (!(flags & kSwpNoMove))
    SDL_SetWindowPosition(window->sdl, ClampedPosition(x), ClampedPosition(y));
  if (!(flags & kSwpNoSize)) SDL_SetWindowSize(window->sdl, ClampedSize(width), ClampedSize(height));
  if (flags & kSwpShowWindow) SetVisible(window, true);
  if (flags & kSwpHideWindow) SetVisible(window, false);
  if (!(flags & kSwpNoSize)) {
    // Sends nothing if the size is unchanged, yet the whole client area is marked for repaint
    // either way.
    ReportSize(window, kSizeRestored);
    InvalidateRect(window, nullptr, true);
  }
  if (!(flags & kSwpNoMove)) ReportMove(window);
  return true;
}

bool MoveWindow(Window* window, int x, int y, int width, int height, bool repaint) {
  if (!SetWindowPos(window, kHwndTop, x, y, width, height, kSwpNoZOrder)) return false;
  // SetWindowPos has already marked the window; `repaint` only decides whether WM_PAINT is sent
  // now or waits for the message pump.
  if (repaint) UpdateWindow(window);
  return true;
}

bool SetWindowText(Window* window, const char* text) {
  // The text is stored by whoever handles WM_SETTEXT, normally DefWindowProc, so a procedure that
  // keeps the message to itself leaves the text as it was.
  return Live(window) && SendMessage(window, kWmSetText, 0, reinterpret_cast<intptr_t>(text)) != 0;
}

std::string GetWindowText(Window* window) { return Live(window) ? window->text : std::string(); }

bool GetClientRect(Window* window, Rect* rect) {
  if (!Live(window) || !rect) return false;
  int width = 0, height = 0;
  GetClientSize(window, &width, &height);
  *rect = Rect{0, 0, width, height};
  return true;
}

bool GetWindowRect(Window* window, Rect* rect) {
  if (!Live(window) || !rect) return false;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(window->sdl, &x, &y);
  // A 640 x 480 window at (100, 50) gives left 100, top 50, right 740, bottom 530.
  GetClientSize(window, &width, &height);
  *rect = Rect{x, y, x + width, y + height};
  return true;
}

bool ClientToScreen(Window* window, Point* point) {
  if (!Live(window) || !point) return false;
  int x = 0, y = 0;
  SDL_GetWindowPosition(window->sdl, &x, &y);
  // With the window at (100, 50), client point (10, 20) becomes (110, 70); ScreenToClient takes
  // the same offset off again.
  point->x += x;
  point->y += y;
  return true;
}

bool ScreenToClient(Window* window, Point* point) {
  if (!Live(window) || !point) return false;
  int x = 0, y = 0;
  SDL_GetWindowPosition(window->sdl, &x, &y);
  point->x -= x;
  point->y -= y;
  return true;
}

intptr_t GetWindowLong(Window* window, int index) {
  if (!Live(window)) return 0;
  switch (index) {
    case kGwlStyle: {
      const Uint32 flags = SDL_GetWindowFlags(window->sdl);
      // The three state bits are taken from SDL's flags, since the window can be minimised or
      // maximised without its stored style changing.
      uint32_t style = window->style & ~(kWsVisible | kWsMinimize | kWsMaximize);
      if (flags & SDL_WINDOW_SHOWN) style |= kWsVisible;
      if (flags & SDL_WINDOW_MINIMIZED) style |= kWsMinimize;
      if (flags & SDL_WINDOW_MAXIMIZED) style |= kWsMaximize;
      return static_cast<intptr_t>(style);
    }
    case kGwlExStyle:
      return static_cast<intptr_t>(window->exStyle);
    case kGwlUserData:
      return window->userData;
    case kGwlWndProc:
      return reinterpret_cast<intptr_t>(window->proc);
    default:
      return 0;
  }
}

intptr_t SetWindowLong(Window* window, int index, intptr_t value) {
  if (!Live(window)) return 0;
  // Zero is returned for failure and also when the previous value was zero, so callers cannot tell
  // the two apart.
  const intptr_t previous = GetWindowLong(window, index);
  switch (index) {
    case kGwlStyle:
      // Visibility stays as it is: only ShowWindow and SetWindowPos change it.
      window->style = static_cast<uint32_t>(value) & ~(kWsVisible | kWsMinimize | kWsMaximize);
      ApplyFrameStyle(window);
      break;
    case kGwlExStyle:
      window->exStyle = static_cast<uint32_t>(value);
      break;
    case kGwlUserData:
      window->userData = value;
      break;
    case kGwlWndProc:
      window->proc = reinterpret_cast<WindowProc>(value);
      break;
    default:
      return 0;
  }
  return previous;
}

// ---- Repaint ----

bool InvalidateRect(Window* window, const Rect* rect, bool erase) {
  if (!window) {
    // With a null rect, each window is marked over its own full client area; a given rect is used
    // unchanged for them all.
    for (Window* each : g_Windows) InvalidateRect(each, rect, erase);
    return true;
  }
  if (!Live(window)) return false;
  Rect area;
  if (rect) {
    area = *rect;
  } else {
    GetClientRect(window, &area);
  }
  if (window->invalid) {
    // Only one rectangle is kept, the box around all the marks: (0, 0, 10, 10) and (50, 50, 60,
    // 60) become (0, 0, 60, 60).
    Rect& r = window->invalidRect;
    r = Rect{std::min(r.left, area.left), std::min(r.top, area.top), std::max(r.right, area.right),
             std::max(r.bottom, area.bottom)};
  } else {
    window->invalidRect = area;
  }
  window->invalid = true;
  // Once asked for, the erase stays pending until BeginPaint or ValidateRect, even if later calls
  // pass false.
  window->eraseBackground = window->eraseBackground || erase;
  return true;
}

bool ValidateRect(Window* window, const Rect*) {
  if (!Live(window)) return false;
  // The rectangle is ignored: the whole window becomes valid, and a pending erase is dropped.
  window->invalid = window->eraseBackground = false;
  return true;
}

bool UpdateWindow(Window* window) {
  if (!Live(window)) return false;
  if (window->invalid) SendMessage(window, kWmPaint, 0, 0);
  return true;
}

bool BeginPaint(Window* window, PaintInfo* info) {
  if (!Live(window)) return false;
  PaintInfo paint;
  if (window->invalid) {
    paint.paint = window->invalidRect;
  } else {
    // Painting without a mark covers the full client area.
    GetClientRect(window, &paint.paint);
  }
  paint.erase = window->eraseBackground;
  // Cleared before WM_ERASEBKGND is sent, so a mark made by the procedure during that message
  // survives for the next paint.
  window->invalid = window->eraseBackground = false;
  // The background is erased before painting when it was asked; a procedure that returns 0
  // leaves the erase to the painter.
  if (paint.erase) paint.erase = SendMessage(window, kWmEraseBkgnd, 0, 0) == 0;
  if (info) *info = paint;
  return true;
}

bool EndPaint(Window* window, const PaintInfo*) { return Live(window); }

// ---- Focus ----

Window* SetFocus(Window* window) {
  Window* previous = g_Focus;
  // Null is a valid request that clears the focus, while a handle that is no longer live changes
  // nothing.
  if (window && !Live(window)) return nullptr;
  if (window == previous) return previous;
  // Set before the messages, so GetFocus already gives the new window inside WM_KILLFOCUS, and a
  // nested SetFocus on the same window returns at once.
  g_Focus = window;
  if (previous) SendMessage(previous, kWmKillFocus, reinterpret_cast<uintptr_t>(window), 0);
  if (window) {
    SDL_SetWindowInputFocus(window->sdl);
    SendMessage(window, kWmSetFocus, reinterpret_cast<uintptr_t>(previous), 0);
  }
  return previous;
}

Window* GetFocus() { return g_Focus; }

bool SetForegroundWindow(Window* window) {
  if (!Live(window)) return false;
  // g_Active is not set here, so GetForegroundWindow may still give the earlier window right after
  // this call.
  SDL_RaiseWindow(window->sdl);
  return true;
}

Window* GetForegroundWindow() { return g_Active; }

Window* FindWindow(const char* className, const char* title) {
  const std::string wantClass = className ? Lower(className) : std::string();
  const std::string wantTitle = title ? Lower(title) : std::string();
  for (Window* window : g_Windows) {
    // A null argument matches any window, and the oldest match wins; with both null, that is the
    // first window in the list.
    if (className && Lower(window->windowClass->info.name) != wantClass) continue;
    if (title && Lower(window->text) != wantTitle) continue;
    return window;
  }
  return nullptr;
}

// ---- Screen ----

int GetSystemMetrics(int index) {
  // Asking for a metric can start the video subsystem; 0 comes back if that fails or if SDL cannot
  // answer for display 0.
  if (!EnsureVideo()) return 0;
  SDL_DisplayMode mode{};
  SDL_Rect usable{};
  switch (index) {
    case kSmCxScreen:
      return SDL_GetDesktopDisplayMode(0, &mode) == 0 ? mode.w : 0;
    case kSmCyScreen:
      return SDL_GetDesktopDisplayMode(0, &mode) == 0 ? mode.h : 0;
    case kSmCxFullScreen:
      return SDL_GetDisplayUsableBounds(0, &usable) == 0 ? usable.w : 0;
    case kSmCyFullScreen:
      return SDL_GetDisplayUsableBounds(0, &usable) == 0 ? usable.h : 0;
    default:
      return 0;
  }
}

bool GetWorkArea(Rect* rect) {
  SDL_Rect usable{};
  // On failure the caller's rectangle is left as it was. SDL gives a position and size, so the far
  // edges are sums: y 30 with height 1050 gives bottom 1080.
  if (!rect || !EnsureVideo() || SDL_GetDisplayUsableBounds(0, &usable) != 0) return false;
  *rect = Rect{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
  return true;
}

}  // namespace platform::win

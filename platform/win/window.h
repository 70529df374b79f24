// Windows, window classes, the message queue and window procedures, cursors, icons and screen
// metrics: the engine's window layer, backed by SDL2. Message numbers, virtual-key codes, styles
// and flags keep their Win32 values, so the engine's window procedure reads as it was designed.
//
// Frames: the layer reports no window frame (border 0), so a window's rectangle equals its
// client rectangle placed at the window's screen position. Other programs' windows are never
// seen: FindWindow and friends only look at windows made here.
//
// Threads: windows and the message pump belong to the thread that made the first window;
// PostMessage and PostQuitMessage may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

namespace platform::win {

struct Window;  // the window handle; opaque
struct Cursor;  // a cursor made from a .cur file or a system shape; opaque
struct Icon;    // an icon made from a .ico file; opaque

using WindowProc = intptr_t (*)(Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

struct Point {
  int32_t x = 0, y = 0;
};
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One queued message, as PeekMessage hands it out.
struct Message {
  Window* window = nullptr;  // null for thread messages such as the quit message
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;  // TimeGetTime() when it was queued
  Point pt;           // cursor position in screen pixels when it was queued
};

// ---- Message numbers ----
constexpr uint32_t kWmNull = 0x0000, kWmCreate = 0x0001, kWmDestroy = 0x0002, kWmMove = 0x0003,
                   kWmSize = 0x0005, kWmActivate = 0x0006, kWmSetFocus = 0x0007,
                   kWmKillFocus = 0x0008, kWmSetText = 0x000C, kWmGetText = 0x000D,
                   kWmPaint = 0x000F, kWmClose = 0x0010, kWmQuit = 0x0012, kWmEraseBkgnd = 0x0014,
                   kWmShowWindow = 0x0018, kWmNcDestroy = 0x0082, kWmKeyDown = 0x0100,
                   kWmKeyUp = 0x0101, kWmChar = 0x0102, kWmSysKeyDown = 0x0104,
                   kWmSysKeyUp = 0x0105, kWmSysChar = 0x0106, kWmMouseMove = 0x0200,
                   kWmLButtonDown = 0x0201, kWmLButtonUp = 0x0202, kWmRButtonDown = 0x0204,
                   kWmRButtonUp = 0x0205, kWmMButtonDown = 0x0207, kWmMButtonUp = 0x0208,
                   kWmMouseWheel = 0x020A, kWmSizing = 0x0214, kWmMoving = 0x0216, kWmUser = 0x0400;

// WM_ACTIVATE low word; WM_SIZE wParam; mouse-message key flags (wParam).
constexpr uint32_t kWaInactive = 0, kWaActive = 1, kWaClickActive = 2;
constexpr uint32_t kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2;
constexpr uint32_t kMkLButton = 0x01, kMkRButton = 0x02, kMkShift = 0x04, kMkControl = 0x08,
                   kMkMButton = 0x10;
constexpr int kWheelDelta = 120;

// ---- Virtual-key codes (wParam of key messages); letters and digits are ASCII capitals ----
constexpr uint32_t kVkBack = 0x08, kVkTab = 0x09, kVkClear = 0x0C, kVkReturn = 0x0D,
                   kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkPause = 0x13,
                   kVkCapital = 0x14, kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21,
                   kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26,
                   kVkRight = 0x27, kVkDown = 0x28, kVkSnapshot = 0x2C, kVkInsert = 0x2D,
                   kVkDelete = 0x2E, kVk0 = 0x30, kVkA = 0x41, kVkLWin = 0x5B, kVkRWin = 0x5C,
                   kVkApps = 0x5D, kVkNumpad0 = 0x60, kVkMultiply = 0x6A, kVkAdd = 0x6B,
                   kVkSubtract = 0x6D, kVkDecimal = 0x6E, kVkDivide = 0x6F, kVkF1 = 0x70,
                   kVkF4 = 0x73, kVkF10 = 0x79, kVkF12 = 0x7B, kVkNumLock = 0x90, kVkScroll = 0x91,
                   kVkOem1 = 0xBA /* ;: */, kVkOemPlus = 0xBB, kVkOemComma = 0xBC,
                   kVkOemMinus = 0xBD, kVkOemPeriod = 0xBE, kVkOem2 = 0xBF /* /? */,
                   kVkOem3 = 0xC0 /* `~ */, kVkOem4 = 0xDB /* [{ */, kVkOem5 = 0xDC /* \| */,
                   kVkOem6 = 0xDD /* ]} */, kVkOem7 = 0xDE /* '" */, kVkOem102 = 0xE2;

// ---- Window and class styles ----
constexpr uint32_t kWsOverlapped = 0x00000000, kWsPopup = 0x80000000, kWsChild = 0x40000000,
                   kWsMinimize = 0x20000000, kWsVisible = 0x10000000, kWsDisabled = 0x08000000,
                   kWsMaximize = 0x01000000, kWsCaption = 0x00C00000, kWsBorder = 0x00800000,
                   kWsDlgFrame = 0x00400000, kWsSysMenu = 0x00080000, kWsThickFrame = 0x00040000,
                   kWsSizeBox = 0x00040000, kWsMinimizeBox = 0x00020000,
                   kWsMaximizeBox = 0x00010000, kWsOverlappedWindow = 0x00CF0000,
                   kWsPopupWindow = 0x80880000;
constexpr uint32_t kCsVRedraw = 0x0001, kCsHRedraw = 0x0002;
constexpr int32_t kCwUseDefault = static_cast<int32_t>(0x80000000);  // x/y: let the system place it

// ShowWindow commands.
constexpr int kSwHide = 0, kSwShowNormal = 1, kSwShowMinimized = 2, kSwMaximize = 3,
              kSwShowNoActivate = 4, kSwShow = 5, kSwMinimize = 6, kSwShowMinNoActive = 7,
              kSwShowNa = 8, kSwRestore = 9, kSwShowDefault = 10;

// SetWindowPos flags and z-order "windows" (pass as the insertAfter value).
constexpr uint32_t kSwpNoSize = 0x0001, kSwpNoMove = 0x0002, kSwpNoZOrder = 0x0004,
                   kSwpNoActivate = 0x0010, kSwpShowWindow = 0x0040, kSwpHideWindow = 0x0080,
                   kSwpAsyncWindowPos = 0x4000;
constexpr intptr_t kHwndTop = 0, kHwndBottom = 1, kHwndTopMost = -1, kHwndNoTopMost = -2;

// PeekMessage removal flags.
constexpr uint32_t kPmNoRemove = 0, kPmRemove = 1;

// Get/SetWindowLongPtr indexes.
constexpr int kGwlWndProc = -4, kGwlStyle = -16, kGwlExStyle = -20, kGwlUserData = -21;

// GetSystemMetrics indexes.
constexpr int kSmCxScreen = 0, kSmCyScreen = 1, kSmCxFullScreen = 16, kSmCyFullScreen = 17;

// System cursor ids (LoadSystemCursor).
constexpr int kIdcArrow = 32512, kIdcIBeam = 32513, kIdcWait = 32514, kIdcCross = 32515,
              kIdcHand = 32649;

// Starts SDL's video and event subsystems once (CreateWindow does it too). False when no
// display can be had. Other modules that read SDL events should use SDL_AddEventWatch: the
// message pump takes every event off SDL's queue.
bool EnsureVideo();
// True once the connection to the display server has broken. The program is ending then (with
// status 1): at-exit steps that would talk to the display must leave it alone, since every call
// on a dead connection fails again or waits for an answer that never comes.
bool DisplayConnectionLost();

// X carries window positions and sizes in 16 bits (and the server refuses sizes past 32,767):
// what the window layer is asked for is clamped to that, never wrapped into another size.
constexpr int kLargestWindowCoordinate = 32767;
constexpr int kSmallestWindowCoordinate = -32768;

// ---- Window classes ----
struct WindowClass {
  std::string name;    // compared without case
  uint32_t style = 0;  // kCs... (kept; redraw happens on every size change anyway)
  WindowProc proc = nullptr;
  Icon* icon = nullptr;      // class icon; may be null
  Cursor* cursor = nullptr;  // class cursor; null leaves the cursor as it is
};
bool RegisterWindowClass(const WindowClass& windowClass);  // false when the name is taken
bool UnregisterWindowClass(const char* name);              // false while windows of it exist
Icon* GetClassIcon(Window* window);
Icon* SetClassIcon(Window* window, Icon* icon);  // returns the previous icon

// ---- Windows ----
// Creates a window of a registered class. x/y may be kCwUseDefault. width/height are the
// window's (= client) size. Without kWsVisible the window stays hidden. Every window carries an
// OpenGL-capable SDL window (the graphics device makes its context on it). Sends WM_CREATE.
// Returns null when the class is unknown or SDL refuses.
Window* CreateWindow(const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height);
// Sends WM_DESTROY then WM_NCDESTROY, drops the window's queued messages and frees it.
bool DestroyWindow(Window* window);
bool IsWindow(Window* window);                 // true while it exists
SDL_Window* GetSdlWindow(Window* window);      // null for a destroyed/unknown window
// Called just before a window's SDL window goes: the graphics layer moves its context off it, so
// drawing that still follows (the frame after WM_DESTROY) has a context to draw with.
void SetSdlWindowDestroyHook(void (*hook)(SDL_Window* dying));
Window* WindowFromSdl(SDL_Window* sdlWindow);  // the window wrapping this SDL window
Window* WindowFromSdlId(uint32_t sdlWindowId);
void GetClientSize(Window* window, int* width, int* height);
// What the window shows, as the display keeps it for the window (also where the window is off
// the screen or covered): width x height pixels of the client area into `pixels`, rows from the
// top, 0xAARRGGBB with opaque alpha; pixels past the window's size are left as they are. False,
// with nothing read, where the display cannot be read (not an X display, no Composite extension,
// or the window hidden or minimised); CanReadShownPixels says beforehand.
bool CanReadShownPixels(Window* window);
bool ReadShownPixels(Window* window, int width, int height, uint32_t* pixels);
// Whether another client has destroyed the window's X window (its buffers then belong to no
// one: the GL driver must not be asked to draw in them or read them). Without askServer only
// what the program has already heard counts; with it a window not yet known gone is looked up
// on the server, one round trip. False where the display is not X.
bool WindowDestroyedOnServer(Window* window, bool askServer);
// The size the X server has for the window, which is what the GL driver sizes its buffers by;
// SDL's own record can differ (after a switch to full screen that no window manager carries
// out, it holds the screen's size for a window that keeps its own). A round trip once SDL's
// record has changed since the last answer; false where the display is not X.
bool GetServerWindowSize(SDL_Window* sdl, int* width, int* height);

bool ShowWindow(Window* window, int command);  // returns whether it was visible before
bool IsWindowVisible(Window* window);
bool CloseWindow(Window* window);  // minimises; does not destroy
bool SetWindowPos(Window* window, intptr_t insertAfter, int x, int y, int width, int height,
                  uint32_t flags);  // z-order is ignored (no other windows)
bool MoveWindow(Window* window, int x, int y, int width, int height, bool repaint);
bool SetWindowText(Window* window, const char* text);  // sends WM_SETTEXT (text in cp1252)
std::string GetWindowText(Window* window);
bool GetClientRect(Window* window, Rect* rect);  // (0, 0, client width, client height)
bool GetWindowRect(Window* window, Rect* rect);  // screen rectangle (no frame)
bool ClientToScreen(Window* window, Point* point);
bool ScreenToClient(Window* window, Point* point);
intptr_t GetWindowLong(Window* window, int index);  // kGwl...; 0 for an unknown index
intptr_t SetWindowLong(Window* window, int index, intptr_t value);  // returns the previous value

// Repaint: InvalidateRect marks the window (null: every window) for a WM_PAINT, which
// PeekMessage hands out once the queue is otherwise empty. UpdateWindow sends it at once.
// BeginPaint validates (sending WM_ERASEBKGND first when erase was asked); EndPaint ends it.
struct PaintInfo {
  Rect paint;
  bool erase = false;
};
bool InvalidateRect(Window* window, const Rect* rect, bool erase);
bool ValidateRect(Window* window, const Rect* rect);
bool UpdateWindow(Window* window);
bool BeginPaint(Window* window, PaintInfo* info);
bool EndPaint(Window* window, const PaintInfo* info);

// Focus and z-order. Only windows made here can be found or focused.
Window* SetFocus(Window* window);  // returns the previous focus
Window* GetFocus();
bool SetForegroundWindow(Window* window);
Window* GetForegroundWindow();
// Finds a window by class and/or title (either may be null), compared without case.
Window* FindWindow(const char* className, const char* title);

// ---- Messages ----
// Takes the next message (posted first, then SDL input turned into messages, then WM_PAINT)
// for `filter` (null: any) within [minMsg, maxMsg] (0, 0: all). False when there is none.
bool PeekMessage(Message* msg, Window* filter, uint32_t minMsg, uint32_t maxMsg,
                 uint32_t removeFlags);
// Blocks until a message arrives; false for WM_QUIT.
bool GetMessage(Message* msg, Window* filter, uint32_t minMsg, uint32_t maxMsg);
// For a key-down message, queues its character messages (WM_CHAR or WM_SYSCHAR) right after
// it, so the order is KEYDOWN, CHAR, KEYUP. True when characters were queued.
bool TranslateMessage(const Message* msg);
intptr_t DispatchMessage(const Message* msg);  // calls the window's procedure
bool PostMessage(Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
void PostQuitMessage(int exitCode);  // queues WM_QUIT(exitCode)
// Runs the window's procedure at once (our own windows only); 0 for an unknown window.
intptr_t SendMessage(Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// The default procedure: WM_CLOSE destroys the window, WM_SETTEXT stores the text (and sets the
// SDL title), WM_PAINT validates, WM_GETTEXT copies into (char*)lParam up to wParam bytes,
// Alt+F4 (WM_SYSKEYDOWN) sends WM_CLOSE; everything else returns 0.
intptr_t DefWindowProc(Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
uint32_t GetMessageTime();  // time of the last message taken

// Word packing helpers for wParam/lParam.
constexpr uint32_t LoWord(uintptr_t v) { return static_cast<uint32_t>(v & 0xFFFF); }
constexpr uint32_t HiWord(uintptr_t v) { return static_cast<uint32_t>((v >> 16) & 0xFFFF); }
constexpr intptr_t MakeLParam(int lo, int hi) {
  return static_cast<intptr_t>(static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) |
                                                    (static_cast<uint32_t>(lo) & 0xFFFF)));
}
// Signed client coordinates of mouse messages (GET_X_LPARAM / GET_Y_LPARAM).
constexpr int XFromLParam(intptr_t l) { return static_cast<int16_t>(l & 0xFFFF); }
constexpr int YFromLParam(intptr_t l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

// ---- Cursors ----
// Loads a .cur file (or a .ico: its hot spot is the centre); width/height pick the closest image,
// 0 takes the first. Null when the file is missing or malformed.
Cursor* LoadCursorFile(const char* path, int width, int height);
Cursor* LoadSystemCursor(int id);    // kIdc...; null for an unknown id
bool DestroyCursor(Cursor* cursor);  // system cursors are never freed
Cursor* SetCursor(Cursor* cursor);   // null hides the cursor; returns the previous
Cursor* GetCursor();
// The display counter: each call steps it by one and returns the new value; the cursor is
// shown while it is 0 or above (it starts at 0).
int ShowCursor(bool show);
bool SetCursorPos(int x, int y);  // screen pixels; may be refused by the system
bool GetCursorPos(Point* point);

// ---- Icons ----
Icon* LoadIconFile(const char* path, int width, int height);  // .ico; null when missing/bad
Icon* LoadIconResource(int resourceId);                       // there are no resources: always null
bool DestroyIcon(Icon* icon);

// ---- Screen ----
int GetSystemMetrics(int index);  // kSm...; 0 for others
bool GetWorkArea(Rect* rect);     // usable desktop area (SPI_GETWORKAREA)

}  // namespace platform::win

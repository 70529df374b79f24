// The message queue: posted messages and SDL input turned into Win32-numbered messages, the
// quit flag and generated WM_PAINT, plus sending, dispatching and the default procedure.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/win/codepage.h"
#include "platform/win/time.h"
#include "platform/win/window_state.h"

namespace platform::win {
namespace {

struct QueuedMessage {
  Message msg;
  std::string chars;          // the characters TranslateMessage turns this key-down into
  bool fromKeyboard = false;  // a key-down made from SDL input, which text input may extend
};

std::mutex g_QueueMutex;
std::deque<QueuedMessage> g_Queue;
bool g_QuitPosted = false;
int g_QuitCode = 0;
uint32_t g_LastMessageTime = 0;
// The key-down PeekMessage handed out last, with the characters it carries.
QueuedMessage g_LastKeyDown;
bool g_HaveLastKeyDown = false;

// ---- Keyboard tables ----

struct KeyInfo {
  SDL_Scancode scancode;
  uint8_t vk;
  uint16_t scan;  // the PC (set 1) scan code; 0x100 marks an extended key
};

constexpr KeyInfo kKeys[] = {
    {SDL_SCANCODE_RETURN, kVkReturn, 0x1C},
    {SDL_SCANCODE_ESCAPE, kVkEscape, 0x01},
    {SDL_SCANCODE_BACKSPACE, kVkBack, 0x0E},
    {SDL_SCANCODE_TAB, kVkTab, 0x0F},
    {SDL_SCANCODE_SPACE, kVkSpace, 0x39},
    {SDL_SCANCODE_MINUS, kVkOemMinus, 0x0C},
    {SDL_SCANCODE_EQUALS, kVkOemPlus, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, kVkOem4, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, kVkOem6, 0x1B},
    {SDL_SCANCODE_BACKSLASH, kVkOem5, 0x2B},
    {SDL_SCANCODE_NONUSHASH, kVkOem5, 0x2B},
    {SDL_SCANCODE_SEMICOLON, kVkOem1, 0x27},
    {SDL_SCANCODE_APOSTROPHE, kVkOem7, 0x28},
    {SDL_SCANCODE_GRAVE, kVkOem3, 0x29},
    {SDL_SCANCODE_COMMA, kVkOemComma, 0x33},
    {SDL_SCANCODE_PERIOD, kVkOemPeriod, 0x34},
    {SDL_SCANCODE_SLASH, kVkOem2, 0x35},
    {SDL_SCANCODE_CAPSLOCK, kVkCapital, 0x3A},
    {SDL_SCANCODE_F11, 0x7A, 0x57},
    {SDL_SCANCODE_F12, kVkF12, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, kVkSnapshot, 0x137},
    {SDL_SCANCODE_SCROLLLOCK, kVkScroll, 0x46},
    {SDL_SCANCODE_PAUSE, kVkPause, 0x45},
    {SDL_SCANCODE_INSERT, kVkInsert, 0x152},
    {SDL_SCANCODE_HOME, kVkHome, 0x147},
    {SDL_SCANCODE_PAGEUP, kVkPrior, 0x149},
    {SDL_SCANCODE_DELETE, kVkDelete, 0x153},
    {SDL_SCANCODE_END, kVkEnd, 0x14F},
    {SDL_SCANCODE_PAGEDOWN, kVkNext, 0x151},
    {SDL_SCANCODE_RIGHT, kVkRight, 0x14D},
    {SDL_SCANCODE_LEFT, kVkLeft, 0x14B},
    {SDL_SCANCODE_DOWN, kVkDown, 0x150},
    {SDL_SCANCODE_UP, kVkUp, 0x148},
    {SDL_SCANCODE_NUMLOCKCLEAR, kVkNumLock, 0x145},
    {SDL_SCANCODE_KP_DIVIDE, kVkDivide, 0x135},
    {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply, 0x37},
    {SDL_SCANCODE_KP_MINUS, kVkSubtract, 0x4A},
    {SDL_SCANCODE_KP_PLUS, kVkAdd, 0x4E},
    {SDL_SCANCODE_KP_ENTER, kVkReturn, 0x11C},
    {SDL_SCANCODE_KP_PERIOD, kVkDecimal, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, kVkOem102, 0x56},
    {SDL_SCANCODE_APPLICATION, kVkApps, 0x15D},
    {SDL_SCANCODE_LCTRL, kVkControl, 0x1D},
    {SDL_SCANCODE_LSHIFT, kVkShift, 0x2A},
    {SDL_SCANCODE_LALT, kVkMenu, 0x38},
    {SDL_SCANCODE_LGUI, kVkLWin, 0x15B},
    {SDL_SCANCODE_RCTRL, kVkControl, 0x11D},
    {SDL_SCANCODE_RSHIFT, kVkShift, 0x36},
    {SDL_SCANCODE_RALT, kVkMenu, 0x138},
    {SDL_SCANCODE_RGUI, kVkRWin, 0x15C},
};
// Scan codes of A..Z, 1..0 and the keypad 1..9, 0 in SDL's order.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t kKeypadScan[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52};
// Keypad keys without Num Lock: End, Down, PgDn, Left, Clear, Right, Home, Up, PgUp, Insert.
constexpr uint8_t kKeypadNavVk[10] = {kVkEnd,   kVkDown, kVkNext, kVkLeft,  kVkClear,
                                      kVkRight, kVkHome, kVkUp,   kVkPrior, kVkInsert};

// The virtual key and scan code of an SDL key. Letters and digits follow the keyboard layout
// (as Windows does); other keys go by position.
void TranslateKey(const SDL_Keysym& key, uint32_t* vk, uint32_t* scan) {
  *vk = 0;
  *scan = 0;
  const SDL_Scancode sc = key.scancode;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) *scan = kLetterScan[sc - SDL_SCANCODE_A];
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) *scan = 0x02 + (sc - SDL_SCANCODE_1);
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
    *vk = kVkF1 + (sc - SDL_SCANCODE_F1);
    *scan = 0x3B + (sc - SDL_SCANCODE_F1);
  }
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_0) {
    const int index = sc - SDL_SCANCODE_KP_1;  // 0 = keypad 1 ... 9 = keypad 0
    *scan = kKeypadScan[index];
    *vk = (key.mod & KMOD_NUM) ? kVkNumpad0 + (index + 1) % 10 : kKeypadNavVk[index];
  }
  for (const KeyInfo& info : kKeys) {
    if (info.scancode == sc) {
      *vk = info.vk;
      *scan = info.scan;
    }
  }
  if (key.sym >= 'a' && key.sym <= 'z')
    *vk = static_cast<uint32_t>(key.sym - 'a' + kVkA);
  else if (key.sym >= '0' && key.sym <= '9')
    *vk = static_cast<uint32_t>(key.sym);
  else if (!*vk && sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
    *vk = kVkA + (sc - SDL_SCANCODE_A);
  else if (!*vk && sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0)
    *vk = kVk0 + (sc - SDL_SCANCODE_1 + 1) % 10;
}

// Characters that SDL's text input leaves out but Windows makes from key presses:
// Backspace, Tab, Enter, Escape and Ctrl+letter (1..26).
std::string ControlChars(uint32_t vk, Uint16 mod) {
  const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
  switch (vk) {
    case kVkBack:
      return "\b";
    case kVkTab:
      return ctrl ? "" : "\t";
    case kVkReturn:
      return ctrl ? "\n" : "\r";
    case kVkEscape:
      return "\x1b";
    default:
      break;
  }
  if (ctrl && !alt && vk >= kVkA && vk < kVkA + 26)
    return std::string(1, static_cast<char>(vk - kVkA + 1));
  return {};
}

// Buttons as the messages so far have told them (SDL's own state is already past the events
// still being turned into messages).
Uint32 g_ButtonsDown = 0;

uint32_t MouseKeyFlags(Uint32 buttons) {
  const Uint16 mod = SDL_GetModState();
  uint32_t flags = 0;
  if (buttons & SDL_BUTTON_LMASK) flags |= kMkLButton;
  if (buttons & SDL_BUTTON_RMASK) flags |= kMkRButton;
  if (buttons & SDL_BUTTON_MMASK) flags |= kMkMButton;
  if (mod & KMOD_SHIFT) flags |= kMkShift;
  if (mod & KMOD_CTRL) flags |= kMkControl;
  return flags;
}

// ---- Queueing (callers hold g_QueueMutex) ----

// The cursor in screen pixels as SDL last saw it: no round trip to the display server, which
// would cost more than the message itself.
Point CachedCursorPos() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return {};
  int x = 0, y = 0, wx = 0, wy = 0;
  SDL_GetMouseState(&x, &y);
  if (SDL_Window* over = SDL_GetMouseFocus()) SDL_GetWindowPosition(over, &wx, &wy);
  return Point{x + wx, y + wy};
}

Message MakeMessage(Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  Message m;
  m.window = window;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = TimeGetTime();
  m.pt = CachedCursorPos();
  return m;
}

void Queue(Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  g_Queue.push_back(QueuedMessage{MakeMessage(window, msg, wParam, lParam), {}, false});
}

void QueueChars(Window* window, const std::string& chars, uint32_t msg) {
  for (unsigned char c : chars) Queue(window, msg, c, 1);
}

void TranslateKeyEvent(const SDL_KeyboardEvent& e) {
  Window* window = WindowFromSdlId(e.windowID);
  if (!window) window = DefaultInputWindow();
  if (!window) return;
  uint32_t vk = 0, scan = 0;
  TranslateKey(e.keysym, &vk, &scan);
  if (!vk) return;
  const bool alt = e.keysym.mod & KMOD_ALT, ctrl = e.keysym.mod & KMOD_CTRL;
  // Alt combinations (not AltGr, which arrives as Ctrl+Alt) and F10 are system keys.
  const bool system = (alt && !ctrl) || vk == kVkF10;
  intptr_t lParam =
      1 | ((scan & 0xFF) << 16) | ((scan & 0x100) ? 1 << 24 : 0) | (alt ? 1 << 29 : 0);
  if (e.type == SDL_KEYDOWN) {
    if (e.repeat) lParam |= 1 << 30;
    QueuedMessage item{MakeMessage(window, system ? kWmSysKeyDown : kWmKeyDown, vk, lParam),
                       ControlChars(vk, e.keysym.mod), true};
    g_Queue.push_back(std::move(item));
  } else {
    lParam |= static_cast<intptr_t>(static_cast<int32_t>(0xC0000000u));
    Queue(window, system ? kWmSysKeyUp : kWmKeyUp, vk, lParam);
  }
}

void TranslateTextEvent(const SDL_TextInputEvent& e) {
  Window* window = WindowFromSdlId(e.windowID);
  if (!window) window = DefaultInputWindow();
  if (!window) return;
  const std::string chars = Utf8ToCp1252(e.text);
  // Text that belongs to the key-down just queued rides with it, so TranslateMessage puts
  // the characters between the key-down and its key-up.
  if (!g_Queue.empty()) {
    QueuedMessage& last = g_Queue.back();
    if (last.fromKeyboard && last.msg.window == window && last.chars.empty()) {
      last.chars = chars;
      return;
    }
  }
  QueueChars(window, chars, kWmChar);
}

void TranslateMouseButton(const SDL_MouseButtonEvent& e) {
  if (e.which == SDL_TOUCH_MOUSEID) return;
  Window* window = WindowFromSdlId(e.windowID);
  if (!window) return;
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  uint32_t msg = 0;
  switch (e.button) {
    case SDL_BUTTON_LEFT:
      msg = down ? kWmLButtonDown : kWmLButtonUp;
      break;
    case SDL_BUTTON_RIGHT:
      msg = down ? kWmRButtonDown : kWmRButtonUp;
      break;
    case SDL_BUTTON_MIDDLE:
      msg = down ? kWmMButtonDown : kWmMButtonUp;
      break;
    default:
      return;
  }
  if (down)
    g_ButtonsDown |= SDL_BUTTON(e.button);
  else
    g_ButtonsDown &= ~SDL_BUTTON(e.button);
  Queue(window, msg, MouseKeyFlags(g_ButtonsDown), MakeLParam(e.x, e.y));
}

void TranslateWindowEvent(const SDL_WindowEvent& e) {
  Window* window = WindowFromSdlId(e.windowID);
  if (!window) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      Queue(window, kWmClose, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (ActiveWindow() != window) {
        Queue(window, kWmActivate, kWaActive, reinterpret_cast<intptr_t>(ActiveWindow()));
        ActiveWindow() = window;
      }
      if (FocusWindow() != window) {
        Queue(window, kWmSetFocus, reinterpret_cast<uintptr_t>(FocusWindow()), 0);
        FocusWindow() = window;
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (ActiveWindow() == window) {
        Queue(window, kWmActivate, kWaInactive, 0);
        ActiveWindow() = nullptr;
      }
      if (FocusWindow() == window) {
        Queue(window, kWmKillFocus, 0, 0);
        FocusWindow() = nullptr;
      }
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      InvalidateRect(window, nullptr, true);
      break;
    default:
      break;
  }
}

// Size and move changes are sent (not queued), as Windows sends them; they are handled
// outside the queue lock since the procedure may post.
void TranslateWindowGeometry(const SDL_WindowEvent& e) {
  Window* window = WindowFromSdlId(e.windowID);
  if (!window) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
      ReportSize(window, kSizeRestored);
      InvalidateRect(window, nullptr, true);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      ReportSize(window, kSizeMaximized);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      ReportSize(window, kSizeMinimized);
      break;
    case SDL_WINDOWEVENT_MOVED:
      ReportMove(window);
      break;
    default:
      break;
  }
}

// Takes everything SDL has and turns it into messages. Main thread only (SDL's rule).
void PumpSdl() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_SYSWMEVENT) {
      // Gone from the server: what is left of it goes as DestroyWindow takes a window down.
      if (Window* gone = WindowDestroyedElsewhere(e)) DestroyWindow(gone);
      continue;
    }
    if (e.type == SDL_WINDOWEVENT) {
      TranslateWindowGeometry(e.window);
      std::lock_guard lock(g_QueueMutex);
      TranslateWindowEvent(e.window);
      continue;
    }
    if (e.type == SDL_MOUSEMOTION && e.motion.which != SDL_TOUCH_MOUSEID) {
      if (Window* window = WindowFromSdlId(e.motion.windowID)) ApplyClassCursor(window);
    }
    std::lock_guard lock(g_QueueMutex);
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        TranslateKeyEvent(e.key);
        break;
      case SDL_TEXTINPUT:
        TranslateTextEvent(e.text);
        break;
      case SDL_MOUSEMOTION: {
        Window* window = WindowFromSdlId(e.motion.windowID);
        if (!window || e.motion.which == SDL_TOUCH_MOUSEID) break;
        // Moves coalesce, as on Windows: only the newest position waits in the queue.
        if (!g_Queue.empty() && g_Queue.back().msg.message == kWmMouseMove &&
            g_Queue.back().msg.window == window)
          g_Queue.pop_back();
        Queue(window, kWmMouseMove, MouseKeyFlags(e.motion.state),
              MakeLParam(e.motion.x, e.motion.y));
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        TranslateMouseButton(e.button);
        break;
      case SDL_MOUSEWHEEL: {
        Window* window = WindowFromSdlId(e.wheel.windowID);
        if (!window) break;
        int steps = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        const Point at = CachedCursorPos();
        const uint32_t delta = static_cast<uint16_t>(static_cast<int16_t>(steps * kWheelDelta));
        const uint32_t keys = MouseKeyFlags(g_ButtonsDown);
        Queue(window, kWmMouseWheel, keys | (delta << 16), MakeLParam(at.x, at.y));
        break;
      }
      default:  // SDL_QUIT and the rest: closing is a window message here
        break;
    }
  }
}

bool InRange(uint32_t msg, uint32_t minMsg, uint32_t maxMsg) {
  return (minMsg == 0 && maxMsg == 0) || (msg >= minMsg && msg <= maxMsg);
}

}  // namespace

void DropQueuedMessages(Window* window) {
  std::lock_guard lock(g_QueueMutex);
  g_Queue.erase(std::remove_if(g_Queue.begin(), g_Queue.end(),
                               [window](const QueuedMessage& q) { return q.msg.window == window; }),
                g_Queue.end());
  if (g_HaveLastKeyDown && g_LastKeyDown.msg.window == window) g_HaveLastKeyDown = false;
}

bool PeekMessage(Message* msg, Window* filter, uint32_t minMsg, uint32_t maxMsg,
                 uint32_t removeFlags) {
  PumpSdl();
  std::unique_lock lock(g_QueueMutex);
  for (auto it = g_Queue.begin(); it != g_Queue.end(); ++it) {
    if (filter && it->msg.window != filter) continue;
    if (!InRange(it->msg.message, minMsg, maxMsg)) continue;
    if (msg) *msg = it->msg;
    g_LastMessageTime = it->msg.time;
    if (removeFlags & kPmRemove) {
      if (it->fromKeyboard) {
        g_LastKeyDown = *it;
        g_HaveLastKeyDown = true;
      }
      g_Queue.erase(it);
    }
    return true;
  }
  if (g_QuitPosted && InRange(kWmQuit, minMsg, maxMsg)) {
    if (msg) *msg = MakeMessage(nullptr, kWmQuit, static_cast<uintptr_t>(g_QuitCode), 0);
    if (removeFlags & kPmRemove) g_QuitPosted = false;
    return true;
  }
  lock.unlock();
  // A window waiting for repaint gets WM_PAINT once nothing else is waiting; it stays
  // pending until the window is validated.
  if (InRange(kWmPaint, minMsg, maxMsg)) {
    for (Window* window : LiveWindows()) {
      if (!window->invalid || (filter && filter != window)) continue;
      if (msg) *msg = MakeMessage(window, kWmPaint, 0, 0);
      return true;
    }
  }
  return false;
}

bool GetMessage(Message* msg, Window* filter, uint32_t minMsg, uint32_t maxMsg) {
  Message got;
  while (!PeekMessage(&got, filter, minMsg, maxMsg, kPmRemove)) {
    if (SDL_WasInit(SDL_INIT_VIDEO))
      SDL_WaitEventTimeout(nullptr, 10);
    else
      Sleep(1);
  }
  if (msg) *msg = got;
  return got.message != kWmQuit;
}

bool TranslateMessage(const Message* msg) {
  if (!msg || (msg->message != kWmKeyDown && msg->message != kWmSysKeyDown)) return false;
  const uint32_t charMsg = msg->message == kWmKeyDown ? kWmChar : kWmSysChar;
  std::string chars;
  {
    std::lock_guard lock(g_QueueMutex);
    const Message& last = g_LastKeyDown.msg;
    if (g_HaveLastKeyDown && last.window == msg->window && last.message == msg->message &&
        last.wParam == msg->wParam && last.lParam == msg->lParam && last.time == msg->time) {
      chars = g_LastKeyDown.chars;
      g_HaveLastKeyDown = false;
    } else {
      // A key-down that did not come from the keyboard (posted by the program): the plain
      // characters of its key.
      const uint32_t vk = static_cast<uint32_t>(msg->wParam);
      const bool shift = SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetModState() & KMOD_SHIFT);
      chars = ControlChars(vk, SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetModState() : 0);
      if (chars.empty() && vk >= kVkA && vk < kVkA + 26)
        chars = std::string(1, static_cast<char>(shift ? vk : vk + 32));
      if (chars.empty() && ((vk >= kVk0 && vk <= kVk0 + 9) || vk == kVkSpace))
        chars = std::string(1, static_cast<char>(vk));
    }
    if (chars.empty()) return false;
    // Characters go to the front, so they come before anything queued after the key-down.
    for (auto c = chars.rbegin(); c != chars.rend(); ++c)
      g_Queue.push_front(QueuedMessage{
          MakeMessage(msg->window, charMsg, static_cast<unsigned char>(*c), msg->lParam & 0xFFFFFF),
          {},
          false});
  }
  return true;
}

intptr_t DispatchMessage(const Message* msg) {
  if (!msg || !msg->window) return 0;
  return SendMessage(msg->window, msg->message, msg->wParam, msg->lParam);
}

bool PostMessage(Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (window && !IsWindow(window)) return false;
  if (!window && msg == kWmQuit) {
    PostQuitMessage(static_cast<int>(wParam));
    return true;
  }
  std::lock_guard lock(g_QueueMutex);
  Queue(window, msg, wParam, lParam);
  return true;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard lock(g_QueueMutex);
  g_QuitPosted = true;
  g_QuitCode = exitCode;
}

intptr_t SendMessage(Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!IsWindow(window)) return 0;
  WindowProc proc = window->proc;
  return proc ? proc(window, msg, wParam, lParam) : DefWindowProc(window, msg, wParam, lParam);
}

intptr_t DefWindowProc(Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!IsWindow(window)) return 0;
  switch (msg) {
    case kWmClose:
      DestroyWindow(window);
      return 0;
    case kWmSetText: {
      const char* text = reinterpret_cast<const char*>(lParam);
      window->text = text ? text : "";
      SDL_SetWindowTitle(window->sdl, Cp1252ToUtf8(window->text).c_str());
      return 1;
    }
    case kWmGetText: {
      char* buffer = reinterpret_cast<char*>(lParam);
      if (!buffer || wParam == 0) return 0;
      const size_t count = std::min<size_t>(window->text.size(), wParam - 1);
      std::memcpy(buffer, window->text.data(), count);
      buffer[count] = '\0';
      return static_cast<intptr_t>(count);
    }
    case kWmPaint:
      ValidateRect(window, nullptr);
      return 0;
    case kWmSysKeyDown:
      // Alt+F4 closes, as the system menu's default does.
      if (wParam == kVkF4 && (lParam & (1 << 29))) SendMessage(window, kWmClose, 0, 0);
      return 0;
    case kWmEraseBkgnd:
      return 0;  // no class background brush: nothing to erase with
    default:
      return 0;
  }
}

uint32_t GetMessageTime() { return g_LastMessageTime; }

}  // namespace platform::win

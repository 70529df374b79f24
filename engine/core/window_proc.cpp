// The core window's procedure: window messages become state of the core record (mouse, typed
// text, last key, activation, a host's parent number) and the quit request that ends the game's
// loop. Also the cursor shapes and the link to an external debugger window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/core/core.h"
#include "engine/core/core_state.h"
#include "engine/core/module_entries.h"
#include "platform/win/window.h"

namespace win = platform::win;

uint16_t g_LastKeyCode = 0;
uint8_t g_LastTypedChar = 0;
uint8_t g_TypedChar = 0;
int g_TypedTextCapacity = 0;
int g_TypedTextLength = 0;
int* g_HostStateVariable = nullptr;

namespace {
constexpr uint32_t kCoreShowCursorMessage = win::kWmUser + 1;  // 0x401
constexpr char kParentPrefix[] = "PARENT|";
constexpr size_t kParentPrefixLength = sizeof kParentPrefix - 1;
constexpr char kDebuggerWindowTitle[] = "KorvexDebugger";
constexpr uint32_t kDebuggerMessage = 0x40A;

void RequestQuit() {
  g_QuitRequested = 1;
  win::PostQuitMessage(0);
}

void WriteHostState() {
  if (g_HostStateVariable) *g_HostStateVariable = 1;
}

// Scales a client position to window-size coordinates, so a stretched window reports mouse
// positions in the display's own pixels.
void StoreMousePosition(win::Window* window, intptr_t lParam) {
  CoreData& core = g_CoreData;
  core.MouseX = static_cast<int>(win::LoWord(static_cast<uintptr_t>(lParam)));
  core.MouseY = static_cast<int>(win::HiWord(static_cast<uintptr_t>(lParam)));
  int clientWidth = 0, clientHeight = 0;
  win::GetClientSize(window, &clientWidth, &clientHeight);
  if (clientWidth <= 0 || clientHeight <= 0) return;  // minimised: nothing to scale by
  const float sx = static_cast<float>(core.WindowWidth) / static_cast<float>(clientWidth);
  const float sy = static_cast<float>(core.WindowHeight) / static_cast<float>(clientHeight);
  core.MouseX = static_cast<int>(sx * static_cast<float>(core.MouseX));
  core.MouseY = static_cast<int>(sy * static_cast<float>(core.MouseY));
}

void PressButton(win::Window* window, int bit) {
  g_CoreData.MouseButtons |= bit;
  if (win::GetFocus() != window) win::SetFocus(window);
}

// "PARENT|" + a number, while no parent is known: a host tells the engine its window number.
bool TakeParentNumber(const char* text) {
  if (!text || std::strlen(text) <= kParentPrefixLength) return false;
  if (strncasecmp(text, kParentPrefix, kParentPrefixLength) != 0) return false;
  g_CoreData.ParentWindowNumber = std::atoi(text + kParentPrefixLength);
  return true;
}

intptr_t HandleSetText(win::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const char* text = reinterpret_cast<const char*>(lParam);
  if (g_CoreData.ParentWindowNumber == 0) {
    if (TakeParentNumber(text)) return 0;
    return win::DefWindowProc(window, message, wParam, lParam);
  }
  // With a host, the editor plug-in takes the text; it is never loaded in this program.
  return win::DefWindowProc(window, message, wParam, lParam);
}

void Repaint(win::Window* window) {
  win::PaintInfo paint;
  if (win::BeginPaint(window, &paint)) {
    // The GDI console's bitmap, when there is one. (The button-face fill around excluded
    // present rectangles has nothing to paint on: the window shows only what the device
    // presents.)
    if (PrintConsoleHasBitmap()) PaintPrintConsole(window);
    win::EndPaint(window, &paint);
  }
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  if (g_CoreData.WindowMode == 1 && t.g_EndDisplayScene && t.g_PresentFrame &&
      t.g_BeginDisplayScene) {
    t.g_EndDisplayScene();
    t.g_PresentFrame();
    t.g_BeginDisplayScene();
  }
}
}  // namespace

void AppendTypedChar(uint8_t character) {
  CoreData& core = g_CoreData;
  if (core.TypedText && core.TypedText[0] == '\0') g_TypedTextLength = 0;
  g_TypedChar = character;
  g_LastTypedChar = character;
  if (!core.TypedText) {
    g_TypedTextCapacity = 32;
    g_TypedTextLength = 0;
    core.TypedText = new char[g_TypedTextCapacity]();
  }
  if (g_TypedTextLength > g_TypedTextCapacity - 4) {
    const int capacity = g_TypedTextCapacity * 2;
    char* grown = new char[capacity]();
    std::memcpy(grown, core.TypedText, g_TypedTextLength + 1);
    delete[] core.TypedText;
    core.TypedText = grown;
    g_TypedTextCapacity = capacity;
  }
  core.TypedText[g_TypedTextLength++] = static_cast<char>(character);
  core.TypedText[g_TypedTextLength] = '\0';
}

intptr_t CoreWindowProc(win::Window* window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam) {
  CoreData& core = g_CoreData;
  switch (message) {
    case win::kWmDestroy:
    case win::kWmNcDestroy:
      RequestQuit();
      return win::DefWindowProc(window, message, wParam, lParam);
    case win::kWmClose:
      RequestQuit();  // the window stays; the game's loop ends
      return 1;
    case win::kWmKeyDown:
      g_LastKeyCode = static_cast<uint16_t>(wParam);
      if (wParam == win::kVkEscape) {
        WriteHostState();
        if (core.EscapeKeyEnabled) RequestQuit();
      }
      return 1;
    case win::kWmKeyUp:
      g_LastTypedChar = 0;
      g_LastKeyCode = 0;
      return 1;
    case win::kWmSysKeyDown:
      g_LastKeyCode = static_cast<uint16_t>(wParam);
      return win::DefWindowProc(window, message, wParam, lParam);
    case win::kWmSysKeyUp:
      g_LastKeyCode = 0;
      return 1;
    case win::kWmChar:
      AppendTypedChar(static_cast<uint8_t>(wParam));
      return 1;
    case win::kWmMouseMove:
      StoreMousePosition(window, lParam);
      if (g_CurrentCursor) win::SetCursor(g_CurrentCursor);
      return win::DefWindowProc(window, message, wParam, lParam);
    // Buttons are cleared on release: a release without a press (the press went to another
    // window) must not leave a button held.
    case win::kWmLButtonDown:
      PressButton(window, 1);
      return win::DefWindowProc(window, message, wParam, lParam);
    case win::kWmLButtonUp:
      core.MouseButtons &= ~1;
      return win::DefWindowProc(window, message, wParam, lParam);
    case win::kWmRButtonDown:
      PressButton(window, 2);
      return win::DefWindowProc(window, message, wParam, lParam);
    case win::kWmRButtonUp:
      core.MouseButtons &= ~2;
      return win::DefWindowProc(window, message, wParam, lParam);
    case win::kWmActivate: {
      const uint32_t state = win::LoWord(wParam);
      const bool fromSelf = lParam == 0 || reinterpret_cast<win::Window*>(lParam) == window;
      if (fromSelf && (state == win::kWaActive || state == win::kWaClickActive))
        core.WindowActivated = 1;
      return win::DefWindowProc(window, message, wParam, lParam);
    }
    case win::kWmSetText:
      return HandleSetText(window, message, wParam, lParam);
    case win::kWmEraseBkgnd:
      return 1;
    case win::kWmPaint:
    case win::kWmMove:
    case win::kWmSize:
    case win::kWmSizing:
    case win::kWmMoving:
      Repaint(window);
      return 1;
    case kCoreShowCursorMessage:
      if (wParam == 0) win::ShowCursor(false);
      else if (wParam == 1) win::ShowCursor(true);
      return 1;
    default:
      return win::DefWindowProc(window, message, wParam, lParam);
  }
}

intptr_t SetCursorShape(int shape) {
  if (shape < 0 || shape >= 32) return shape;
  win::Cursor* cursor = shape == 0   ? g_ArrowCursor
                        : shape == 1 ? g_BusyCursor
                                     : g_PointerCursors[shape - 2];
  g_CurrentCursor = cursor;
  return reinterpret_cast<intptr_t>(win::SetCursor(cursor));
}

int SendToDebugger(int code, const void* data, int size) {
  // The debugger is a window of another program; this platform sees only the engine's own
  // windows, so it is looked for first and nothing is written when it is missing.
  if (size < 0 || (size > 0 && !data)) return 0;
  win::Window* debugger = win::FindWindow(nullptr, kDebuggerWindowTitle);
  if (!debugger) return 0;
  return static_cast<int>(win::SendMessage(debugger, kDebuggerMessage,
                                           static_cast<uintptr_t>(code), 0));
}

void SendTextToDebugger(const char* text) {
  char* buffer = new char[1024];
  std::snprintf(buffer, 1024, "%s", text ? text : "");
  SendToDebugger(31, buffer, static_cast<int>(std::strlen(buffer)));
  delete[] buffer;
  WriteHostState();
}

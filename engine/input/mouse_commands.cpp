// Mouse commands and typed text. The position is the window procedure's (CoreData::MouseX/Y);
// every mouse command, those two included, also reads the mouse device so that no movement is
// lost between the commands that report it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/runtime_error.h"
#include "engine/input/input_module.h"
#include "engine/input/input_state.h"
#include "platform/win/window.h"

namespace pi = platform::input;
namespace win = platform::win;

pi::MouseState g_MouseState = {};
int g_MouseMoveX = 0, g_MouseMoveY = 0, g_MouseMoveZ = 0;
int g_MouseWheel = 0;

namespace {

// The read itself, without the not-available error (for MouseX/MouseY, whose answer does not
// come from the device).
bool ReadMouseDevice() {
  if (!g_MouseDevice) {
    g_MouseState = {};
    return false;
  }
  if (g_MouseDevice->GetDeviceState(sizeof g_MouseState, &g_MouseState) != pi::kDiOk) {
    g_MouseDevice->Acquire();
    if (g_MouseDevice->GetDeviceState(sizeof g_MouseState, &g_MouseState) != pi::kDiOk) {
      g_MouseState = {};
      return true;
    }
  }
  g_MouseMoveX += g_MouseState.x;
  g_MouseMoveY += g_MouseState.y;
  g_MouseMoveZ += g_MouseState.z;
  g_MouseWheel += g_MouseState.z;
  return true;
}

int TakeMovement(int& accumulator) {
  if (!UpdateMouseState()) return 0;
  const int moved = accumulator;
  accumulator = 0;
  return moved;
}

}  // namespace

bool UpdateMouseState() {
  if (ReadMouseDevice()) return true;
  RunTimeError(kErrorNotAvailable);
  return false;
}

int MouseX() {
  ReadMouseDevice();
  return g_InputCoreData ? g_InputCoreData->MouseX : 0;
}

int MouseY() {
  ReadMouseDevice();
  return g_InputCoreData ? g_InputCoreData->MouseY : 0;
}

int MouseZ() {
  UpdateMouseState();
  return g_MouseWheel;
}

int MouseClick() {
  if (!UpdateMouseState()) return 0;
  int bits = 0;
  for (int button = 0; button < 4; ++button)
    if (g_MouseState.buttons[button] & 0x80) bits |= 1 << button;
  return bits;
}

int MouseMoveX() { return TakeMovement(g_MouseMoveX); }
int MouseMoveY() { return TakeMovement(g_MouseMoveY); }
int MouseMoveZ() { return TakeMovement(g_MouseMoveZ); }

void HideMouse() {
  if (!g_InputCoreData || g_InputCoreData->MouseVisible != 1) return;
  g_InputCoreData->MouseVisible = 0;
  win::ShowCursor(false);
}

void ShowMouse() {
  if (!g_InputCoreData || g_InputCoreData->MouseVisible != 0) return;
  g_InputCoreData->MouseVisible = 1;
  win::ShowCursor(true);
}

void PositionMouse(int x, int y) {
  if (!g_InputCoreData) return;
  win::Window* window = g_InputCoreData->WindowHandle;
  win::Rect client, frame;
  if (!win::GetClientRect(window, &client) || !win::GetWindowRect(window, &frame)) return;
  const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
  if (clientWidth <= 0 || clientHeight <= 0) return;
  // From window-size units (what MouseX and MouseY report) to client pixels.
  const float scaleX = static_cast<float>(g_InputCoreData->WindowWidth) / static_cast<float>(clientWidth);
  const float scaleY = static_cast<float>(g_InputCoreData->WindowHeight) / static_cast<float>(clientHeight);
  // In 64 bits: a place far outside the window is still a place, which the window layer brings
  // to the nearest edge of what the display carries.
  auto toClient = [](int value, float scale) -> int64_t {
    if (scale == 0.0f) return 0;
    return static_cast<int64_t>(std::clamp(std::trunc(static_cast<float>(value) / scale), -1e15f, 1e15f));
  };
  int64_t screenX = toClient(x, scaleX), screenY = toClient(y, scaleY);
  if (frame.bottom - frame.top != clientHeight) {  // a framed window
    const int border = (frame.right - frame.left - clientWidth) / 2;
    screenX += frame.left + border;
    screenY += frame.bottom - clientHeight - border;
  } else {
    // No frame: the client area starts at the window's position on the screen.
    screenX += frame.left;
    screenY += frame.top;
  }
  auto toInt = [](int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); };
  g_InputCoreData->MouseX = x;
  g_InputCoreData->MouseY = y;
  win::SetCursorPos(toInt(screenX), toInt(screenY));
}

void ChangeMouse(int shape) {
  if (g_InputCoreData && g_InputCoreData->SetCursorShapeCallback)
    g_InputCoreData->SetCursorShapeCallback(shape);
}

void ClearEntryBuffer() {
  if (g_InputCoreData && g_InputCoreData->TypedText) g_InputCoreData->TypedText[0] = '\0';
}

char* GetEntryString() {
  if (!g_InputCoreData || !g_InputCoreData->TypedText) return nullptr;
  return NewInputString(g_InputCoreData->TypedText);
}

int ApiMouseX() { return MouseX(); }
int ApiMouseY() { return MouseY(); }
int ApiMouseZ() { return MouseZ(); }
int ApiMouseClick() { return MouseClick(); }
int ApiMouseMoveX() { return MouseMoveX(); }
int ApiMouseMoveY() { return MouseMoveY(); }
int ApiMouseMoveZ() { return MouseMoveZ(); }
void ApiHideMouse() { HideMouse(); }
void ApiShowMouse() { ShowMouse(); }
void ApiPositionMouse(int x, int y) { PositionMouse(x, y); }
void ApiChangeMouse(int shape) { ChangeMouse(shape); }
void ApiClearEntryBuffer() { ClearEntryBuffer(); }
char* ApiGetEntryString() { return GetEntryString(); }
char* ApiGetEntryStringCopy() { return GetEntryString(); }

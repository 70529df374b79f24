// Keyboard commands: every one reads the keyboard first (immediate mode) and tests the state
// byte of a DirectInput scan code; a key is down while its top bit is set.
#include <cstring>

#include "engine/core/runtime_error.h"
#include "engine/input/input_module.h"
#include "engine/input/input_state.h"

namespace pi = platform::input;

uint8_t g_KeyState[256] = {};

bool UpdateKeyboardState() {
  if (!g_KeyboardDevice) {
    std::memset(g_KeyState, 0, sizeof g_KeyState);
    RunTimeError(kErrorNotAvailable);
    return false;
  }
  if (g_KeyboardDevice->GetDeviceState(sizeof g_KeyState, g_KeyState) != pi::kDiOk) {
    // In the background (or after losing the device) every key reads as up; try to take the
    // keyboard back for the next call.
    g_KeyboardDevice->Acquire();
    std::memset(g_KeyState, 0, sizeof g_KeyState);
  }
  return true;
}

namespace {

int Down(uint8_t scanCode) { return (g_KeyState[scanCode] & 0x80) ? 1 : 0; }

int ReadKey(uint8_t scanCode) {
  UpdateKeyboardState();
  return Down(scanCode);
}

}  // namespace

int UpKey() { return ReadKey(pi::kDikUp); }
int DownKey() { return ReadKey(pi::kDikDown); }
int LeftKey() { return ReadKey(pi::kDikLeft); }
int RightKey() { return ReadKey(pi::kDikRight); }
int EscapeKey() { return ReadKey(pi::kDikEscape); }
int ReturnKey() { return ReadKey(pi::kDikReturn); }

int ControlKey() {
  UpdateKeyboardState();
  return Down(pi::kDikLControl) | Down(pi::kDikRControl);
}

int ShiftKey() {
  UpdateKeyboardState();
  return Down(pi::kDikLShift) | Down(pi::kDikRShift);
}

// The space key is tested on its whole state byte, not only the top bit.
int SpaceKey() {
  UpdateKeyboardState();
  return g_KeyState[pi::kDikSpace] != 0 ? 1 : 0;
}

int KeyState(int scanCode) {
  UpdateKeyboardState();
  if (scanCode < 0 || scanCode > 255) return 0;  // the state has 256 entries
  return Down(static_cast<uint8_t>(scanCode));
}

int ScanCode() {
  UpdateKeyboardState();
  for (int code = 0; code < 256; ++code)
    if (g_KeyState[code] != 0) return code;
  return 0;
}

int ApiUpKey() { return UpKey(); }
int ApiDownKey() { return DownKey(); }
int ApiLeftKey() { return LeftKey(); }
int ApiRightKey() { return RightKey(); }
int ApiControlKey() { return ControlKey(); }
int ApiShiftKey() { return ShiftKey(); }
int ApiSpaceKey() { return SpaceKey(); }
int ApiEscapeKey() { return EscapeKey(); }
int ApiReturnKey() { return ReturnKey(); }
int ApiKeyState(int scanCode) { return KeyState(scanCode); }
int ApiScanCode() { return ScanCode(); }

// The input module: the keyboard, the mouse and one game controller read through the DirectInput
// stand-in in immediate mode (every command reads its device when called), the text typed into
// the window, the cursor's visibility, position and shape, and the clipboard and registry
// commands. Its lifecycle entries are declared in engine/core/module_entries.h.
//
// Mouse positions come from the window procedure (CoreData::MouseX/MouseY, in window-size
// units); movement, the wheel (120 per notch) and the four buttons come from the mouse device.
// Commands whose device could not be made raise error 116 (not available) and answer 0.
#pragma once

// ---- Keyboard (1 or 0) ----
int UpKey();
int ApiUpKey();
int DownKey();
int ApiDownKey();
int LeftKey();
int ApiLeftKey();
int RightKey();
int ApiRightKey();
int ControlKey();
int ApiControlKey();
int ShiftKey();
int ApiShiftKey();
int SpaceKey();
int ApiSpaceKey();
int EscapeKey();
int ApiEscapeKey();
int ReturnKey();
int ApiReturnKey();
int KeyState(int scanCode);  // scan codes outside 0..255 read as up
int ApiKeyState(int scanCode);
int ScanCode();              // the lowest scan code held, 0 when none
int ApiScanCode();

// ---- Typed text ----
void ClearEntryBuffer();
void ApiClearEntryBuffer();
char* GetEntryString();      // a new string (the core's allocation callback)
char* ApiGetEntryString();
char* ApiGetEntryStringCopy();

// ---- Mouse ----
int MouseX();
int ApiMouseX();
int MouseY();
int ApiMouseY();
int MouseZ();
int ApiMouseZ();
int MouseClick();            // bits 1 left, 2 right, 4 middle, 8 X1
int ApiMouseClick();
int MouseMoveX();
int ApiMouseMoveX();
int MouseMoveY();
int ApiMouseMoveY();
int MouseMoveZ();
int ApiMouseMoveZ();
void HideMouse();
void ApiHideMouse();
void ShowMouse();
void ApiShowMouse();
void PositionMouse(int x, int y);
void ApiPositionMouse(int x, int y);
void ChangeMouse(int shape);
void ApiChangeMouse(int shape);

// ---- Clipboard and registry (values under HKEY_LOCAL_MACHINE) ----
void WriteClipboard(const char* text);
void ApiWriteClipboard(const char* text);
char* ReadClipboard();  // a new string, or null when the clipboard holds no text
char* ApiReadClipboard();
void WriteRegistryDword(const char* keyPath, const char* valueName, int value);
void ApiWriteRegistryDword(const char* keyPath, const char* valueName, int value);
int ReadRegistryDword(const char* keyPath, const char* valueName);  // 0 when missing
int ApiReadRegistryDword(const char* keyPath, const char* valueName);
void SetRegistryString(const char* keyPath, const char* valueName, const char* text);
void ApiSetRegistryString(const char* keyPath, const char* valueName, const char* text);
void ApiSetRegistryStringCopy(const char* keyPath, const char* valueName, const char* text);
char* GetRegistryString(const char* keyPath, const char* valueName);  // a new string, or null
char* ApiGetRegistryString(const char* keyPath, const char* valueName);
char* ApiGetRegistryStringCopy(const char* keyPath, const char* valueName);

// ---- Game controllers (axes -1000 to 1000) ----
void SetControlDeviceByName(const char* name);
void ApiSetControlDeviceByName(const char* name);
void SetControlDevice(const char* name, int ordinal);  // error 4001 when nothing is selected
void ApiSetControlDevice(const char* name, int ordinal);
char* GetControlDeviceName();
char* ApiGetControlDeviceName();
void PerformChecklistForControlDevices();
void ApiPerformChecklistForControlDevices();
int JoystickUp();
int ApiJoystickUp();
int JoystickDown();
int ApiJoystickDown();
int JoystickLeft();
int ApiJoystickLeft();
int JoystickRight();
int ApiJoystickRight();
int JoystickX();
int ApiJoystickX();
int JoystickY();
int ApiJoystickY();
int JoystickZ();
int ApiJoystickZ();
int JoystickFireA();
int ApiJoystickFireA();
int JoystickFireB();
int ApiJoystickFireB();
int JoystickFireC();
int ApiJoystickFireC();
int JoystickFireD();
int ApiJoystickFireD();
int JoystickFireX(unsigned button);  // 0 for buttons above 31
int ApiJoystickFireX(unsigned button);
int ApiJoystickFireXCopy(unsigned button);
int JoystickSliderA();
int ApiJoystickSliderA();
int JoystickSliderB();
int ApiJoystickSliderB();
int JoystickSliderC();
int ApiJoystickSliderC();
int JoystickSliderD();
int ApiJoystickSliderD();
int JoystickTwistX();
int ApiJoystickTwistX();
int JoystickTwistY();
int ApiJoystickTwistY();
int JoystickTwistZ();
int ApiJoystickTwistZ();
int JoystickHatAngle(unsigned hat);  // hundredths of degrees; -1 for hats above 3
int ApiJoystickHatAngle(unsigned hat);
int ControlDeviceX();
int ApiControlDeviceX();
int ControlDeviceY();
int ApiControlDeviceY();
int ControlDeviceZ();
int ApiControlDeviceZ();

// ---- Force feedback (magnitudes 0 to 100, durations in milliseconds, 0 = endless) ----
// Errors: 4101 no force-feedback controller, 4102 magnitude above 100, 4103 negative duration,
// 4104 angle above 360.
void ForceUp(unsigned magnitude);
void ApiForceUp(unsigned magnitude);
void ForceDown(unsigned magnitude);
void ApiForceDown(unsigned magnitude);
void ForceLeft(unsigned magnitude);
void ApiForceLeft(unsigned magnitude);
void ForceRight(unsigned magnitude);
void ApiForceRight(unsigned magnitude);
void ForceAngle(unsigned magnitude, unsigned angle, int duration);
void ApiForceAngle(unsigned magnitude, unsigned angle, int duration);
void ForcePeriodicShort(unsigned magnitude, int duration);
void ApiForcePeriodicShort(unsigned magnitude, int duration);
void ForcePrepare(unsigned magnitude, int duration);
void ApiForcePrepare(unsigned magnitude, int duration);
void ForcePeriodicLong(unsigned magnitude, int duration);
void ApiForcePeriodicLong(unsigned magnitude, int duration);
void ForceDamper(unsigned magnitude, int duration);
void ApiForceDamper(unsigned magnitude, int duration);
void ForceStopAll();
void ApiForceStopAll();
void ForceAutoCenterOn();
void ApiForceAutoCenterOn();
void ForceAutoCenterOff();
void ApiForceAutoCenterOff();
// The effect's duration in microseconds for a duration argument (d ms plus 50; 0 = endless).
unsigned EffectDuration(int milliseconds);

// The input module's lifecycle: the DirectInput object, the keyboard and the mouse.
#include <cstring>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/input/input_state.h"

namespace pi = platform::input;

// Creates the DirectInput object, opens the keyboard, the mouse and a first controller on it, and
// releases them all. InputConstructor has to run before InputPassCoreData, which opens the devices
// because only the core data brings the window they are tied to. Passing core data again closes
// and reopens every device. If the keyboard or the mouse can't be set up, the DirectInput object
// goes as well.
pi::DirectInput* g_DirectInput = nullptr;
pi::Device* g_KeyboardDevice = nullptr;
pi::Device* g_MouseDevice = nullptr;
CoreData* g_InputCoreData = nullptr;
void (*g_InputAllocOrFree)(char** block, int size) = nullptr;

namespace {

// Takes the pointer by reference so the global is nulled too, which makes a repeated release do
// nothing.
void ReleaseDevice(pi::Device*& device) {
  if (!device) return;
  device->Unacquire();
  device->Release();
  device = nullptr;
}

// A failed creation step: everything goes (as the destructor does), then the message.
bool FailCreation(const char* message) {
  // This also clears g_DirectInput, so later core data opens no devices until InputConstructor has
  // run again.
  InputDestructor();
  ReportModuleError(message);
  return false;
}

// Needs g_InputCoreData, which InputPassCoreData has checked. Foreground access delivers keys only
// while the window is in front, and the data format must be set before Acquire can succeed.
bool CreateKeyboardDevice() {
  if (!g_DirectInput || g_DirectInput->CreateDevice(pi::kGuidSysKeyboard, &g_KeyboardDevice) != pi::kDiOk)
    return FailCreation("Unable to access keyboard for input library");
  if (g_KeyboardDevice->SetDataFormat(&pi::kDataFormatKeyboard) != pi::kDiOk)
    return FailCreation("Failed to set data format for keyboard in input library");
  if (g_KeyboardDevice->SetCooperativeLevel(g_InputCoreData->WindowHandle,
                                            pi::kDisclNonExclusive | pi::kDisclForeground) != pi::kDiOk)
    return FailCreation("Failed to set cooperative level for keyboard in input library");
  g_KeyboardDevice->Acquire();  // may fail in the background; the first read acquires again
  return true;
}

// A failure here takes the already opened keyboard down too, through FailCreation.
bool CreateMouseDevice() {
  if (!g_DirectInput || g_DirectInput->CreateDevice(pi::kGuidSysMouse, &g_MouseDevice) != pi::kDiOk)
    return FailCreation("Unable to access mouse for input library");
  if (g_MouseDevice->SetCooperativeLevel(g_InputCoreData->WindowHandle,
                                         pi::kDisclNonExclusive | pi::kDisclForeground) != pi::kDiOk)
    return FailCreation("Failed to set cooperative level for mouse in input library");
  if (g_MouseDevice->SetDataFormat(&pi::kDataFormatMouse) != pi::kDiOk)
    return FailCreation("Failed to set data format for mouse in input library");
  g_MouseDevice->Acquire();
  return true;
}

}  // namespace

void ReleaseInputDevices() {
  ReleaseControlDevice();
  ReleaseDevice(g_KeyboardDevice);
  ReleaseDevice(g_MouseDevice);
}

void InputConstructor(InstanceHandle instance) {
  // Runs on a repeated call as well, so keys held earlier read as up until the next device read.
  std::memset(g_KeyState, 0, sizeof g_KeyState);
  if (g_DirectInput) return;  // constructed already: keep the object and its devices
  if (pi::DirectInput8Create(instance, pi::kDirectInputVersion, pi::kIidDirectInput8A, &g_DirectInput) != pi::kDiOk) {
    g_DirectInput = nullptr;
    ReportModuleError("Unable to create DirectInput interface");
    return;
  }
  ClearControllerState();
}

void InputDestructor() {
  if (!g_DirectInput) return;
  // The devices go before the object that created them.
  ReleaseInputDevices();
  g_DirectInput->Release();
  g_DirectInput = nullptr;
}

void InputSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

// A null core only closes the devices and forgets the callback, after which NewInputString returns
// null.
void InputPassCoreData(CoreData* core) {
  g_InputCoreData = core;
  g_InputAllocOrFree = core ? core->AllocOrFreeCallback : nullptr;
  g_MouseWheel = 0;
  // Old devices must go first: creating new ones overwrites the global pointers, which would leak
  // the old objects.
  ReleaseInputDevices();
  if (!core || !g_DirectInput) return;  // no input object: every device command says so
  if (!CreateKeyboardDevice()) return;
  if (!CreateMouseDevice()) return;
  // Comes last and its outcome is ignored, because a missing controller is no failure of the
  // module.
  SelectFirstControlDevice();
}

void InputUpdate() {}
void InputRefreshD3D(int) {}

void ApiInputConstructor(InstanceHandle instance) { InputConstructor(instance); }
void ApiInputDestructor() { InputDestructor(); }
void ApiInputSetErrorHandler(int* errorCode) { InputSetErrorHandler(errorCode); }
void ApiInputPassCoreData(CoreData* core) { InputPassCoreData(core); }
void ApiInputUpdate() { InputUpdate(); }
void ApiInputRefreshD3D(int mode) { InputRefreshD3D(mode); }

void FillInputSlots(ModuleFunctionTable& table) {
  table.g_InputConstructor = ApiInputConstructor;
  table.g_InputDestructor = ApiInputDestructor;
  table.g_InputSetErrorHandler = ApiInputSetErrorHandler;
  table.g_InputPassCoreData = ApiInputPassCoreData;
  table.g_InputUpdate = ApiInputUpdate;
  table.g_InputRefreshD3D = ApiInputRefreshD3D;
}

// The extra bytes include the terminator: "abc" with the default of 1 takes 4 bytes. Passing 0
// would leave the text unterminated. The block comes from the core's callback, so it must be freed
// the way the core expects.
char* NewInputString(const char* text, int extraBytes) {
  if (!g_InputAllocOrFree) return nullptr;
  const int length = static_cast<int>(std::strlen(text));
  char* block = nullptr;
  g_InputAllocOrFree(&block, length + extraBytes);
  if (!block) return nullptr;
  std::memset(block, 0, length + extraBytes);
  std::memcpy(block, text, length);
  return block;
}

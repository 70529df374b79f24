// Game controllers: the selection (force-feedback controllers first), the reads through a
// snapshot of the controller's state, and the listing into the checklist.
#include <algorithm>
#include <cstring>

#include "engine/core/checklist.h"
#include "engine/core/runtime_error.h"
#include "engine/input/controller_state.h"
#include "engine/input/input_module.h"

namespace pi = platform::input;

// Keeps one game controller open and answers commands from it. Selection stores a wanted name and
// ordinal, then searches the attached devices in up to two passes; the enumeration callback opens
// the match and leaves it in g_ControlDevice. Every axis, button and hat command reads the device
// afresh into g_JoystickLive, so nothing has to be updated beforehand. The checklist runs its own
// enumerations and leaves the selected controller alone. Selection needs g_DirectInput to exist,
// and the force commands rely on the device, the flag and the effect slots kept here.
pi::Device* g_ControlDevice = nullptr;
char g_WantedControlName[kControllerNameSize] = {};
int g_WantedControlOrdinal = 0;
char g_ControlDeviceName[kControllerNameSize] = {};
uint8_t g_ForceFeedback = 0;
pi::JoystickState2 g_JoystickLive = {};
pi::JoystickState2 g_JoystickSnapshot = {};
pi::Effect* g_EffectSlots[kEffectSlotCount + 1] = {};

namespace {

constexpr int kErrorNoController = 4001;

// Clearing the whole buffer first guarantees the terminator, since the copy never reaches the last
// byte. A null name gives an empty string, which the enumeration callback takes as "any name".
void CopyName(char (&buffer)[kControllerNameSize], const char* name) {
  std::memset(buffer, 0, sizeof buffer);
  if (name) std::strncpy(buffer, name, sizeof buffer - 1);  // 255 characters at most
}

// Opens the device that matches both the wanted name and the wanted ordinal, then stops the
// enumeration. The counter advances before any test, so an ordinal is a position in the whole
// pass, devices with other names included.
int ControllerEnumCallback(const pi::DeviceInstance* device, void* context) {
  int& counter = *static_cast<int*>(context);
  const int ordinal = counter++;
  if (g_WantedControlName[0] && std::strcmp(g_WantedControlName, device->productName) != 0) return pi::kDiEnumContinue;
  if (ordinal != g_WantedControlOrdinal) return pi::kDiEnumContinue;
  pi::Device* controller = nullptr;
  // A device that can't be opened ends this pass without a selection, because no later device gets
  // the same ordinal.
  if (g_DirectInput->CreateDevice(device->guidInstance, &controller) != pi::kDiOk) return pi::kDiEnumContinue;
  const platform::win::Window* window = g_InputCoreData ? g_InputCoreData->WindowHandle : nullptr;
  // DirectInput plays force feedback only with exclusive access; background access keeps the
  // controller readable while another window has the focus. Until it is stored in g_ControlDevice
  // the new device belongs to this function, so a failure must release it here.
  if (controller->SetCooperativeLevel(const_cast<platform::win::Window*>(window), pi::kDisclExclusive | pi::kDisclBackground) != pi::kDiOk ||
      controller->SetDataFormat(&pi::kDataFormatJoystick2) != pi::kDiOk) {
    controller->Release();
    return pi::kDiEnumContinue;
  }
  // Only X, Y and Z get this range. It has to be set before Acquire, as DirectInput refuses to
  // change it on an acquired device.
  for (uint32_t offset : {pi::kJoystickOffsetX, pi::kJoystickOffsetY, pi::kJoystickOffsetZ}) {
    pi::PropertyRange range{{sizeof(pi::PropertyRange), sizeof(pi::PropertyHeader), offset, pi::kDiphByOffset}, -1000, 1000};
    controller->SetProperty(pi::kDiPropRange, &range.header);
  }
  // Switches off the centring spring for the whole device, so it doesn't add to the effects played
  // later. The result is ignored: a controller without this property is still selected.
  pi::PropertyDword autoCenter{{sizeof(pi::PropertyDword), sizeof(pi::PropertyHeader), 0, pi::kDiphDevice}, pi::kDiPropAutoCenterOff};
  controller->SetProperty(pi::kDiPropAutoCenter, &autoCenter.header);
  if (g_ControlDevice) {
    g_ControlDevice->Unacquire();
    g_ControlDevice->Release();
  }
  g_ControlDevice = controller;
  g_ControlDevice->Acquire();
  // Writes back what was really chosen, so a search with an empty name ends with the product's
  // name, which SelectControlDevice then copies to g_ControlDeviceName.
  CopyName(g_WantedControlName, device->productName);
  g_WantedControlOrdinal = ordinal;
  return pi::kDiEnumStop;
}

// The first pass lists only force-feedback controllers, the second all attached ones, and the
// counter restarts for each. With a plain controller A and a force-feedback controller B, an empty
// name and ordinal 0 select B, even where A would lead the second pass.
bool SelectControlDevice() {
  // The old controller goes before the search, so a failed selection leaves none selected.
  ReleaseControlDevice();
  if (!g_DirectInput) return false;
  for (uint32_t flags : {pi::kDiEdflAttachedOnly | pi::kDiEdflForceFeedback, pi::kDiEdflAttachedOnly}) {
    int counter = 0;
    g_DirectInput->EnumDevices(pi::kDi8DevClassGameCtrl, ControllerEnumCallback, &counter, flags);
    if (g_ControlDevice) {
      std::memcpy(g_ControlDeviceName, g_WantedControlName, sizeof g_ControlDeviceName);
      g_ForceFeedback = (flags & pi::kDiEdflForceFeedback) ? 1 : 0;
      return true;
    }
  }
  return false;
}

void UpdateJoystickState() {
  if (!g_ControlDevice) {
    g_JoystickLive = {};
    return;
  }
  // Only negative results are failures: Poll may return a positive code for devices that need no
  // polling. A lost device is acquired again here, and the read below then goes ahead.
  if (g_ControlDevice->Poll() < 0 && g_ControlDevice->Acquire() < 0) return;  // keeps the last values
  g_ControlDevice->GetDeviceState(sizeof g_JoystickLive, &g_JoystickLive);
}

// Each call reads the device again, so two commands in a row can see different states. The
// returned reference is to a global that the next call overwrites.
const pi::JoystickState2& Snapshot() {
  UpdateJoystickState();
  g_JoystickSnapshot = g_JoystickLive;
  return g_JoystickSnapshot;
}

// DirectInput sets the high bit of a button's byte while it is held. The index isn't checked here;
// callers keep it within 0 to 31.
int Button(unsigned index) { return (Snapshot().buttons[index] & 0x80) ? 1 : 0; }

// The checklist of controllers.
int g_LongestControllerName = 0;

// Leaves the number of devices in ChecklistCount, which the caller zeroed, and the longest name
// without its terminator, from which the entries are sized.
int CountController(const pi::DeviceInstance* device, void*) {
  g_LongestControllerName = std::max(g_LongestControllerName, static_cast<int>(std::strlen(device->productName)));
  ++g_InputCoreData->ChecklistCount;
  return pi::kDiEnumContinue;
}

// ChecklistCount is both the number filled and the next index. If two devices were counted and a
// third is plugged in before this pass, the third call finds 2 >= 2 and skips it.
int FillController(const pi::DeviceInstance* device, void* context) {
  const int counted = *static_cast<int*>(context);
  CoreData& core = *g_InputCoreData;
  if (core.ChecklistCount >= counted) return pi::kDiEnumContinue;  // entries exist for the counted ones only
  ChecklistEntry& entry = core.ChecklistEntries[core.ChecklistCount];
  entry.ValueA = entry.ValueB = entry.ValueC = entry.ValueD = 0;
  std::strncpy(entry.String, device->productName, static_cast<size_t>(entry.StringCapacity));
  // The terminator sits at index StringCapacity, so the buffer must hold one byte more than the
  // capacity.
  entry.String[entry.StringCapacity] = '\0';
  ++core.ChecklistCount;
  return pi::kDiEnumContinue;
}

// Matches by product name, so two controllers with the same name are both marked.
int MarkForceFeedback(const pi::DeviceInstance* device, void*) {
  CoreData& core = *g_InputCoreData;
  for (int i = 0; i < core.ChecklistCount; ++i)
    if (std::strcmp(core.ChecklistEntries[i].String, device->productName) == 0) core.ChecklistEntries[i].ValueA = 1;
  return pi::kDiEnumContinue;
}

}  // namespace

// Forgets the pointers without releasing them, so it fits only where nothing is held, as right
// after the DirectInput object is created. ReleaseControlDevice is the one that gives objects
// back.
void ClearControllerState() {
  g_ControlDevice = nullptr;
  std::memset(g_WantedControlName, 0, sizeof g_WantedControlName);
  std::memset(g_ControlDeviceName, 0, sizeof g_ControlDeviceName);
  g_WantedControlOrdinal = 0;
  g_ForceFeedback = 0;
  for (pi::Effect*& slot : g_EffectSlots) slot = nullptr;
}

// Effects are released before the device that made them, and their slots are emptied so that the
// next controller gets its own. The wanted name and ordinal survive, because SelectControlDevice
// calls this before it searches by them.
void ReleaseControlDevice() {
  for (pi::Effect*& slot : g_EffectSlots) {
    if (slot) slot->Release();
    slot = nullptr;
  }
  if (g_ControlDevice) {
    g_ControlDevice->Unacquire();
    g_ControlDevice->Release();
  }
  g_ControlDevice = nullptr;
  g_ForceFeedback = 0;
}

// An empty name with ordinal 0 accepts the first device of either pass. Finding none raises no
// error, unlike SetControlDevice.
void SelectFirstControlDevice() {
  std::memset(g_WantedControlName, 0, sizeof g_WantedControlName);
  g_WantedControlOrdinal = 0;
  SelectControlDevice();
}

void SetControlDevice(const char* name, int ordinal) {
  CopyName(g_WantedControlName, name);
  g_WantedControlOrdinal = ordinal;
  if (!SelectControlDevice()) RunTimeError(kErrorNoController);
}

void SetControlDeviceByName(const char* name) { SetControlDevice(name, 0); }

char* GetControlDeviceName() { return NewInputString(g_ControlDeviceName); }

void PerformChecklistForControlDevices() {
  if (!g_InputCoreData) return;
  CoreData& core = *g_InputCoreData;
  core.ChecklistCount = 0;
  core.ChecklistHasValues = 1;
  core.ChecklistHasStrings = 1;
  if (!g_DirectInput) {
    core.ChecklistHasEntries = 0;
    return;
  }
  g_LongestControllerName = 0;
  g_DirectInput->EnumDevices(pi::kDi8DevClassGameCtrl, CountController, nullptr, pi::kDiEdflAttachedOnly);
  // The count is kept aside because ChecklistCount restarts from 0 as the fill index.
  int counted = core.ChecklistCount;
  for (int index = 0; index < counted; ++index) EnsureChecklistEntry(index, g_LongestControllerName);
  core.ChecklistCount = 0;
  if (g_DirectInput->EnumDevices(pi::kDi8DevClassGameCtrl, FillController, &counted, pi::kDiEdflAttachedOnly) < 0) {
    core.ChecklistHasEntries = 0;
    return;
  }
  // Has to follow the fill pass, since it looks devices up by the names stored there.
  g_DirectInput->EnumDevices(pi::kDi8DevClassGameCtrl, MarkForceFeedback, nullptr,
                             pi::kDiEdflAttachedOnly | pi::kDiEdflForceFeedback);
  core.ChecklistHasEntries = 1;
}

// Y grows downwards, so up is negative. There is no dead zone: a reading of -1 already counts as
// up.
int JoystickUp() { return Snapshot().y < 0 ? 1 : 0; }
int JoystickDown() { return Snapshot().y > 0 ? 1 : 0; }
int JoystickLeft() { return Snapshot().x < 0 ? 1 : 0; }
int JoystickRight() { return Snapshot().x > 0 ? 1 : 0; }
int JoystickX() { return Snapshot().x; }
int JoystickY() { return Snapshot().y; }
int JoystickZ() { return Snapshot().z; }
int JoystickFireA() { return Button(0); }
int JoystickFireB() { return Button(1); }
int JoystickFireC() { return Button(2); }
int JoystickFireD() { return Button(3); }
int JoystickFireX(unsigned button) { return button <= 31 ? Button(button) : 0; }
int JoystickSliderA() { return Snapshot().slider[0]; }
int JoystickSliderB() { return Snapshot().slider[1]; }
int JoystickSliderC() { return Snapshot().vslider[0]; }
int JoystickSliderD() { return Snapshot().vslider[1]; }
int JoystickTwistX() { return Snapshot().rx; }
int JoystickTwistY() { return Snapshot().ry; }
int JoystickTwistZ() { return Snapshot().rz; }
// Clockwise from the top, so 9000 is right. A centred hat reported as 0xFFFFFFFF also becomes -1
// through the cast.
int JoystickHatAngle(unsigned hat) {
  const pi::JoystickState2& state = Snapshot();
  return hat <= 3 ? static_cast<int>(state.pov[hat]) : -1;
}
// Reads the live state directly and leaves g_JoystickSnapshot as it was.
int ControlDeviceX() {
  UpdateJoystickState();
  return g_JoystickLive.x;
}
int ControlDeviceY() {
  UpdateJoystickState();
  return g_JoystickLive.y;
}
int ControlDeviceZ() {
  UpdateJoystickState();
  return g_JoystickLive.z;
}

void ApiSetControlDeviceByName(const char* name) { SetControlDeviceByName(name); }
void ApiSetControlDevice(const char* name, int ordinal) { SetControlDevice(name, ordinal); }
char* ApiGetControlDeviceName() { return GetControlDeviceName(); }
void ApiPerformChecklistForControlDevices() { PerformChecklistForControlDevices(); }
int ApiJoystickUp() { return JoystickUp(); }
int ApiJoystickDown() { return JoystickDown(); }
int ApiJoystickLeft() { return JoystickLeft(); }
int ApiJoystickRight() { return JoystickRight(); }
int ApiJoystickX() { return JoystickX(); }
int ApiJoystickY() { return JoystickY(); }
int ApiJoystickZ() { return JoystickZ(); }
int ApiJoystickFireA() { return JoystickFireA(); }
int ApiJoystickFireB() { return JoystickFireB(); }
int ApiJoystickFireC() { return JoystickFireC(); }
int ApiJoystickFireD() { return JoystickFireD(); }
int ApiJoystickFireX(unsigned button) { return JoystickFireX(button); }
int ApiJoystickFireXCopy(unsigned button) { return JoystickFireX(button); }
int ApiJoystickSliderA() { return JoystickSliderA(); }
int ApiJoystickSliderB() { return JoystickSliderB(); }
int ApiJoystickSliderC() { return JoystickSliderC(); }
int ApiJoystickSliderD() { return JoystickSliderD(); }
int ApiJoystickTwistX() { return JoystickTwistX(); }
int ApiJoystickTwistY() { return JoystickTwistY(); }
int ApiJoystickTwistZ() { return JoystickTwistZ(); }
int ApiJoystickHatAngle(unsigned hat) { return JoystickHatAngle(hat); }
int ApiControlDeviceX() { return ControlDeviceX(); }
int ApiControlDeviceY() { return ControlDeviceY(); }
int ApiControlDeviceZ() { return ControlDeviceZ(); }

// The input object and the device behaviour every device shares.
#include <SDL.h>

#include <cstring>
#include <vector>

#include "platform/input/device_base.h"
#include "platform/win/window.h"

namespace platform::input {

// Implements what the devices share and the factory object that lists and creates them. A caller
// gets the factory from DirectInput8Create, finds a device through EnumDevices or a system GUID,
// and must set a data format before Acquire. Mouse and controller reads first pass through
// CheckRead, which tests format, acquisition and focus. Format and cooperative level can change
// only while the device is unacquired, and a read without focus ends the acquisition, so the
// caller must acquire again.
const DataFormat kDataFormatKeyboard = {256};
const DataFormat kDataFormatMouse = {16};
const DataFormat kDataFormatJoystick2 = {272};

uint32_t DeviceBase::Release() {
  if (--references_ > 0) return references_;
  Unacquire();
  delete this;
  return 0;
}

// The format is accepted by record size alone: a mouse takes 16 bytes, so the 256-byte keyboard
// format is refused. Only the fact that one was set is kept.
Result DeviceBase::SetDataFormat(const DataFormat* format) {
  if (!format || format->dataSize != stateSize_) return kDiErrInvalidParam;
  if (acquired_) return kDiErrAcquired;
  formatSet_ = true;
  return kDiOk;
}

// Exactly one flag of each pair is needed: exclusive with foreground (0x5) passes, while 0x3 fails
// for naming both share modes. Nothing is stored until the last check passes.
Result DeviceBase::SetCooperativeLevel(win::Window* window, uint32_t flags) {
  const uint32_t share = flags & (kDisclExclusive | kDisclNonExclusive);
  const uint32_t place = flags & (kDisclForeground | kDisclBackground);
  if (share == 0 || share == (kDisclExclusive | kDisclNonExclusive)) return kDiErrInvalidParam;
  if (place == 0 || place == (kDisclForeground | kDisclBackground)) return kDiErrInvalidParam;
  // A foreground device follows its window, so it needs a real one.
  if ((place & kDisclForeground) && !win::IsWindow(window)) return kDiErrHandle;
  if (acquired_) return kDiErrAcquired;
  level_ = flags;
  window_ = window;
  return kDiOk;
}

bool DeviceBase::HasFocus() const {
  if (!(level_ & kDisclForeground)) return true;
  SDL_Window* sdl = win::GetSdlWindow(window_);
  // The null test comes first because SDL reports a null focus window when none has the focus, and
  // two nulls would compare equal.
  return sdl && SDL_GetKeyboardFocus() == sdl;
}

Result DeviceBase::Acquire() {
  if (!formatSet_) return kDiErrInvalidParam;
  if (acquired_) return kDiNoEffect;
  SDL_PumpEvents();  // focus changes reach SDL only through its event pump
  if (!HasFocus()) return kDiErrOtherAppHasPrio;
  acquired_ = true;
  // Runs after the pump above, so the mouse's hook also discards movement that this pump
  // delivered.
  OnAcquire();
  return kDiOk;
}

Result DeviceBase::Unacquire() {
  if (!acquired_) return kDiNoEffect;
  acquired_ = false;
  return kDiOk;
}

Result DeviceBase::CheckRead(uint32_t size, const void* data) {
  if (!formatSet_ || size != stateSize_ || !data) return kDiErrInvalidParam;
  if (!acquired_) return kDiErrNotAcquired;
  SDL_PumpEvents();
  if (!HasFocus()) {
    acquired_ = false;  // as DirectInput does when the window goes to the background
    return kDiErrInputLost;
  }
  return kDiOk;
}

namespace {

class DirectInputObject final : public DirectInput {
 public:
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    if (--references_ > 0) return references_;
    delete this;
    return 0;
  }
  // A GUID that is neither system device is taken as a controller's instance GUID; a null result
  // from its factory becomes kDiErrDeviceNotReg.
  Result CreateDevice(const Guid& guid, Device** device) override {
    if (!device) return kDiErrInvalidParam;
    *device = nullptr;
    if (guid == kGuidSysKeyboard) *device = CreateKeyboardDevice();
    else if (guid == kGuidSysMouse) *device = CreateMouseDevice();
    else *device = CreateJoystickDevice(guid);
    return *device ? kDiOk : kDiErrDeviceNotReg;
  }

  Result EnumDevices(uint32_t deviceClass, EnumDevicesCallback callback, void* context, uint32_t flags) override {
    if (!callback || deviceClass > kDi8DevClassGameCtrl) return kDiErrInvalidParam;
    std::vector<DeviceInstance> devices;
    const bool forceOnly = (flags & kDiEdflForceFeedback) != 0;
    auto system = [&](const Guid& guid, uint32_t type, const char* name) {
      DeviceInstance d{guid, guid, type, {}, {}};
      // Copying one byte less than the buffer keeps the final zero from the initialiser, so a long
      // name is cut but still terminated.
      std::strncpy(d.instanceName, name, sizeof d.instanceName - 1);
      std::strncpy(d.productName, name, sizeof d.productName - 1);
      devices.push_back(d);
    };
    if (!forceOnly && (deviceClass == kDi8DevClassAll || deviceClass == kDi8DevClassPointer))
      system(kGuidSysMouse, kDi8DevTypeMouse, "Mouse");
    if (!forceOnly && (deviceClass == kDi8DevClassAll || deviceClass == kDi8DevClassKeyboard))
      system(kGuidSysKeyboard, kDi8DevTypeKeyboard, "Keyboard");
    if (deviceClass == kDi8DevClassAll || deviceClass == kDi8DevClassGameCtrl)
      for (const ControllerEntry& c : ListControllers())
        if (!forceOnly || c.forceFeedback) devices.push_back(c.instance);
    // Callbacks start only once the list is complete. The records live in this local vector, so a
    // callback must copy what it wants to keep.
    for (const DeviceInstance& d : devices)
      if (callback(&d, context) == kDiEnumStop) break;
    return kDiOk;
  }

 private:
  uint32_t references_ = 1;
};

}  // namespace

Result DirectInput8Create(void*, uint32_t version, const Guid& interfaceId, DirectInput** out) {
  if (!out) return kDiErrInvalidParam;
  *out = nullptr;
  // Only an exact version passes: 0x0700 is reported as old, 0x0900 as beta.
  if (version < kDirectInputVersion) return kDiErrOldDirectInputVersion;
  if (version > kDirectInputVersion) return kDiErrBetaDirectInputVersion;
  if (!(interfaceId == kIidDirectInput8A)) return kDiErrNoInterface;
  if (!win::EnsureVideo()) return kDiErrNotInitialized;
  *out = new DirectInputObject();
  return kDiOk;
}

}  // namespace platform::input

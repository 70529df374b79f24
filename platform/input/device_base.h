// Internal to platform/input: what every device shares (reference count, data format,
// cooperative level, acquisition and the foreground rule).
#pragma once

#include <vector>

#include "platform/input/input.h"

namespace platform::input {

class DeviceBase : public Device {
 public:
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override;
  Result SetDataFormat(const DataFormat* format) override;
  Result SetCooperativeLevel(win::Window* window, uint32_t flags) override;
  Result Acquire() override;
  Result Unacquire() override;

 protected:
  explicit DeviceBase(uint32_t stateSize) : stateSize_(stateSize) {}
  // The common checks of a read: format set, size right, acquired, window still in front.
  // kDiOk when the device may be read.
  Result CheckRead(uint32_t size, const void* data);
  // Called when the device becomes acquired, so it starts from a fresh state.
  virtual void OnAcquire() {}
  bool HasFocus() const;

 private:
  uint32_t references_ = 1;
  uint32_t stateSize_;
  bool formatSet_ = false;
  bool acquired_ = false;
  uint32_t level_ = 0;
  win::Window* window_ = nullptr;
};

Device* CreateKeyboardDevice();
Device* CreateMouseDevice();

}  // namespace platform::input

namespace platform::input {

// Game controllers (joystick.cpp).
bool EnsureJoysticks();
// Lists the attached controllers as DirectInput device instances.
struct ControllerEntry {
  DeviceInstance instance;
  bool forceFeedback;
};
std::vector<ControllerEntry> ListControllers();
Device* CreateJoystickDevice(const Guid& instance);  // null when no such controller

}  // namespace platform::input

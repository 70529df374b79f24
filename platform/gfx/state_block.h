// State blocks: a mask of what they hold and the values captured or recorded for it. Internal to
// the graphics device.
#pragma once
#include "platform/gfx/device_impl.h"

namespace platform::gfx {

class StateBlockImpl final : public StateBlock, public DeviceObject {
 public:
  StateBlockImpl(DeviceImpl* device, const StateMask& mask);
  ~StateBlockImpl() override;
  uint32_t AddRef() override { return AddPublicRef(); }
  uint32_t Release() override { return ReleasePublicRef(); }
  Result Capture() override;
  Result Apply() override;

  // Bindings recorded or captured hold an internal reference, as the device's own do.
  template <class T> void Hold(T*& slot, T* value) { Rebind(slot, value); }

  DeviceState state{};
  StateMask mask;
};

}  // namespace platform::gfx

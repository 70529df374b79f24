// The Direct3D object over the shared GL context: one adapter, synthesised display modes, format
// questions answered for what the device can make, and the capability table. Internal.
#pragma once
#include <memory>
#include <vector>

#include "platform/gfx/device_impl.h"
#include "platform/gfx/gl_context.h"

namespace platform::gfx {

// The capability table reported for this device: chosen on purpose, not read from GL (only the
// size limits are).
Caps BuildDeviceCaps(const GlContext& gl);

class Direct3DImpl final : public Direct3D {
 public:
  explicit Direct3DImpl(std::shared_ptr<GlContext> gl);
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override;

  uint32_t GetAdapterCount() override { return 1; }
  Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) override;
  uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override;
  Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out) override;
  Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override;
  Result CheckDeviceType(uint32_t adapter, DeviceType type, Format adapterFormat, Format backBufferFormat,
                         int32_t windowed) override;
  Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                           ResourceType resourceType, Format checkFormat) override;
  Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format, int32_t windowed,
                                    MultiSampleType multiSample, uint32_t* qualityLevels) override;
  Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat, Format renderTargetFormat,
                                Format depthStencilFormat) override;
  Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) override;
  Result CreateDevice(uint32_t adapter, DeviceType type, win::Window* focusWindow, uint32_t behaviourFlags,
                      PresentParameters* params, Device** device) override;

  Caps DeviceCapsTable() const;

 private:
  ~Direct3DImpl() override = default;

  uint32_t refs_ = 1;
  std::shared_ptr<GlContext> gl_;
  DisplayMode desktop_{};
  std::vector<DisplayMode> sizes_;  // ascending; the format is filled in per query
  Caps caps_{};
};

}  // namespace platform::gfx

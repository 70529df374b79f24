// The Direct3D object: the adapter, its display modes, format questions and device creation.
#include "platform/gfx/direct3d.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform::gfx {

namespace {

// One override for the whole process, shared by every Direct3DImpl. While it is empty, each object
// answers with the table it built itself.
std::optional<Caps>& CapsOverride() {
  static std::optional<Caps> caps;
  return caps;
}

// Display formats offered: the desktop's 32-bit ones, and the 16-bit ones so 16-bit modes can be asked for.
bool DisplayFormat(Format f) {
  return f == kFmtX8R8G8B8 || f == kFmtA8R8G8B8 || f == kFmtR5G6B5 || f == kFmtX1R5G5B5 || f == kFmtA1R5G5B5;
}

// Candidates only: the constructor drops sizes larger than the desktop in either dimension and
// sorts the rest, so the order here does not matter.
const uint32_t kStandardSizes[][2] = {
    {640, 480},   {720, 480},   {720, 576},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
    {1280, 768},  {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},  {1366, 768},  {1440, 900},
    {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600},
    {3840, 2160},
};

}  // namespace

// The table is copied, so the caller's may go away afterwards; null clears the override. Objects
// that already exist follow the change at their next caps query, because DeviceCapsTable looks
// here every time.
void SetDeviceCapsOverride(const Caps* caps) {
  if (caps) CapsOverride() = *caps;
  else CapsOverride().reset();
}

// Returns null on a version mismatch, before GL is touched, or when no context can be had. The new
// object starts with one reference, which the caller gives up through Release.
Direct3D* CreateDirect3D(uint32_t sdkVersion) {
  if (sdkVersion != kSdkVersion) return nullptr;
  std::shared_ptr<GlContext> gl = GlContext::Acquire();
  if (!gl) return nullptr;
  return new Direct3DImpl(std::move(gl));
}

Direct3DImpl::Direct3DImpl(std::shared_ptr<GlContext> gl) : gl_(std::move(gl)) {
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
    desktop.w = 1024;
    desktop.h = 768;
  }
  // A refresh rate of 0 means SDL does not know it, and 60 stands in. Every synthesised mode then
  // carries this same rate.
  desktop_ = {uint32_t(desktop.w), uint32_t(desktop.h), desktop.refresh_rate > 0 ? uint32_t(desktop.refresh_rate) : 60u,
              kFmtX8R8G8B8};
  // SDL lists modes largest first, or only the desktop's: the list is made here, smallest first.
  for (const auto& size : kStandardSizes)
    if (size[0] <= desktop_.width && size[1] <= desktop_.height && !(size[0] == desktop_.width && size[1] == desktop_.height))
      sizes_.push_back({size[0], size[1], desktop_.refreshRate, kFmtUnknown});
  // The loop skips the desktop's own size, so it is added here exactly once, whether or not it is
  // a standard one. A 1920x1080 desktop keeps 16 smaller sizes and gets 17 modes; 1600x1200 is
  // dropped for its height alone.
  sizes_.push_back({desktop_.width, desktop_.height, desktop_.refreshRate, kFmtUnknown});
  // Width decides first, then height: 1280x720 comes before 1280x1024. EnumAdapterModes indexes
  // this order, so it must not change after construction.
  std::sort(sizes_.begin(), sizes_.end(), [](const DisplayMode& a, const DisplayMode& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  caps_ = BuildDeviceCaps(*gl_);
}

// Returns the references left. At 0 the object has deleted itself, so the caller must not touch it
// again.
uint32_t Direct3DImpl::Release() {
  if (refs_ == 0) return 0;
  if (--refs_ > 0) return refs_;
  delete this;
  return 0;
}

Caps Direct3DImpl::DeviceCapsTable() const { return CapsOverride() ? *CapsOverride() : caps_; }

Result Direct3DImpl::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* id) {
  if (adapter != 0 || !id) return kInvalidCall;
  // Fields not filled in below then read as zero instead of whatever the caller's memory held.
  std::memset(id, 0, sizeof(*id));
  std::snprintf(id->driver, sizeof(id->driver), "korvex-gl");
  std::snprintf(id->description, sizeof(id->description), "%s", gl_->Renderer().c_str());
  std::snprintf(id->deviceName, sizeof(id->deviceName), "\\\\.\\DISPLAY1");
  return kOk;
}

// Every display format has the same sizes, and any other format has none. Valid mode numbers run
// from 0 to this count minus one.
uint32_t Direct3DImpl::GetAdapterModeCount(uint32_t adapter, Format format) {
  return adapter == 0 && DisplayFormat(format) ? uint32_t(sizes_.size()) : 0;
}

Result Direct3DImpl::EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out) {
  if (adapter != 0 || !out || !DisplayFormat(format) || mode >= sizes_.size()) return kInvalidCall;
  *out = sizes_[mode];
  // The stored sizes carry kFmtUnknown; setting the format on the caller's copy lets one list
  // serve all the display formats.
  out->format = format;
  return kOk;
}

// This is the desktop as it was when the object was constructed; a later change of mode is not
// seen here.
Result Direct3DImpl::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) {
  if (adapter != 0 || !mode) return kInvalidCall;
  *mode = desktop_;
  return kOk;
}

Result Direct3DImpl::CheckDeviceType(uint32_t adapter, DeviceType type, Format adapterFormat, Format backBufferFormat,
                                     int32_t windowed) {
  if (adapter != 0) return kInvalidCall;
  if (type != kDevTypeHal || !DisplayFormat(adapterFormat)) return kNotAvailable;
  // Leaving the back buffer format open is accepted only for a windowed device.
  if (backBufferFormat == kFmtUnknown) return windowed ? kOk : kNotAvailable;
  // The two formats need not match: an R5G6B5 back buffer passes on an X8R8G8B8 adapter format,
  // full screen too.
  return DisplayFormat(backBufferFormat) ? kOk : kNotAvailable;
}

Result Direct3DImpl::CheckDeviceFormat(uint32_t adapter, DeviceType type, Format, uint32_t usage,
                                       ResourceType resourceType, Format checkFormat) {
  if (adapter != 0) return kInvalidCall;
  if (type != kDevTypeHal) return kNotAvailable;
  const FormatInfo& info = GetFormatInfo(checkFormat);
  // Buffers are settled before usage is looked at, so usage flags do not affect their answer.
  if (resourceType == kRtypeVertexBuffer) return checkFormat == kFmtVertexData ? kOk : kNotAvailable;
  if (resourceType == kRtypeIndexBuffer)
    return checkFormat == kFmtIndex16 || checkFormat == kFmtIndex32 ? kOk : kNotAvailable;
  // Depth-stencil usage is decided entirely here, so a render target flag set along with it is not
  // examined.
  if (usage & kUsageDepthStencil)
    return info.kind == FormatKind::kDepth && DepthFormatOffered(checkFormat) &&
                   resourceType != kRtypeVolumeTexture && resourceType != kRtypeCubeTexture
               ? kOk
               : kNotAvailable;
  if (info.kind == FormatKind::kDepth) return kNotAvailable;  // colour usages of depth formats
  // Compressed formats stop here when asked for as render targets, though they pass as plain
  // textures below.
  if ((usage & kUsageRenderTarget) && (info.kind != FormatKind::kColor || !info.renderable)) return kNotAvailable;
  if (resourceType == kRtypeVolumeTexture && (usage & kUsageRenderTarget)) return kNotAvailable;
  return info.kind == FormatKind::kColor || info.kind == FormatKind::kCompressed ? kOk : kNotAvailable;
}

// Sample counts from 2 up to what GL allows for colour and depth-stencil textures together, one
// quality level each; the non-maskable type is not offered.
Result Direct3DImpl::CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format, int32_t,
                                                MultiSampleType multiSample, uint32_t* qualityLevels) {
  if (adapter != 0) return kInvalidCall;
  if (type != kDevTypeHal) return kNotAvailable;
  // Without multisampling the format is not checked at all. Otherwise, with a GL limit of 8, a
  // count of 4 passes and 16 does not.
  if (multiSample != kMultiSampleNone) {
    const FormatInfo& info = GetFormatInfo(format);
    const bool drawable = info.kind == FormatKind::kDepth || (info.kind == FormatKind::kColor && info.renderable);
    if (!drawable || multiSample < 2 || multiSample > 16 || int(multiSample) > gl_->MaxSamples())
      return kNotAvailable;
  }
  // Written only on success; a refused query leaves the caller's value as it was.
  if (qualityLevels) *qualityLevels = 1;
  return kOk;
}

Result Direct3DImpl::CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format, Format renderTargetFormat,
                                            Format depthStencilFormat) {
  if (adapter != 0) return kInvalidCall;
  // Colour and depth formats are judged separately: any renderable colour format goes with any
  // depth format on offer.
  const FormatInfo& colour = GetFormatInfo(renderTargetFormat);
  if (type != kDevTypeHal || colour.kind != FormatKind::kColor || !colour.renderable ||
      !DepthFormatOffered(depthStencilFormat))
    return kNotAvailable;
  return kOk;
}

Result Direct3DImpl::GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) {
  if (adapter != 0 || !caps) return kInvalidCall;
  if (type != kDevTypeHal) return kNotAvailable;
  *caps = DeviceCapsTable();
  return kOk;
}

Result Direct3DImpl::CreateDevice(uint32_t adapter, DeviceType type, win::Window* focusWindow,
                                  uint32_t behaviourFlags, PresentParameters* params, Device** device) {
  if (adapter != 0 || !params || !device) return kInvalidCall;
  if (type != kDevTypeHal) return kNotAvailable;
  // Only the adapter, the type and the two pointers are checked above; the focus window, flags and
  // contents of params go on as given. The device is handed this object's own GL context.
  return DeviceImpl::Create(this, gl_, focusWindow, behaviourFlags, params, device);
}

}  // namespace platform::gfx

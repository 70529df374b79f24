// The Direct3D object, the adapters and their display modes, and the one device: created (and
// re-created) when a display mode is set, with the core window sized to the mode.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/core/runtime_error.h"
#include "engine/display/display_module.h"
#include "engine/display/display_state.h"
#include "platform/win/files.h"
#include "platform/win/system.h"
#include "platform/win/window.h"

namespace gfx = platform::gfx;
namespace win = platform::win;

// Holds the display state shared by the module and manages the Direct3D object, the adapter list
// and the single device. DisplayConstructor creates the object and lists the modes,
// DisplayPassCoreData connects the core data, and SetDisplayMode checks a request before
// SetUpDevice turns it into present parameters and CreateDisplayDevice replaces the device. The
// window is then sized and a scene begun. Passing the core data again with phase 1 takes the
// device's surfaces. Scenes and surfaces must be let go before their device, and the device before
// the Direct3D object.
DisplayState g_Display;
// Points at the caller's block and does not own it. It is null until DisplayPassCoreData has run,
// so code that can run earlier tests it first.
CoreData* g_DisplayCoreData = nullptr;

namespace {
// Display errors.
constexpr int kErrorBadSize = 1501, kErrorBadDepth = 1502, kErrorBadWindowed = 1503,
              kErrorNoMode16 = 1505, kErrorNoMode32 = 1507, kErrorBadVertexProcessing = 1508,
              kErrorBadLockable = 1509, kErrorNoDirect3D = 1510, kErrorInvalidCall = 1511,
              kErrorNotAvailable = 1512, kErrorOutOfVideoMemory = 1513, kErrorDepth24 = 1514;

// The order here is the order of each adapter's mode list, and so decides which mode comes first
// or last when several share a size and depth.
constexpr gfx::Format kEnumeratedFormats[] = {gfx::kFmtX8R8G8B8, gfx::kFmtA8R8G8B8,
                                              gfx::kFmtX1R5G5B5, gfx::kFmtA1R5G5B5,
                                              gfx::kFmtR5G6B5,   gfx::kFmtA2R10G10B10};
// Tried from left to right, and the first that fits is used, so the order is an order of
// preference.
constexpr uint32_t kDepthStencilCandidates[] = {75, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                                40, 41, 50, 51, 52, 60, 61, 62, 63, 64, 70, 71,
                                                73, 80, 77, 79};
// Short names for the two processing flags between which SetDisplayMode chooses; the software one
// is also the fallback in CreateDisplayDevice.
constexpr uint32_t kSoftwareVertexProcessing = gfx::kCreateSoftwareVertexProcessing;
constexpr uint32_t kHardwareVertexProcessing = gfx::kCreateHardwareVertexProcessing;

// Sends a failure both ways: the text to the module's report and the number to the program's
// run-time error. Callers still have to return false themselves.
void Fail(int code, const char* message) {
  ReportModuleError(message);
  RunTimeError(code);
}

// Needs a Direct3D object, which DisplayConstructor has checked. A failed query is reported and
// the loop goes on, so an adapter keeps its place in the list even when some of its details could
// not be read.
void EnumerateAdapters() {
  gfx::Direct3D* d3d = g_Display.direct3D;
  const uint32_t count = d3d->GetAdapterCount();
  g_Display.adapters.assign(count, AdapterRecord{});
  for (uint32_t a = 0; a < count; ++a) {
    AdapterRecord& adapter = g_Display.adapters[a];
    if (gfx::Failed(d3d->GetAdapterDisplayMode(a, &adapter.desktopMode)))
      ReportModuleError("Unable to read the adapter's display mode");
    if (gfx::Failed(d3d->GetDeviceCaps(a, gfx::kDevTypeHal, &adapter.caps)))
      ReportModuleError("Unable to read the device capabilities");
    if (gfx::Failed(d3d->GetAdapterIdentifier(a, 0, &adapter.identifier)))
      ReportModuleError("Unable to read the adapter identifier");
    // The length is bounded, so a description without a terminator cannot lead the read past 255
    // characters.
    adapter.name.assign(adapter.identifier.description,
                        strnlen(adapter.identifier.description, 255));
    // Of a run of modes that differ only in refresh rate, the first is kept.
    for (gfx::Format format : kEnumeratedFormats) {
      const uint32_t modes = d3d->GetAdapterModeCount(a, format);
      // Starts afresh for each format, so the same size listed in two formats gives two entries.
      bool havePrevious = false;
      gfx::DisplayMode previous{};
      for (uint32_t m = 0; m < modes; ++m) {
        gfx::DisplayMode mode{};
        // A mode that cannot be read is passed over and does not become the one to compare with.
        if (gfx::Failed(d3d->EnumAdapterModes(a, format, m, &mode))) continue;
        // Compares with the mode just before, so repeats fold when they are neighbours: 800x600 at
        // 60, 75 and 85 Hz followed by 1024x768 gives two entries, the first with its 60 Hz rate.
        const bool same = havePrevious && mode.width == previous.width &&
                          mode.height == previous.height &&
                          FormatBits(mode.format) == FormatBits(previous.format);
        if (!same) adapter.modes.push_back(mode);
        previous = mode;
        havePrevious = true;
      }
    }
  }
}

// A host's settings file names the window to render into; read one key of it.
std::string ReadIniString(const std::string& path, const char* section, const char* key) {
  // A file that cannot be opened makes the first read fail, so the result is an empty string, the
  // same as for a missing key.
  std::ifstream file(win::ResolvePath(path));
  std::string line, current;
  auto trim = [](std::string text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    const size_t end = text.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
  };
  auto same = [](const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; };
  while (std::getline(file, line)) {
    line = trim(line);
    // Dropping empty lines here is what allows front() and back() to be called below.
    if (line.empty() || line[0] == ';') continue;
    // Both brackets are required, so the line has at least two characters and size() - 2 cannot
    // wrap round.
    if (line.front() == '[' && line.back() == ']') {
      current = trim(line.substr(1, line.size() - 2));
      continue;
    }
    // The line is split at its first equals sign, so the value may contain more of them: "Main
    // Window = Tool = 2" gives "Tool = 2". Section and key are compared without regard to case,
    // the first match wins, and the value is cut to 259 characters.
    const size_t equals = line.find('=');
    if (equals != std::string::npos && same(current, section) &&
        same(trim(line.substr(0, equals)), key))
      return trim(line.substr(equals + 1)).substr(0, 259);
  }
  return std::string();
}

// The host's child window becomes the device window. Only the engine's own windows can be
// seen on this platform, so both are matched exactly by title.
void FindHostWindow(CoreData* core) {
  if (!core->HostIniPath) return;
  std::string path(core->HostIniPath);
  // Four characters are about to be replaced, and at least one must be left in front of them as
  // the name.
  if (path.size() < 5) return;
  // Swaps a three-letter extension with its dot: "host.exe" becomes "host.ini" in the same folder.
  path.replace(path.size() - 4, 4, ".ini");
  g_Display.hostMainWindowName = ReadIniString(path, "External", "Main Window");
  g_Display.hostChildWindowName = ReadIniString(path, "External", "Child Window");
  // A missing key gives an empty name; such a name, or one of a single character, counts as no
  // host.
  if (g_Display.hostMainWindowName.size() <= 1) return;
  // The main window must exist before its child is looked for. Leaving at any of these tests keeps
  // the core's own window in use.
  if (!win::FindWindow(nullptr, g_Display.hostMainWindowName.c_str())) return;
  win::Window* child = win::FindWindow(nullptr, g_Display.hostChildWindowName.c_str());
  if (!child) return;
  // The core data points at the child just until the device exists; CreateDisplayDevice then puts
  // the core's own window back. deviceWindow keeps the child for later devices.
  core->WindowHandle = child;
  g_Display.deviceWindow = child;
  g_Display.hostWindowFound = true;
}

// A candidate has to pass two tests: usable as a depth-stencil surface under the adapter format,
// and able to work with this back buffer format. If none passes, the format already stored is
// returned, so the caller's assignment changes nothing.
gfx::Format FindDepthStencilFormat(gfx::Format adapterFormat, gfx::Format backBufferFormat) {
  gfx::Direct3D* d3d = g_Display.direct3D;
  for (uint32_t code : kDepthStencilCandidates) {
    const auto candidate = static_cast<gfx::Format>(code);
    if (gfx::Failed(d3d->CheckDeviceFormat(0, gfx::kDevTypeHal, adapterFormat,
                                           gfx::kUsageDepthStencil, gfx::kRtypeSurface,
                                           candidate)))
      continue;
    if (gfx::Failed(d3d->CheckDepthStencilMatch(0, gfx::kDevTypeHal, adapterFormat,
                                                backBufferFormat, candidate)))
      continue;
    return candidate;
  }
  ReportModuleError("No depth-stencil format fits the back buffer");
  return g_Display.depthStencilFormat;
}

// Replaces the device with one made from the present parameters, which SetUpDevice must have
// filled. The old device is gone before the new one is tried, so a failure leaves no device at
// all; ChangeDisplayMode relies on that to recognise it.
bool CreateDisplayDevice() {
  DisplayState& d = g_Display;
  gfx::DisplayMode current{};
  d.direct3D->GetAdapterDisplayMode(0, &current);
  // The scene is ended while its device still exists, and the surfaces are released next because a
  // reference to one keeps the old device alive.
  EndDisplayScene();
  ReleaseDisplaySurfaces();
  if (d.device) {
    d.device->Release();
    d.device = nullptr;
  }
  // Cleared for each new device, so the flag tells about the current one and not about an earlier
  // fallback.
  if (g_DisplayCoreData) g_DisplayCoreData->SoftwareVertexFallback = 0;

  win::Window* window = d.presentParameters.deviceWindow;
  gfx::Result result = d.direct3D->CreateDevice(0, gfx::kDevTypeHal, window, d.behaviourFlags,
                                                &d.presentParameters, &d.device);
  if (gfx::Failed(result)) {
    // When the requested flags are refused, software vertex processing is tried with the same
    // present parameters. The flag set below lets the rest of the engine know that the fallback is
    // in use.
    result = d.direct3D->CreateDevice(0, gfx::kDevTypeHal, window, kSoftwareVertexProcessing,
                                      &d.presentParameters, &d.device);
    if (gfx::Succeeded(result) && g_DisplayCoreData) g_DisplayCoreData->SoftwareVertexFallback = 1;
  }
  if (gfx::Failed(result)) {
    // Makes sure that the other functions, which test this pointer before drawing, see that there
    // is no device.
    d.device = nullptr;
    if (result == gfx::kInvalidCall) Fail(kErrorInvalidCall, "Device creation: invalid call");
    else if (result == gfx::kNotAvailable) Fail(kErrorNotAvailable, "Device creation: not available");
    else if (result == gfx::kOutOfVideoMemory) Fail(kErrorOutOfVideoMemory, "Device creation: out of video memory");
    else ReportModuleError("Device creation failed");
    return false;
  }
  if (d.hostWindowFound && g_DisplayCoreData) g_DisplayCoreData->WindowHandle = d.coreWindowCopy;

  gfx::Device* device = d.device;
  // A new device starts with Direct3D's default states, so the engine's own starting states have
  // to be set again after each creation.
  device->SetSamplerState(0, gfx::kSampMagFilter, gfx::kTexfLinear);
  device->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfLinear);
  device->SetSamplerState(0, gfx::kSampMipFilter, gfx::kTexfLinear);
  device->SetRenderState(gfx::kRsDitherEnable, 1);
  device->SetRenderState(gfx::kRsZEnable, gfx::kZbTrue);
  device->SetRenderState(gfx::kRsShadeMode, gfx::kShadeGouraud);
  device->SetRenderState(gfx::kRsSpecularEnable, 0);
  device->SetRenderState(gfx::kRsLighting, 1);
  device->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
  // An opaque grey: 0x32 is 50 of 255 in red, green and blue.
  device->SetRenderState(gfx::kRsAmbient, 0xFF323232);
  // Skipped when a parent window number is set. The clear also covers the depth buffer, since
  // hasPresentParameters is already true here.
  if (!g_DisplayCoreData || g_DisplayCoreData->ParentWindowNumber == 0) ClearDisplay(0, 0, 0);
  return true;
}

// Fills the present parameters for the mode and creates the device.
bool SetUpDevice() {
  // Reads the mode fields of g_Display, so SetDisplayMode has to store them before calling.
  DisplayState& d = g_Display;
  if (!d.direct3D) {
    Fail(kErrorNoDirect3D, "No Direct3D object");
    return false;
  }
  gfx::PresentParameters& p = d.presentParameters;
  // Starts from empty values, so nothing is left over from the previous mode.
  p = gfx::PresentParameters{};
  bool lockable = d.lockableBackBuffer != 0;
  p.swapEffect = gfx::kSwapCopy;
  if (d.multiSampleType > 0) {
    uint32_t quality = 0;
    const auto type = static_cast<gfx::MultiSampleType>(d.multiSampleType);
    if (gfx::Succeeded(d.direct3D->CheckDeviceMultiSampleType(
            0, gfx::kDevTypeHal, d.desktopMode.format, d.windowed, type, &quality))) {
      p.multiSampleType = type;
      // Direct3D returns the number of quality levels, and the valid values run from 0 to one
      // less: 4 levels give 3. With none reported, 0 is used.
      p.multiSampleQuality = quality > 0 ? quality - 1 : 0;
      // Only a multisampled back buffer is discarded and cannot be locked; a refused type
      // leaves the ordinary one.
      p.swapEffect = gfx::kSwapDiscard;
      lockable = false;
    }
  }
  p.backBufferWidth = static_cast<uint32_t>(d.modeWidth);
  p.backBufferHeight = static_cast<uint32_t>(d.modeHeight);
  // The copy swap effect allows just one back buffer.
  p.backBufferCount = 1;
  p.enableAutoDepthStencil = 1;
  p.flags = lockable ? uint32_t{gfx::kPresentFlagLockableBackBuffer} : 0u;
  p.fullScreenRefreshRate = 0;
  // Full screen takes the format of a listed mode with this size and depth. The loop does not stop
  // at a match, so the last one wins: a 16-bit size listed in X1R5G5B5 and in R5G6B5 uses R5G6B5,
  // which is enumerated later.
  if (d.windowed == 0) {
    gfx::Format format = gfx::kFmtR8G8B8;
    if (!d.adapters.empty())
      for (const gfx::DisplayMode& mode : d.adapters[0].modes)
        if (static_cast<int>(mode.width) == d.modeWidth &&
            static_cast<int>(mode.height) == d.modeHeight && FormatBits(mode.format) == d.modeDepth)
          format = mode.format;
    p.backBufferFormat = format;
    p.windowed = 0;
  } else {
    // A window shares the desktop with other programs, so its back buffer uses the desktop's
    // format and not the requested depth.
    p.backBufferFormat = d.desktopMode.format;
    p.windowed = 1;
  }
  d.backBufferFormat = p.backBufferFormat;
  // Has to come after the back buffer format is settled, because the depth format is tested
  // against it.
  d.depthStencilFormat = FindDepthStencilFormat(d.desktopMode.format, p.backBufferFormat);
  p.autoDepthStencilFormat = d.depthStencilFormat;
  // An offscreen display is given no device window; otherwise it is the foreground window found at
  // start, a host's child, or the one from OverrideHWND.
  p.deviceWindow = d.offscreen ? nullptr : d.deviceWindow;
  p.presentationInterval = d.vsync ? gfx::kPresentIntervalOne : gfx::kPresentIntervalImmediate;
  // Set before the device is created, because the ClearDisplay call at the end of creation reads
  // it to decide about the depth buffer.
  d.hasPresentParameters = true;
  if (!CreateDisplayDevice()) return false;
  if (!d.device) {
    Fail(kErrorInvalidCall, "No device after creation");
    return false;
  }
  return true;
}

// Width and height are the outer size, borders included. The flags keep position and stacking
// order, so the top-window argument and the two zeros have no effect.
void ResizeWindow(win::Window* window, int width, int height, bool show) {
  win::SetWindowPos(window, win::kHwndTop, 0, 0, width, height,
                    win::kSwpNoMove | win::kSwpNoZOrder | (show ? win::kSwpShowWindow : 0u));
}

// Records the client and frame size for the window mode and resizes the core window where that
// mode asks for it. The caller makes sure that core data is present; without a window nothing is
// recorded.
void SizeWindowToMode() {
  CoreData& core = *g_DisplayCoreData;
  DisplayState& d = g_Display;
  win::Window* window = core.WindowHandle;
  if (!window) return;
  d.savedWindowIcon = win::GetClassIcon(window);
  // In window modes 1, 2 and 4 a window inside a host keeps its outer size; the sizes are recorded
  // all the same.
  const bool hosted = core.ParentWindowNumber != 0;
  switch (core.WindowMode) {
    case 1: {
      d.windowClientWidth = core.DisplayWidth;
      d.windowClientHeight = core.DisplayHeight;
      if (d.firstWindowSizing) {
        // The window was created at the display size: what its client area lacks is the border.
        int clientWidth = 0, clientHeight = 0;
        win::GetClientSize(window, &clientWidth, &clientHeight);
        // For a display width of 800 and a client width of 784 the border is 16, so the window is
        // made 816 wide and its client area becomes 800. Later calls reuse the stored border,
        // since by then the window may no longer have its first size.
        d.windowBorderWidth = core.DisplayWidth - clientWidth;
        d.windowBorderHeight = core.DisplayHeight - clientHeight;
      }
      d.windowFrameWidth = d.windowBorderWidth;
      d.windowFrameHeight = d.windowBorderHeight;
      if (!hosted)
        ResizeWindow(window, core.DisplayWidth + d.windowBorderWidth,
                     core.DisplayHeight + d.windowBorderHeight, true);
      break;
    }
    // Fills the work area, which is the desktop without the task bar.
    case 2: {
      win::Rect work{};
      win::GetWorkArea(&work);
      d.windowClientWidth = work.right - work.left;
      d.windowClientHeight = work.bottom - work.top;
      d.windowFrameWidth = d.windowFrameHeight = 0;
      if (!hosted) ResizeWindow(window, d.windowClientWidth, d.windowClientHeight, false);
      break;
    }
    case 3:
      d.windowClientWidth = d.modeWidth;
      d.windowClientHeight = d.modeHeight;
      d.windowFrameWidth = d.windowFrameHeight = 0;
      ResizeWindow(window, d.windowClientWidth, d.windowClientHeight, false);
      break;
    // Both modes record the full screen size, but mode 0 leaves the window itself as it is.
    case 0:
    case 4:
      d.windowClientWidth = win::GetSystemMetrics(win::kSmCxScreen);
      d.windowClientHeight = win::GetSystemMetrics(win::kSmCyScreen);
      d.windowFrameWidth = d.windowFrameHeight = 0;
      if (core.WindowMode == 4 && !hosted)
        ResizeWindow(window, d.windowClientWidth, d.windowClientHeight, false);
      break;
    default:
      break;
  }
  d.firstWindowSizing = false;
}
}  // namespace

bool DisplayConstructor() {
  // Overwrites the whole state without releasing anything, so an earlier construction has to be
  // ended with DisplayDestructor first.
  g_Display = DisplayState{};
  // The D3DX library is part of this program, so there is nothing to check before using it.
  g_Display.direct3D = gfx::CreateDirect3D(gfx::kSdkVersion);
  // Leaves before the screen saver is touched, so a failed start has nothing to put back.
  if (!g_Display.direct3D) return false;
  EnumerateAdapters();
  g_Display.deviceWindow = win::GetForegroundWindow();
  g_Display.currentAdapter = 0;
  if (!g_Display.adapters.empty()) {
    g_Display.adapterName = g_Display.adapters[0].name;
    g_Display.direct3D->GetAdapterDisplayMode(0, &g_Display.desktopMode);
  }
  // The screen saver stays off while the engine runs; the destructor (and the platform, at
  // exit) put back the state found here.
  g_Display.screenSaverWasActive = win::GetScreenSaverActive();
  // The old setting was read on the line before; in the other order the destructor would restore
  // the changed value.
  win::SetScreenSaverActive(false);
  return true;
}

// Releases in the reverse order of creation: surfaces, device, Direct3D object. The pointers are
// cleared as it goes, so a second call releases nothing twice.
void DisplayDestructor() {
  DisplayState& d = g_Display;
  ReleaseDisplaySurfaces();
  d.hasPresentParameters = false;
  if (d.device) d.device->Release();
  d.device = nullptr;
  if (d.direct3D) d.direct3D->Release();
  d.direct3D = nullptr;
  d.adapters.clear();
  win::SetScreenSaverActive(d.screenSaverWasActive);
}

// Keeps the caller's pointer, so the variable has to live for as long as errors can be reported.
void DisplaySetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

// Phase 0 comes before the first device and connects the data and the window; phase 1 comes after
// it, to clear the screen and take the surfaces. Other phases do nothing.
void DisplayPassCoreData(CoreData* core, int phase) {
  if (phase == 0) {
    g_DisplayCoreData = core;
    if (!core) return;
    // The copy is made before FindHostWindow, which may replace the handle; it is the only way
    // back to the core's own window.
    g_Display.coreWindowCopy = core->WindowHandle;
    FindHostWindow(core);
  } else if (phase == 1) {
    g_DisplayCoreData = core;
    if (!core) return;
    ClearDisplay(0, 0, 0);
    TakeDisplaySurfaces();
  }
}

// Takes effect when SetUpDevice next fills the present parameters; a device that already exists
// keeps its window.
void OverrideHWND(WindowHandle window) {
  if (!window) ReportModuleError("OverrideHWND: no window given");
  g_Display.deviceWindow = window;
}

// Checks the whole request before touching the device, so a refused one leaves the current device
// running. Once the checks are past, the old device is given up whether or not the new one can be
// made.
bool SetDisplayMode(int width, int height, int depth, int windowed, int vertexProcessing,
                    int lockable) {
  DisplayState& d = g_Display;
  if (width <= 0 || height <= 0) {
    Fail(kErrorBadSize, "Display mode: bad size");
    return false;
  }
  // Depth 0 asks for the desktop's depth, and the one found is also written to the core data. It
  // still has to pass the checks below.
  if (depth == 0 && d.direct3D) {
    gfx::DisplayMode desktop{};
    d.direct3D->GetAdapterDisplayMode(0, &desktop);
    depth = FormatBits(desktop.format);
    if (g_DisplayCoreData) g_DisplayCoreData->DisplayDepth = depth;
  }
  if (depth == 24) {
    Fail(kErrorDepth24, "Display mode: 24-bit depth is not supported");
    return false;
  }
  if (depth != 16 && depth != 32) {
    Fail(kErrorBadDepth, "Display mode: unsupported depth");
    return false;
  }
  if (windowed > 1 || windowed < 0) {
    Fail(kErrorBadWindowed, "Display mode: bad windowed flag");
    return false;
  }

  // The first mode of exactly that size and depth; else the first strictly larger one, whose
  // extra size is kept as offsets. Windowed requests too: the back buffer is always a mode's
  // size, so no request makes one larger than the adapter shows (nor a width that doubles past
  // what an int holds).
  const std::vector<gfx::DisplayMode> none;
  const auto& modes = d.adapters.empty() ? none : d.adapters[0].modes;
  const gfx::DisplayMode* exact = nullptr;
  const gfx::DisplayMode* larger = nullptr;
  for (const gfx::DisplayMode& mode : modes) {
    if (FormatBits(mode.format) != depth) continue;
    const int w = static_cast<int>(mode.width), h = static_cast<int>(mode.height);
    if (!exact && w == width && h == height) exact = &mode;
    // Both sides must be larger. With 640x480, 800x600 and 1024x768 listed, 700x500 gives 800x600
    // with offsets 100 and 100, while 800x500 gives 1024x768 with offsets 224 and 268. It is the
    // first in list order, not the smallest.
    if (!larger && w > width && h > height) larger = &mode;
  }
  int offsetX = 0, offsetY = 0;
  if (!exact) {
    if (!larger) {
      Fail(depth == 16 ? kErrorNoMode16 : kErrorNoMode32, "Display mode: no such mode");
      return false;
    }
    offsetX = static_cast<int>(larger->width) - width;
    offsetY = static_cast<int>(larger->height) - height;
    width = static_cast<int>(larger->width);
    height = static_cast<int>(larger->height);
  }

  uint32_t processing = 0;
  // 0 and 64 ask for hardware vertex processing, 1, 2 and 32 for software; other values are
  // refused.
  switch (vertexProcessing) {
    case 0: case 64: processing = kHardwareVertexProcessing; break;
    case 1: case 2: case 32: processing = kSoftwareVertexProcessing; break;
    default:
      Fail(kErrorBadVertexProcessing, "Display mode: bad vertex processing");
      return false;
  }
  if (lockable > 1 || lockable < 0) {
    Fail(kErrorBadLockable, "Display mode: bad lockable flag");
    return false;
  }

  // The stored parameters stop being valid here, and stay so if SetUpDevice fails before filling
  // them.
  d.hasPresentParameters = false;
  // Subtracting the offsets gives back the size that was asked for, 700x500 in place of 800x600,
  // so the same request can be made again later.
  const ModeRequest request{width - offsetX, height - offsetY, depth, windowed, d.doubleWidth,
                            d.multiSampleType, d.vsync};
  // Comes after the request is stored, so setting that request again does not double the width
  // twice.
  if (d.doubleWidth == 1) width *= 2;
  d.modeOffsetX = offsetX;
  d.modeOffsetY = offsetY;
  d.modeWidth = width;
  d.modeHeight = height;
  d.modeDepth = depth;
  d.windowed = windowed;
  d.behaviourFlags = processing | gfx::kCreateMultithreaded;
  d.lockableBackBuffer = lockable != 0;
  if (!SetUpDevice()) {
    ReportModuleError("Display mode: the device could not be created");
    return false;
  }
  // Replaced only after success, so after a failure it still describes the last mode that worked.
  d.activeRequest = request;
  if (g_DisplayCoreData) SizeWindowToMode();
  // The new device has no open scene, and the program expects to be able to draw as soon as the
  // mode is set.
  BeginDisplayScene();

  // A host learns of the change by a set-text message (only when its number names a window).
  if (d.modeSetBefore && g_DisplayCoreData && g_DisplayCoreData->ParentWindowNumber != 0) {
    auto* parent = reinterpret_cast<win::Window*>(
        static_cast<intptr_t>(g_DisplayCoreData->ParentWindowNumber));
    if (win::IsWindow(parent)) win::SetWindowText(parent, "DUZIVOV");
  }
  // Set last, so the first mode sends no message to a host, and ChangeDisplayMode starts
  // refreshing modules from the second one on.
  d.modeSetBefore = true;
  return true;
}

// Hands out the pointer without adding a reference. A caller must not release it, and must ask
// again after a mode change.
gfx::Device* GetDirect3DDevice() { return g_Display.device; }
gfx::Direct3D* GetDirect3D() { return g_Display.direct3D; }

void BeginDisplayScene() {
  DisplayState& d = g_Display;
  // With a host window in use the picture goes to the host's child, so the core's own window is
  // kept hidden.
  if (d.hostWindowFound && d.coreWindowCopy) win::ShowWindow(d.coreWindowCopy, win::kSwHide);
  // Scenes cannot be nested, so one that is already open is left alone. The flag is set only when
  // the device accepted the call, which keeps EndDisplayScene in step.
  if (d.device && !d.sceneBegun && gfx::Succeeded(d.device->BeginScene())) d.sceneBegun = true;
  // Set even when no scene could be begun; GetFrameRate counts the mark and clears it.
  d.newFrameMarked = true;
}

void EndDisplayScene() {
  DisplayState& d = g_Display;
  if (d.device && d.sceneBegun) {
    d.device->EndScene();
    d.sceneBegun = false;
  }
}

void ClearDisplay(int red, int green, int blue) {
  DisplayState& d = g_Display;
  if (!d.device) return;
  // Packs an opaque colour with red above green above blue: 255, 128, 0 gives 0xFFFF8000. Each
  // part is cut to its low 8 bits, so 256 becomes 0.
  const gfx::Color color = 0xFF000000u | (static_cast<uint32_t>(red & 0xFF) << 16) |
                           (static_cast<uint32_t>(green & 0xFF) << 8) |
                           static_cast<uint32_t>(blue & 0xFF);
  uint32_t flags = gfx::kClearTarget;
  // Asking to clear a depth buffer that does not exist makes the whole clear fail, so the flag is
  // added only when the device was made with one.
  if (d.hasPresentParameters && d.presentParameters.enableAutoDepthStencil)
    flags |= gfx::kClearZBuffer;
  d.device->Clear(0, nullptr, flags, color, 1.0f, 0);
}

// Stores the device's render target and depth surface in the core data, so that drawing elsewhere
// can be undone by going back to them.
void TakeDisplaySurfaces() {
  // The two queries below overwrite the stored pointers and add references, so the old ones must
  // be released first.
  ReleaseDisplaySurfaces();
  gfx::Device* device = g_Display.device;
  CoreData* core = g_DisplayCoreData;
  if (!device || !core) return;
  device->GetRenderTarget(0, &core->BackBufferSurface);
  device->GetDepthStencilSurface(&core->DepthStencilSurface);
  device->SetRenderTarget(0, core->BackBufferSurface);
  device->SetDepthStencilSurface(core->DepthStencilSurface);
  // Drawing starts on the back buffer, with no bitmap as the current target.
  core->CurrentTarget = core->BackBufferSurface;
  core->CurrentBitmap = 0;
}

// Drops the references held on the device's surfaces, including a direct lock that is still open.
// It has to run before the device is released. The pointers are cleared, so calling it again does
// no harm.
void ReleaseDisplaySurfaces() {
  DisplayState& d = g_Display;
  if (d.lockedBackBuffer) {
    if (d.lockedBits) d.lockedBackBuffer->UnlockRect();
    d.lockedBackBuffer->Release();
    d.lockedBackBuffer = nullptr;
    d.lockedBits = nullptr;
    d.lockedWidth = d.lockedHeight = d.lockedDepth = d.lockedPitch = 0;
  }
  CoreData* core = g_DisplayCoreData;
  if (!core) return;
  // Nothing may go on drawing to a surface that is gone.
  if (core->CurrentTarget == core->BackBufferSurface) core->CurrentTarget = nullptr;
  // The current target was compared with this pointer just above, while it still had its value.
  if (core->BackBufferSurface) core->BackBufferSurface->Release();
  if (core->DepthStencilSurface) core->DepthStencilSurface->Release();
  core->BackBufferSurface = nullptr;
  core->DepthStencilSurface = nullptr;
}

// Gives the mode as it was set up, with the size taken from the list and any doubling included;
// activeRequest holds the size that was asked for.
DisplayModeRecord GetDisplayModeRecord() {
  const DisplayState& d = g_Display;
  return {d.modeWidth, d.modeHeight, d.modeDepth, d.modeOffsetX, d.modeOffsetY, d.windowed,
          d.behaviourFlags, d.lockableBackBuffer};
}

// Presenting the back buffer into the window (whole, around a video rectangle, or around
// excluded rectangles), recovering a lost device, and changing the display at run time through
// the refresh broadcast: every module releases its Direct3D resources (0) before the device
// changes and creates them again (1) on the new one.
#include <algorithm>
#include <cstdint>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/display/display_module.h"
#include "engine/display/display_state.h"
#include "platform/win/window.h"

namespace gfx = platform::gfx;
namespace win = platform::win;

namespace {
using RefreshEntry = void (*)(int);

bool Empty(const ScreenRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
bool Inside(const ScreenRect& inner, const ScreenRect& outer) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}
bool Overlaps(const ScreenRect& a, const ScreenRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Splits `region` around the first kept rectangle that overlaps it (cut to the region, so no
// part reaches outside it) and handles the four parts the same way; what no rectangle overlaps
// is a piece of the display that is presented.
void SplitRegion(const ScreenRect& region, const std::vector<ScreenRect>& kept,
                 const ScreenRect& display, std::vector<ScreenRect>& pieces) {
  if (Empty(region)) return;
  for (const ScreenRect& rect : kept) {
    if (rect.Right == 0 || !Overlaps(region, rect)) continue;
    const ScreenRect r{std::max(rect.Left, region.Left), std::max(rect.Top, region.Top),
                       std::min(rect.Right, region.Right), std::min(rect.Bottom, region.Bottom)};
    SplitRegion({region.Left, region.Top, region.Right, r.Top}, kept, display, pieces);
    SplitRegion({region.Left, r.Top, r.Left, r.Bottom}, kept, display, pieces);
    SplitRegion({r.Right, r.Top, region.Right, r.Bottom}, kept, display, pieces);
    SplitRegion({region.Left, r.Bottom, region.Right, region.Bottom}, kept, display, pieces);
    return;
  }
  if (Inside(region, display)) pieces.push_back(region);
}

struct Scale {
  float x = 1.0f, y = 1.0f;
  ScreenRect Apply(const ScreenRect& r) const {
    return {static_cast<int32_t>(static_cast<float>(r.Left) * x),
            static_cast<int32_t>(static_cast<float>(r.Top) * y),
            static_cast<int32_t>(static_cast<float>(r.Right) * x),
            static_cast<int32_t>(static_cast<float>(r.Bottom) * y)};
  }
};

Scale ClientScale() {
  const CoreData& core = *g_DisplayCoreData;
  int clientWidth = 0, clientHeight = 0;
  win::GetClientSize(core.WindowHandle, &clientWidth, &clientHeight);
  Scale scale;
  if (core.DisplayWidth > 0) scale.x = static_cast<float>(clientWidth) / core.DisplayWidth;
  if (core.DisplayHeight > 0) scale.y = static_cast<float>(clientHeight) / core.DisplayHeight;
  return scale;
}

PresentCall Piece(const ScreenRect& source, const Scale& scale) {
  PresentCall call;
  call.hasSource = call.hasDest = true;
  call.source = source;
  call.dest = scale.Apply(source);
  return call;
}

gfx::Rect ToGfx(const ScreenRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

std::vector<ScreenRect> g_PresentRectList;  // the second, independent list
}  // namespace

std::vector<ScreenRect> UncoveredPieces(int width, int height, std::vector<ScreenRect> excluded) {
  // A rectangle wholly inside another adds nothing: it is dropped (right edge 0). Of two equal
  // rectangles the first is kept.
  for (size_t i = 0; i < excluded.size(); ++i) {
    for (size_t j = 0; j < excluded.size(); ++j) {
      if (i == j || excluded[j].Right == 0) continue;
      if (Inside(excluded[i], excluded[j]) && (!Inside(excluded[j], excluded[i]) || j < i)) {
        excluded[i].Right = 0;
        break;
      }
    }
  }
  const ScreenRect display{0, 0, width, height};
  std::vector<ScreenRect> pieces;
  SplitRegion(display, excluded, display, pieces);
  return pieces;
}

std::vector<PresentCall> PlanPresentFrame() {
  std::vector<PresentCall> calls;
  const CoreData* core = g_DisplayCoreData;
  if (!g_Display.device || !core) return calls;
  const Scale scale = ClientScale();
  const int width = core->DisplayWidth, height = core->DisplayHeight;
  if (core->PresentRectCount > 0 && core->PresentRects) {
    std::vector<ScreenRect> excluded(core->PresentRects,
                                     core->PresentRects + core->PresentRectCount);
    for (const ScreenRect& piece : UncoveredPieces(width, height, excluded))
      calls.push_back(Piece(piece, scale));
  } else if (core->VideoScreenRect.Right != 0) {
    // The four strips around the video, in back-buffer pixels.
    const ScreenRect& v = core->VideoScreenRect;
    const ScreenRect strips[] = {{0, 0, width, v.Top},
                                 {0, v.Top, v.Left, v.Bottom},
                                 {v.Right, v.Top, width, v.Bottom},
                                 {0, v.Bottom, width, height}};
    for (const ScreenRect& strip : strips)
      if (!Empty(strip)) calls.push_back(Piece(strip, scale));
  } else if (g_Display.modeOffsetX != 0 || g_Display.modeOffsetY != 0) {
    PresentCall call;  // a larger mode than asked for: only the display's part is shown
    call.hasSource = true;
    call.source = {0, 0, width, height};
    calls.push_back(call);
  } else {
    calls.push_back(PresentCall{});
  }
  return calls;
}

void PresentFrame() {
  gfx::Device* device = g_Display.device;
  if (!device) return;
  gfx::Result last = gfx::kOk;
  for (const PresentCall& call : PlanPresentFrame()) {
    const gfx::Rect source = ToGfx(call.source), dest = ToGfx(call.dest);
    last = device->Present(call.hasSource ? &source : nullptr, call.hasDest ? &dest : nullptr,
                           nullptr, nullptr);
  }
  if (last == gfx::kDeviceLost) ResetDisplayDevice();
}

void ResetDisplayDevice() {
  gfx::Device* device = g_Display.device;
  if (!device || !g_DisplayCoreData) return;
  const gfx::Result level = device->TestCooperativeLevel();
  if (level == gfx::kDeviceLost) {
    NotifyDeviceLost(1);  // not yet: the next present tries again
  } else if (level == gfx::kDeviceNotReset) {
    NotifyDeviceLost(2);
    const CoreData& core = *g_DisplayCoreData;
    ResizeDisplay(core.DisplayWidth, core.DisplayHeight, core.DisplayDepth);
    if (g_Display.device && g_Display.device->TestCooperativeLevel() == gfx::kOk)
      NotifyDeviceLost(3);
  }
}

// Separately loaded libraries would be told here; none is ever loaded in this program.
void NotifyDeviceLost(int) {}

void RefreshModules(int mode) {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  const RefreshEntry entries[kRefreshEntryCount] = {
      t.g_TextRefreshD3D,   t.g_Basic2DRefreshD3D,     t.g_SpriteRefreshD3D,
      t.g_ImageRefreshD3D,  t.g_InputRefreshD3D,       t.g_SystemRefreshD3D,
      t.g_MemoryBlockRefreshD3D, t.g_BitmapRefreshD3D, t.g_AnimationRefreshD3D,
      t.g_NetRefreshD3D,    t.g_ObjectRefreshD3D,      t.g_CameraRefreshD3D,
      t.g_MatrixRefreshD3D, t.g_LightRefreshD3D,       t.g_ParticlesRefreshD3D,
      t.g_Maths3DRefreshD3D, t.g_SoundRefreshD3D,      t.g_MusicRefreshD3D,
      t.g_BSPWorldRefreshD3D};
  if (!g_CoreDataPointer || !g_DisplayCoreData) return;
  if (mode == 0) ReleaseDisplaySurfaces();
  else if (mode == 1) TakeDisplaySurfaces();
  for (RefreshEntry entry : entries)
    if (entry) entry(mode);
}

// A mode change failed (its code is stored) after every module let go of the device: the mode
// that worked is set again and the modules take it, so none is left drawing through resources
// it has released, or through a device the failed change freed.
void ReturnToModeThatWorked(const CoreData& before, const ModeRequest& previous) {
  CoreData& core = *g_DisplayCoreData;
  core.WindowWidth = before.WindowWidth;
  core.WindowHeight = before.WindowHeight;
  core.DisplayWidth = before.DisplayWidth;
  core.DisplayHeight = before.DisplayHeight;
  core.DisplayDepth = before.DisplayDepth;
  const int code = g_ErrorVariable ? *g_ErrorVariable : 0;
  // The settings the change brought (double width, multisampling, vsync) go with it.
  g_Display.doubleWidth = previous.doubleWidth;
  g_Display.multiSampleType = previous.multiSampleType;
  g_Display.vsync = previous.vsync;
  auto restore = [&] {
    return SetDisplayMode(previous.width, previous.height, previous.depth, previous.windowed, 64, 1);
  };
  bool restored = previous.width > 0 && restore();
  if (!restored && previous.width > 0) {
    // Not even that mode can be had on the window (another client has destroyed it, say): it is
    // set again without a window, so no module is left released, or holding a device that is
    // gone. Frames are drawn and shown nowhere until a later change succeeds.
    g_Display.offscreen = true;
    restored = restore();
    g_Display.offscreen = false;
  }
  if (restored) {
    RefreshModules(1);
    if (core.ParentWindowNumber == 0) ClearDisplay(0, 0, 0);
  }
  if (g_ErrorVariable) *g_ErrorVariable = code;  // the program sees why its change failed
}

void ResizeDisplay(int width, int height, int depth) {
  if (!g_DisplayCoreData) return;
  CoreData& core = *g_DisplayCoreData;
  const CoreData before = core;
  const ModeRequest previous = g_Display.activeRequest;
  RefreshModules(0);
  core.WindowWidth = core.DisplayWidth = width;
  core.WindowHeight = core.DisplayHeight = height;
  core.DisplayDepth = g_Display.modeDepth;
  if (SetDisplayMode(width, height, depth, g_Display.windowed, 64, 1)) {
    RefreshModules(1);
    if (core.ParentWindowNumber == 0) ClearDisplay(0, 0, 0);
    return;
  }
  ReturnToModeThatWorked(before, previous);
}

void SetDisplaySizeVSync(int width, int height, int depth, int vsync) {
  g_Display.vsync = vsync == 1;
  ResizeDisplay(width, height, depth);
}

bool SetDisplaySizeExtended(int width, int height, int depth, int vsync, int multiSampleType,
                            int doubleWidth) {
  g_Display.multiSampleType = multiSampleType;
  g_Display.doubleWidth = doubleWidth;
  SetDisplaySizeVSync(width, height, depth, vsync);
  return true;
}

void ReacquireDisplayDevice() {
  DisplayState& d = g_Display;
  if (!d.hasPresentParameters || !d.device || d.presentParameters.windowed) return;
  d.presentParameters.windowed = 1;
  ReleaseDisplaySurfaces();
  d.device->Reset(&d.presentParameters);
  TakeDisplaySurfaces();
}

void SetWindowModeOn() {
  if (!g_DisplayCoreData) return;
  CoreData& core = *g_DisplayCoreData;
  DisplayState& d = g_Display;
  if (d.windowed == 0) {
    d.windowed = 1;
    ResizeDisplay(core.DisplayWidth, core.DisplayHeight, core.DisplayDepth);
  }
  core.WindowMode = 1;
  d.windowClientWidth = core.DisplayWidth;
  d.windowClientHeight = core.DisplayHeight;
  d.windowFrameWidth = d.windowBorderWidth;
  d.windowFrameHeight = d.windowBorderHeight;
  d.windowSettings.style = win::kWsOverlappedWindow;
  d.windowSettings.showCommand = win::kSwShowDefault;
  ApplyWindowSettings(true, false);
}

void SetWindowModeOff() {
  if (!g_DisplayCoreData) return;
  CoreData& core = *g_DisplayCoreData;
  DisplayState& d = g_Display;
  d.windowClientWidth = win::GetSystemMetrics(win::kSmCxFullScreen);
  d.windowClientHeight = win::GetSystemMetrics(win::kSmCyFullScreen);
  d.windowFrameWidth = d.windowFrameHeight = 0;
  d.windowSettings.icon = d.savedWindowIcon;
  d.windowSettings.style = win::kWsPopup | win::kWsSysMenu | win::kWsMinimizeBox;
  d.windowSettings.showCommand = win::kSwShowDefault;
  ApplyWindowSettings(true, false);
  if (d.windowed == 1) {
    core.WindowMode = 3;
    d.windowed = 0;
    ResizeDisplay(core.DisplayWidth, core.DisplayHeight, core.DisplayDepth);
  }
}

namespace {
// The window's outer size: its inner size and frame, kept in an int whatever a program asked
// for (the window layer then clamps it to what the display carries).
int OuterSize(int inner, int frame) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{inner} + frame, INT32_MIN, INT32_MAX));
}
}  // namespace

void ApplyWindowSettings(bool styleStep, bool allWindows) {
  const CoreData* core = g_DisplayCoreData;
  DisplayState& d = g_Display;
  win::Window* window = d.deviceWindow;
  if (!core || core->ParentWindowNumber != 0 || !window) return;
  if (styleStep) {
    if (!d.windowSettings.title.empty()) win::SetWindowText(window, d.windowSettings.title.c_str());
    win::SetWindowLong(window, win::kGwlStyle, static_cast<intptr_t>(d.windowSettings.style));
    win::SetWindowPos(window, win::kHwndTop, core->WindowX, core->WindowY,
                      OuterSize(d.windowClientWidth, d.windowFrameWidth),
                      OuterSize(d.windowClientHeight, d.windowFrameHeight), win::kSwpShowWindow);
    win::ShowWindow(window, d.windowSettings.showCommand);
    win::SetClassIcon(window, d.windowSettings.icon);
  } else {
    win::ShowWindow(window, d.windowSettings.showCommand);
  }
  win::InvalidateRect(allWindows ? nullptr : window, nullptr, false);
  win::UpdateWindow(window);
}

void AddPresentRect(int left, int top, int right, int bottom) {
  g_PresentRectList.push_back({left, top, right, bottom});
}
void ClearPresentRects() { g_PresentRectList.clear(); }

void PresentRectList() {
  gfx::Device* device = g_Display.device;
  if (!device || !g_DisplayCoreData) return;
  const Scale scale = ClientScale();
  for (const ScreenRect& r : g_PresentRectList) {
    const gfx::Rect source = ToGfx(r), dest = ToGfx(scale.Apply(r));
    device->Present(&source, &dest, nullptr, nullptr);
  }
}

// Module globals of the display module shared between its files.
#pragma once

#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "platform/gfx/device.h"

namespace platform::win { struct Icon; }

struct AdapterRecord {
  std::string name;  // the adapter's description
  platform::gfx::Caps caps{};
  platform::gfx::AdapterIdentifier identifier{};
  platform::gfx::DisplayMode desktopMode{};
  std::vector<platform::gfx::DisplayMode> modes;
};

// The window settings that the window commands apply together.
struct WindowSettings {
  std::string title;
  uint32_t style = 0x00CF0000;  // overlapped window
  int showCommand = 10;         // the system's default show command
  platform::win::Icon* icon = nullptr;
};

// What the program asked for when the current mode was set, so a failed change can set it again
// exactly (the mode's own size may be doubled or enlarged from it).
struct ModeRequest {
  int width = 0, height = 0, depth = 0, windowed = 1;
  int doubleWidth = 0, multiSampleType = 0;
  bool vsync = true;
};

// After a failed mode change with every module released: sets the mode that worked again and
// lets the modules make their resources on it.
void ReturnToPreviousMode(const ModeRequest& previous);

struct DisplayState {
  platform::gfx::Direct3D* direct3D = nullptr;
  platform::gfx::Device* device = nullptr;
  std::vector<AdapterRecord> adapters;
  int currentAdapter = 0;
  std::string adapterName;
  platform::gfx::DisplayMode desktopMode{};
  int modeWidth = 0, modeHeight = 0, modeDepth = 0;
  int windowed = 1;
  uint32_t behaviourFlags = 0;
  int lockableBackBuffer = 0;
  int multiSampleType = 0;
  int doubleWidth = 0;
  bool vsync = true;
  int modeOffsetX = 0, modeOffsetY = 0;
  ModeRequest activeRequest;  // of the mode now set; width 0 before the first
  platform::gfx::Format backBufferFormat = platform::gfx::kFmtUnknown;
  platform::gfx::Format depthStencilFormat = platform::gfx::kFmtUnknown;
  bool hasPresentParameters = false;
  platform::gfx::PresentParameters presentParameters{};
  bool sceneBegun = false;
  bool modeSetBefore = false;
  bool firstWindowSizing = true;
  int windowBorderWidth = 0, windowBorderHeight = 0;
  int windowClientWidth = 0, windowClientHeight = 0;
  int windowFrameWidth = 0, windowFrameHeight = 0;
  platform::win::Icon* savedWindowIcon = nullptr;
  platform::win::Window* deviceWindow = nullptr;
  // The device is made without a window: the last resort when none can be made on the device
  // window (gone), so the modules always have a device to hold their resources on.
  bool offscreen = false;
  platform::win::Window* coreWindowCopy = nullptr;
  bool hostWindowFound = false;
  std::string hostMainWindowName, hostChildWindowName;
  bool screenSaverWasActive = false;
  WindowSettings windowSettings;
  int gammaRed = 255, gammaGreen = 255, gammaBlue = 255;
  bool newFrameMarked = false;
  // The back buffer locked by the display commands.
  platform::gfx::Surface* lockedBackBuffer = nullptr;
  void* lockedBits = nullptr;
  int lockedWidth = 0, lockedHeight = 0, lockedDepth = 0, lockedPitch = 0;
};
extern DisplayState g_Display;
extern CoreData* g_DisplayCoreData;  // the core record, kept at PassCoreData

// Surfaces of the core record: take the device's back buffer and depth-stencil surface, or
// release them (before a reset and at destruction).
void TakeDisplaySurfaces();
void ReleaseDisplaySurfaces();
// Applies the window settings to the device window (with the style step or only the show
// command), then repaints.
void ApplyWindowSettings(bool styleStep, bool allWindows);

// A fixture with the real display module in the function table and recorders for every other
// module's refresh entry; tests start the engine through CreateCoreWindow as start-up does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/core_state.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/display/display_module.h"
#include "platform/gfx/device.h"
#include "platform/win/window.h"

// Starts each display test from a reset core with the real display module in place, and lets a
// test see which modules were told to refresh, in what order and in what device state. The
// recorders put in the function table append to one list that lives as long as the test process,
// so set-up has to empty it. Set-up does not start the engine: a test does that itself, and
// tear-down shuts it down.
inline std::vector<std::string>& Refreshes() {
  static std::vector<std::string> calls;
  return calls;
}

template <int Index>
void RecordRefresh(int mode) {
  // The template index picks the name, so this order must match the numbers in
  // RecordRefreshEntries: index 3 is logged as Image.
  static const char* const kNames[] = {"Text", "Basic2D", "Sprite", "Image", "Input", "System",
                                       "MemoryBlock", "Bitmap", "Animation", "Net", "Object",
                                       "Camera", "Matrix", "Light", "Particles", "Maths3D",
                                       "Sound", "Music", "BSPWorld"};
  // A module that holds Direct3D resources must find the device gone at 0 and back at 1.
  const bool hasDevice = ApiGetDirect3DDevice() != nullptr;
  const bool hasSurface = g_CoreData.BackBufferSurface != nullptr;
  // With a device and a back buffer, index 0 in mode 1 logs "Text 1 surface"; with a device but no
  // back buffer, mode 0 logs "Text 0".
  Refreshes().push_back(std::string(kNames[Index]) + " " + std::to_string(mode) +
                        (hasDevice ? "" : " no device") + (hasSurface ? " surface" : ""));
}

inline void RecordRefreshEntries(ModuleFunctionTable& t) {
  t.g_TextRefreshD3D = RecordRefresh<0>;
  t.g_Basic2DRefreshD3D = RecordRefresh<1>;
  t.g_SpriteRefreshD3D = RecordRefresh<2>;
  t.g_ImageRefreshD3D = RecordRefresh<3>;
  t.g_InputRefreshD3D = RecordRefresh<4>;
  t.g_SystemRefreshD3D = RecordRefresh<5>;
  t.g_MemoryBlockRefreshD3D = RecordRefresh<6>;
  t.g_BitmapRefreshD3D = RecordRefresh<7>;
  t.g_AnimationRefreshD3D = RecordRefresh<8>;
  t.g_NetRefreshD3D = RecordRefresh<9>;
  t.g_ObjectRefreshD3D = RecordRefresh<10>;
  t.g_CameraRefreshD3D = RecordRefresh<11>;
  t.g_MatrixRefreshD3D = RecordRefresh<12>;
  t.g_LightRefreshD3D = RecordRefresh<13>;
  t.g_ParticlesRefreshD3D = RecordRefresh<14>;
  t.g_Maths3DRefreshD3D = RecordRefresh<15>;
  t.g_SoundRefreshD3D = RecordRefresh<16>;
  t.g_MusicRefreshD3D = RecordRefresh<17>;
  t.g_BSPWorldRefreshD3D = RecordRefresh<18>;
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCoreData();
    // Emptying the table has to come first, or it would wipe the slots filled by the next two
    // calls.
    g_ModuleFunctionTable = ModuleFunctionTable{};
    FillDisplaySlots(g_ModuleFunctionTable);
    RecordRefreshEntries(g_ModuleFunctionTable);
    g_Sync = SyncState{};
    g_QuitRequested = 0;
    g_DisplayStarted = g_DisplayReady = false;
    errorCode_ = 0;
    SetErrorVariable(&errorCode_);
    Refreshes().clear();
  }
  void TearDown() override {
    // Read before ShutdownCore, so the window can still be destroyed whatever the core record
    // holds afterwards.
    platform::win::Window* window = g_CoreData.WindowHandle;
    ShutdownCore();
    if (window) platform::win::DestroyWindow(window);
    platform::win::Message message;
    // Drains the queue so that messages left by this test do not reach the next one.
    while (platform::win::PeekMessage(&message, nullptr, 0, 0, platform::win::kPmRemove)) {
    }
  }
  // Start-up as the game does it: mode 1 at 640 by 480 by 32.
  int StartGameRoad() { return CreateCoreWindow(1, 640, 480, 32, nullptr, "", 0, 0, 0); }
  platform::gfx::Device* Device() { return ApiGetDirect3DDevice(); }
  int errorCode_ = 0;
};

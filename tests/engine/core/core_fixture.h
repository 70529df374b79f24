// A fixture that starts every test from a fresh core: the record at its defaults, an empty
// function table, the sync and window-procedure state back at program start. Slots are filled
// with recorders that write their name into Calls() when they run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/core_data.h"
#include "engine/core/core_state.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "platform/win/window.h"

inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// A slot name usable as a template argument.
template <size_t N>
struct SlotName {
  char text[N];
  constexpr SlotName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

template <SlotName Name, class Slot>
struct Recorder;
template <SlotName Name, class R, class... Args>
struct Recorder<Name, R (*)(Args...)> {
  static R Call(Args...) {
    Calls().push_back(Name.text + 2);  // without the "g_"
    if constexpr (std::is_same_v<R, bool>) return true;
    else if constexpr (!std::is_void_v<R>) return R{};
  }
};
#define RECORD(table, slot) (table).slot = &Recorder<#slot, decltype((table).slot)>::Call

// Every lifecycle slot of start-up and shutdown records its call.
inline void RecordLifecycleSlots(ModuleFunctionTable& t) {
#define LIFECYCLE(module)                 \
  RECORD(t, g_##module##Constructor);     \
  RECORD(t, g_##module##Destructor);      \
  RECORD(t, g_##module##SetErrorHandler); \
  RECORD(t, g_##module##PassCoreData)
  LIFECYCLE(Display); LIFECYCLE(Text); LIFECYCLE(Input); LIFECYCLE(Image); LIFECYCLE(Bitmap);
  LIFECYCLE(Basic2D); LIFECYCLE(Sprite); LIFECYCLE(Camera); LIFECYCLE(Light); LIFECYCLE(Maths3D);
  LIFECYCLE(Object); LIFECYCLE(Matrix); LIFECYCLE(Particles); LIFECYCLE(BSPWorld); LIFECYCLE(Sound);
  LIFECYCLE(Music); LIFECYCLE(Animation); LIFECYCLE(File); LIFECYCLE(System);
  LIFECYCLE(MemoryBlock); LIFECYCLE(Net); LIFECYCLE(Ftp);
#undef LIFECYCLE
  RECORD(t, g_LinkSpriteCallbacks);
  RECORD(t, g_SetImageColorKey);
  RECORD(t, g_OverrideHWND);
  RECORD(t, g_SetDisplayMode);
}

inline void ResetCore() {
  ResetCoreData();
  g_ModuleFunctionTable = ModuleFunctionTable{};
  g_Sync = SyncState{};
  g_QuitRequested = 0;
  g_DisplayStarted = false;
  g_DisplayReady = false;
  g_CoreErrorVariable = nullptr;
  g_ErrorVariable = nullptr;
  g_LastKeyCode = 0;
  g_LastTypedChar = 0;
  g_TypedTextCapacity = 0;
  g_TypedTextLength = 0;
  Calls().clear();
}

// Takes every queued message off the queue (the quit message included) without handling it.
inline void DrainMessages() {
  platform::win::Message message;
  while (platform::win::PeekMessage(&message, nullptr, 0, 0, platform::win::kPmRemove)) {
  }
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCore(); }
  void TearDown() override {
    if (g_CoreData.WindowHandle) platform::win::DestroyWindow(g_CoreData.WindowHandle);
    DrainMessages();
    delete[] g_CoreData.TypedText;
    ResetCore();
  }
  int errorCode_ = 0;
};

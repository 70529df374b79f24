// Internal to engine/input: the selected game controller, its state and its effect slots.
#pragma once

#include "engine/input/input_state.h"

constexpr int kControllerNameSize = 256;
constexpr int kEffectSlotCount = 10;  // slots 1 to 10

extern platform::input::Device* g_ControlDevice;
extern char g_WantedControlName[kControllerNameSize];
extern int g_WantedControlOrdinal;
extern char g_ControlDeviceName[kControllerNameSize];
extern uint8_t g_ForceFeedback;
extern platform::input::JoystickState2 g_JoystickLive, g_JoystickSnapshot;
extern platform::input::Effect* g_EffectSlots[kEffectSlotCount + 1];  // [0] unused

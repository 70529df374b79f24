// Internal to engine/input: the module's globals and the device reads the commands share.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "platform/input/input.h"

extern platform::input::DirectInput* g_DirectInput;
extern platform::input::Device* g_KeyboardDevice;
extern platform::input::Device* g_MouseDevice;
extern CoreData* g_InputCoreData;
extern void (*g_InputAllocOrFree)(char** block, int size);

extern uint8_t g_KeyState[256];
extern platform::input::MouseState g_MouseState;
extern int g_MouseMoveX, g_MouseMoveY, g_MouseMoveZ;
extern int g_MouseWheel;

// Each returns false (having raised error 116) when the device does not exist; otherwise the
// state is read (cleared when the read fails).
bool UpdateKeyboardState();
bool UpdateMouseState();

// Releases the controller, the keyboard and the mouse.
void ReleaseInputDevices();
// The controller parts of the lifecycle (controller_commands.cpp).
void ClearControllerState();
void SelectFirstControlDevice();
void ReleaseControlDevice();

// A new string through the core's allocation callback holding `text` (null without one).
char* NewInputString(const char* text, int extraBytes = 1);

/*
 * Brings the engine up in two steps, core then window, and runs the game's routine only if both
 * succeed.
 */
#include "engine/core/startup/kit.h"

#include "engine/core/core.h"
#include "engine/core/core_state.h"
#include "platform/win/window.h"

int g_KitErrorCode = 0;
char* g_KitCommandLine = nullptr;

namespace {
InstanceHandle g_KitInstance = nullptr;
}

int WinMain(InstanceHandle instance, InstanceHandle, char* commandLine, int, void (*runGame)()) {
  g_KitInstance = instance;
  g_KitCommandLine = commandLine;
  if (StartKit() && runGame) runGame();
  return 0;
}

bool StartKit() { return InitKitCore() && InitKitDisplay(); }

bool InitKitCore() {
  g_CoreDataPointer = ApiGetCoreData();
  return true;
}

bool InitKitDisplay() {
  // Goes first: it resets the core data and rebuilds the module table.
  ApiInitCore();
  ApiSetCommandLinePointer(g_KitCommandLine);
  ApiSetErrorVariable(&g_KitErrorCode);
  // 0 is the success code, hence the comparison.
  return ApiCreateCoreWindow(1, 640, 480, 32, g_KitInstance, "", 0, 0, 0) == 0;
}

bool LoopKit() {
  if (g_QuitRequested != 0) {
    // Once pumped, this sets QuitMessageSeen, so pending waits end early.
    platform::win::PostQuitMessage(0);
    return false;
  }
  return true;
}

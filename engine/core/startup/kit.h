// The program entry and the kit layer that starts the engine for the game, and InitCore, which
// fills the module function table with every module's forwarders. Executables link
// engine_startup (which links every module library).
#pragma once

#include "engine/core/core_data.h"

// The program entry: keeps the command line, starts the engine and, when that succeeds, runs
// the game's main routine. Always returns 0.
int WinMain(InstanceHandle instance, InstanceHandle previousInstance, char* commandLine,
            int showCommand, void (*runGame)());

bool StartKit();
bool InitKitCore();
bool InitKitDisplay();
// The game's loop test: false once the window has been closed (or Escape pressed while it is
// enabled), after posting the quit message.
bool LoopKit();

// The program's error code: every module reports its runtime errors here.
extern int g_KitErrorCode;
extern char* g_KitCommandLine;

// Clears the core record, sets its defaults, fills the 161 slots and looks up the optional
// modules (none is ever loaded here).
bool InitCoreFunctionTable();
bool InitCore();
bool ApiInitCore();

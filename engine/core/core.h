// The core's commands: start-up and shutdown, the frame sync, the message pump, the cursor
// shapes, the debugger link and the print console. The game and the modules call the Api...
// forwarders; the core reaches the modules only through g_ModuleFunctionTable.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

// ---- Start-up and shutdown ----
void SetCommandLinePointer(char* commandLine);
void ApiSetCommandLinePointer(char* commandLine);
const char* GetCommandLinePointer();
void SetErrorVariable(int* errorCode);
void ApiSetErrorVariable(int* errorCode);
// Opens the window, constructs the display, sets the display mode and starts every module.
// 0 on success, 1 on failure (the display could not be constructed or the mode set failed).
int CreateCoreWindow(int mode, int width, int height, int depth, InstanceHandle instance,
                     const char* title, int unused1, int unused2, int style);
int ApiCreateCoreWindow(int mode, int width, int height, int depth, InstanceHandle instance,
                        const char* title, int unused1, int unused2, int style);
int CreateCoreWindowDefault(int mode, int width, int height, int depth, InstanceHandle instance,
                            const char* title);
int ApiCreateCoreWindowDefault(int mode, int width, int height, int depth,
                               InstanceHandle instance, const char* title);
void StartDisplayModules();
void StartModules(InstanceHandle instance);
void StartAllModules();
int ShutdownCore();

// ---- Frame sync ----
void Sync();
void FastSync();
void FastSyncWithMedia(int withMedia);
void SyncOn();
void SyncOff();
void SyncRate(int rate);
void SetSyncMask(uint32_t mask);
void PresentAtSyncStart();
void PresentAtSyncEnd();
void DrawSpritesLast();
void DrawSpritesFirst();
void SetPostCameraTargetOn();
void SetPostCameraTargetOff();
void EnableScreenQuad();
void DisableScreenQuad();
void RunScreenQuadPass();
void ResumeSync();
void ClearSyncFlag();
void SetSleepAfterPump(int sleep);
void SyncFrame(int force);
void AutoSync();
int ProcessMessages();
int PumpMessages();
void UpdateMediaModules();

void ApiSync();
void ApiFastSync();
void ApiSyncOn();
void ApiSyncOff();
void ApiSyncRate(int rate);
void ApiSetSyncMask(uint32_t mask);
void ApiPresentAtSyncStart();
void ApiPresentAtSyncEnd();
void ApiDrawSpritesLast();
void ApiDrawSpritesFirst();
void ApiSetPostCameraTargetOn();
void ApiSetPostCameraTargetOff();
void ApiEnableScreenQuad();
void ApiDisableScreenQuad();
void ApiRunScreenQuadPass();
void ApiResumeSync();
void ApiClearSyncFlag();

// ---- Window ----
intptr_t CoreWindowProc(platform::win::Window* window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam);
// 0 arrow, 1 busy, 2..31 the custom pointers, 32 and above no cursor (nothing set now).
// Returns the cursor it replaced (for 0..31) or the shape.
intptr_t SetCursorShape(int shape);
int SendToDebugger(int code, const void* data, int size);
void SendTextToDebugger(const char* text);

// ---- Print console ----
void Cls();
void SetTextCursor(int x, int y);
void PrintIntegerLine(int64_t value);
void PrintIntegerInline(int64_t value);
void PrintDoubleLine(double value);
void PrintDoubleInline(double value);
void PrintTextLine(const char* text);
void PrintTextInline(const char* text);
void PrintEmpty();
char* InputString(char* previous);
int64_t InputInteger();
float InputFloat();

void ApiCls();
void ApiSetTextCursor(int x, int y);
void ApiPrintIntegerLine(int64_t value);
void ApiPrintIntegerInline(int64_t value);
void ApiPrintDoubleLine(double value);
void ApiPrintDoubleInline(double value);
void ApiPrintTextLine(const char* text);
void ApiPrintTextInline(const char* text);
void ApiPrintEmpty();
char* ApiInputString();

// Routines of the console that start-up, the sync and the window procedure use.
void StartCoreScreen(int mode);
void EndCoreScreen();
void SetScreenFont();
void ClearCoreScreen();
void PrintText(const char* text, int newline);
void PrintString(const char* text, int newline);
void PrintNewLine();
void SetPrintCursor(int x, int y);

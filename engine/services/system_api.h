// The system module's public forwarders: dynamic libraries loaded into numbered slots (1 to 255)
// and their exported functions called by name, memory figures, the video memory the diagnostic
// collector reports, the Escape and system-key switches, the exit prompt, and the read side of
// the core's result list. The lifecycle entries are in engine/core/module_entries.h.
//
// Library names go through the media hooks and the file layer; a name ending in ".dll" also
// finds the ".so" of the same name, and a bare name ("libm.so.6") is looked up where the system
// keeps its libraries. Arguments and results are pointer-sized words: integers and addresses
// pass whole; a function's 32-bit result is the low half of the word. Floating-point arguments
// travel in other registers on this machine than integers, so functions taking them cannot be
// called this way.
//
// Errors: 9702 slot empty, 9703 slot in use, 9704 no such function, 9705 slot outside 1..255
// (a library that does not load leaves its slot empty, silently); result list 9001 index below
// 1 or beyond the capacity, 9002 beyond the count, 9003 no strings, 9004 no values, 9005 empty.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

// ---- Dynamic libraries --------------------------------------------------------------------------
void ApiLoadDllFromMedia(const char* fileName, int slot);
void ApiLoadDll(const char* fileName, int slot);  // the same
void ApiFreeDll(int slot);
void ApiFreeDllSlot(int slot);  // the same
int ApiDllExists(int slot);
int ApiDllSlotExists(int slot);  // the same
int ApiDllFunctionExists(int slot, const char* functionName);
intptr_t ApiCallDllFunction0(int slot, const char* name);
intptr_t ApiCallDllFunction1(int slot, const char* name, intptr_t a);
intptr_t ApiCallDllFunction2(int slot, const char* name, intptr_t a, intptr_t b);
intptr_t ApiCallDllFunction3(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c);
intptr_t ApiCallDllFunction4(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d);
intptr_t ApiCallDllFunction5(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d, intptr_t e);
intptr_t ApiCallDllFunction6(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d, intptr_t e, intptr_t f);
intptr_t ApiCallDllFunction7(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d, intptr_t e, intptr_t f, intptr_t g);
intptr_t ApiCallDllFunction8(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d, intptr_t e, intptr_t f, intptr_t g, intptr_t h);
intptr_t ApiCallDllFunction9(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d, intptr_t e, intptr_t f, intptr_t g, intptr_t h, intptr_t i);
intptr_t ApiCallDllFunction10(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                              intptr_t d, intptr_t e, intptr_t f, intptr_t g, intptr_t h,
                              intptr_t i, intptr_t j);
// `count` arguments from `arguments` (0 to 64; any other count calls nothing and gives 0).
intptr_t ApiCallDllFunctionArray(int slot, const char* name, const intptr_t* arguments, int count);
CoreData* ApiGetCoreDataPointer();

// ---- Memory and display ---------------------------------------------------------------------------
int ApiGetTotalMemoryMB();
int ApiGetTotalMemoryMBValue();  // the same
int ApiGetAvailableMemoryMB();
int ApiGetAvailableMemoryMBValue();  // the same
int ApiGetVideoMemoryMB();
int ApiGetVideoMemoryMBValue();  // the same
// Bytes to megabytes, rounded up.
int MegabytesRoundedUp(uint64_t bytes);

// ---- Keys and the exit prompt -----------------------------------------------------------------------
void ApiDisableEscapeKey();
void ApiDisableEscapeKeyValue();  // the same
void ApiEnableEscapeKey();
void ApiEnableEscapeKeyValue();  // the same
void ApiLockSystemKeys();
void ApiUnlockSystemKeys();
void ApiSetExitPrompt(const char* text, const char* caption);

// ---- The result list (indexes from 1) ---------------------------------------------------------------
void ApiClearResultList();
int ApiGetResultListCount();
int ApiGetResultListValueA(int index);
int ApiGetResultListValueB(int index);
int ApiGetResultListValueC(int index);
int ApiGetResultListValueD(int index);
float ApiGetResultListValueE(int index);
float ApiGetResultListValueF(int index);
float ApiGetResultListValueG(int index);
float ApiGetResultListValueH(int index);
// A new string of the entry's text (null when it has none); the caller frees it through the
// core's allocation callback.
char* ApiGetResultListString(int index);
// The same, freeing `previous` (a string this returned before) first.
char* ApiGetResultListStringReplacing(char* previous, int index);

// The system module's lifecycle and its information commands: memory figures, the video memory
// the diagnostic collector reports, the key switches, the exit prompt and the result list.
#include <cmath>
#include <cstring>

#include "engine/core/checklist.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/services/dxdiag_collector.h"
#include "engine/services/system_api.h"
#include "engine/services/system_module.h"
#include "platform/sysinfo/memory_status.h"

namespace engine::services {
// Stays null until SystemPassCoreData stores the pointer. Until then the key switches and the exit
// prompt do nothing, copied strings come back null, and the result list is read from g_CoreData
// instead.
CoreData* g_SystemCoreData = nullptr;
}  // namespace engine::services

using namespace engine::services;

void SystemConstructor() { ClearDllSlots(); }
void SystemDestructor() { FreeDllSlots(); }
void SystemSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }
void SystemPassCoreData(CoreData* core) { g_SystemCoreData = core; }
void SystemRefreshD3D(int) {}

void ApiSystemConstructor() { SystemConstructor(); }
void ApiSystemDestructor() { SystemDestructor(); }
void ApiSystemSetErrorHandler(int* errorCode) { SystemSetErrorHandler(errorCode); }
void ApiSystemPassCoreData(CoreData* core) { SystemPassCoreData(core); }
void ApiSystemRefreshD3D(int mode) { SystemRefreshD3D(mode); }

// Fills just the system module's own entries of the table and leaves the others as they were.
void FillSystemSlots(ModuleFunctionTable& table) {
  table.g_SystemConstructor = ApiSystemConstructor;
  table.g_SystemDestructor = ApiSystemDestructor;
  table.g_SystemSetErrorHandler = ApiSystemSetErrorHandler;
  table.g_SystemPassCoreData = ApiSystemPassCoreData;
  table.g_SystemRefreshD3D = ApiSystemRefreshD3D;
}

// ---- Memory ----

// The byte counts are taken whole: cut to 32 bits they would be wrong on any machine with 4 GiB
// or more.
int MegabytesRoundedUp(uint64_t bytes) {
  // Scaling by powers of two is exact in a double, so ceil adds a megabyte only for a real
  // remainder: 1,048,576 bytes give 1, 1,048,577 give 2, and 0 gives 0.
  return int(std::ceil(double(bytes) * (1.0 / 1024.0) * (1.0 / 1024.0)));
}

int ApiGetTotalMemoryMB() {
  platform::sysinfo::MemoryStatus status;
  // A failed query is reported as 0 rather than through the error handler.
  return platform::sysinfo::GlobalMemoryStatus(&status) ? MegabytesRoundedUp(status.totalPhysical) : 0;
}
int ApiGetAvailableMemoryMB() {
  platform::sysinfo::MemoryStatus status;
  return platform::sysinfo::GlobalMemoryStatus(&status) ? MegabytesRoundedUp(status.availablePhysical)
                                                        : 0;
}

int ApiGetVideoMemoryMB() {
  char text[256] = {};
  {
    // The collector lives only in this block; the text is copied out so that it can still be
    // parsed once the collector is gone.
    CDxDiagCollector collector;
    collector.Initialize(true);
    collector.GatherAll();
    // Only the first display device counts. At most 99 characters go into the zeroed 256-byte
    // buffer, so the text is terminated even when strncpy cuts it; without a device it stays
    // empty.
    if (!collector.displayDevices.empty())
      std::strncpy(text, collector.displayDevices[0]->Text("szDisplayMemoryLocalized"), 99);
  }
  return LeadingInteger(text);
}

int ApiGetTotalMemoryMBValue() { return ApiGetTotalMemoryMB(); }
int ApiGetAvailableMemoryMBValue() { return ApiGetAvailableMemoryMB(); }
int ApiGetVideoMemoryMBValue() { return ApiGetVideoMemoryMB(); }

// ---- Keys and the exit prompt ----

void ApiDisableEscapeKey() {
  if (g_SystemCoreData) g_SystemCoreData->EscapeKeyEnabled = 0;
}
void ApiEnableEscapeKey() {
  if (g_SystemCoreData) g_SystemCoreData->EscapeKeyEnabled = 1;
}
void ApiDisableEscapeKeyValue() { ApiDisableEscapeKey(); }
void ApiEnableEscapeKeyValue() { ApiEnableEscapeKey(); }

// The desktop owns its own key combinations here; the switch is kept for the program to read.
void ApiLockSystemKeys() {
  if (g_SystemCoreData) g_SystemCoreData->SystemKeysEnabled = 0;
}
void ApiUnlockSystemKeys() {
  if (g_SystemCoreData) g_SystemCoreData->SystemKeysEnabled = 1;
}

namespace {
// The callback takes the address of a pointer and a size: a positive size allocates, 0 frees. The
// result is null for null text, without core data or callback, or when nothing was allocated.
char* CopyThroughCore(const char* text) {
  if (!text || !g_SystemCoreData || !g_SystemCoreData->AllocOrFreeCallback) return nullptr;
  const size_t length = std::strlen(text);
  char* copy = nullptr;
  g_SystemCoreData->AllocOrFreeCallback(&copy, int(length + 1));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

// A new copy replaces the field's text, which goes back through the same callback.
void ReplaceThroughCore(char** field, const char* text) {
  // The copy is made before the old text is freed, so null text or a failed allocation keeps the
  // old text, and passing the field's own text works. A non-null copy also proves that the core
  // data and its callback exist, which the free below relies on.
  char* copy = CopyThroughCore(text);
  if (!copy) return;
  if (*field) g_SystemCoreData->AllocOrFreeCallback(field, 0);
  *field = copy;
}
}  // namespace

void ApiSetExitPrompt(const char* text, const char* caption) {
  if (!g_SystemCoreData) return;
  // The two fields are replaced independently: a null text or caption leaves just that one
  // unchanged.
  ReplaceThroughCore(&g_SystemCoreData->ExitPromptText, text);
  ReplaceThroughCore(&g_SystemCoreData->ExitPromptCaption, caption);
}

// ---- The result list ----

namespace {

CoreData& List() { return g_SystemCoreData ? *g_SystemCoreData : g_CoreData; }

// The entry for a 1-based index, after the checks of its kind.
ChecklistEntry* ResultEntry(int index, bool forString) {
  // The order of the checks decides which error is raised. With capacity 100 and 3 entries holding
  // values, index 101 raises 9001 and index 5 raises 9002; on an empty list every index raises
  // 9005. Each failure returns null after raising its error.
  CoreData& core = List();
  if (!core.ChecklistHasEntries) return RunTimeError(kErrorResultEmpty), nullptr;
  if (index < 1 || index > core.ChecklistCapacity || !core.ChecklistEntries)
    return RunTimeError(kErrorResultIndex), nullptr;
  if (forString ? !core.ChecklistHasStrings : !core.ChecklistHasValues)
    return RunTimeError(forString ? kErrorResultNoStrings : kErrorResultNoValues), nullptr;
  if (index > core.ChecklistCount) return RunTimeError(kErrorResultBeyondCount), nullptr;
  return &core.ChecklistEntries[index - 1];
}

}  // namespace

void ApiClearResultList() {
  CoreData& core = List();
  // With the flags down, later lookups raise 9005; the entry array and its capacity are kept for
  // reuse.
  core.ChecklistHasEntries = core.ChecklistHasValues = core.ChecklistHasStrings = 0;
  core.ChecklistCount = 0;
  if (!core.ChecklistEntries) return;
  // Runs over the capacity, not the count, so remains of an earlier, longer list are wiped too.
  for (int i = 0; i < core.ChecklistCapacity; ++i) {
    ChecklistEntry& entry = core.ChecklistEntries[i];
    entry.ValueA = entry.ValueB = entry.ValueC = entry.ValueD = -1;
    // Empties the text in place and keeps its buffer.
    if (entry.String) entry.String[0] = '\0';
  }
}

int ApiGetResultListCount() { return List().ChecklistCount; }

int ApiGetResultListValueA(int index) {
  const ChecklistEntry* e = ResultEntry(index, false);
  // The 0 after a failed check can also be a stored value; only the raised error tells them apart.
  return e ? e->ValueA : 0;
}
int ApiGetResultListValueB(int index) {
  const ChecklistEntry* e = ResultEntry(index, false);
  return e ? e->ValueB : 0;
}
int ApiGetResultListValueC(int index) {
  const ChecklistEntry* e = ResultEntry(index, false);
  return e ? e->ValueC : 0;
}
int ApiGetResultListValueD(int index) {
  const ChecklistEntry* e = ResultEntry(index, false);
  return e ? e->ValueD : 0;
}
float ApiGetResultListValueE(int index) {
  const ChecklistEntry* e = ResultEntry(index, false);
  return e ? e->ValueE : 0.0f;
}
float ApiGetResultListValueF(int index) {
  const ChecklistEntry* e = ResultEntry(index, false);
  return e ? e->ValueF : 0.0f;
}
float ApiGetResultListValueG(int index) {
  const ChecklistEntry* e = ResultEntry(index, false);
  return e ? e->ValueG : 0.0f;
}
float ApiGetResultListValueH(int index) {
  const ChecklistEntry* e = ResultEntry(index, false);
  return e ? e->ValueH : 0.0f;
}

char* ApiGetResultListStringReplacing(char* previous, int index) {
  // Freed before the index is checked, so `previous` is gone even when the lookup then fails. Only
  // the local parameter's address is passed, so the caller's own pointer still holds the old
  // address and must be overwritten with the result.
  if (previous && g_SystemCoreData && g_SystemCoreData->AllocOrFreeCallback)
    g_SystemCoreData->AllocOrFreeCallback(&previous, 0);
  const ChecklistEntry* e = ResultEntry(index, true);
  // An empty text gives null just as a missing one does, and no error is raised for either.
  return e && e->String && e->String[0] ? CopyThroughCore(e->String) : nullptr;
}

char* ApiGetResultListString(int index) { return ApiGetResultListStringReplacing(nullptr, index); }

// Inside the system module: its state shared by the DLL table and the information commands.
#pragma once

#include "engine/core/core_data.h"

namespace engine::services {

constexpr int kDllSlotCount = 256;  // slots 1..255 used

constexpr int kErrorDllLoad = 9701;
constexpr int kErrorDllSlotEmpty = 9702;
constexpr int kErrorDllSlotUsed = 9703;
constexpr int kErrorDllNoFunction = 9704;
constexpr int kErrorDllSlotIllegal = 9705;
constexpr int kErrorResultIndex = 9001;
constexpr int kErrorResultBeyondCount = 9002;
constexpr int kErrorResultNoStrings = 9003;
constexpr int kErrorResultNoValues = 9004;
constexpr int kErrorResultEmpty = 9005;

extern CoreData* g_SystemCoreData;

void ClearDllSlots();  // the constructor's start
void FreeDllSlots();   // the destructor's end

}  // namespace engine::services

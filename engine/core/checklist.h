// The checklist: the one list of results that listing commands (display modes, fonts,
// controllers, files, drives, sessions, players...) fill for the program to read. It lives in
// the core record (CoreData::ChecklistEntries, ChecklistCount, ChecklistCapacity and the three
// flags) and every allocation goes through CoreData::AllocOrFreeCallback.
//
// A listing fills it in two passes: count the results and measure the longest text, then
// EnsureChecklistEntry(i, longest) for i = 0 .. count-1, set ChecklistCount to 0 and write entry
// after entry (ChecklistCount++), and finally ChecklistHasEntries = count > 0. Before filling it
// sets ChecklistHasValues and ChecklistHasStrings as its results require.
#pragma once

#include "engine/core/core_data.h"

// Makes entry `index` exist (256 entries at first use, doubling while index > capacity - 2) and
// gives its string room for `length` characters, keeping its text.
void EnsureChecklistEntry(int index, int length);
// Frees every entry's string and the array; ChecklistEntries becomes null (capacity and count
// keep their values).
void FreeChecklist();

// Convenience for writers: entry `index` (which must have been ensured).
inline ChecklistEntry& ChecklistAt(int index) { return g_CoreData.ChecklistEntries[index]; }

// The file module's public forwarders: 64 numbered file slots with typed reads and writes, the
// file system (current folder, search, listings, whole-file operations, folders, programs),
// archive blocks of files and folder trees inside a slot's file, memory blocks stored in files,
// and named shared memory. The lifecycle entries are in engine/core/module_entries.h.
//
// Names are Windows-style names (either separator, found without case). Opening the file a
// program names is the job, so those names are used as given; names read from an archive are
// not: they stay inside the folder they unpack into. Most failures are soft (the command does
// nothing and the program sees only a 0 result); the errors the program sees are 8213 (slot
// outside 1..64) and 8203 (slot open) on a read open, 105 (no such file) on a read open, 8003
// (folder cannot be entered) and 8002 (search stepped past its end), and the memory-block
// commands' codes.
//
// Strings are returned as new blocks from the core record's allocation callback; the caller
// frees them through it (size 0).
#pragma once

#include <cstdint>

// ---- File slots ---------------------------------------------------------------------------------
void ApiOpenToRead(int slot, const char* name);
void ApiOpenToWrite(int slot, const char* name);  // never replaces an existing file
void ApiCloseFile(int slot);
int ApiFileOpen(int slot);
int ApiFileEnd(int slot);
int ApiReadByte(int slot);
int ApiReadWord(int slot);
int ApiReadLong(int slot);
float ApiReadFloat(int slot);
// The next text line: bytes of 32 and above and TAB; any other byte ends it (a CR also takes
// the byte after it). At most 1023 characters are kept; the rest of a longer line is skipped.
char* ApiReadString(int slot);
void ApiSkipBytes(int slot, int count);
void ApiWriteByte(int slot, int value);
void ApiWriteWord(int slot, int value);
void ApiWriteLong(int slot, int value);
void ApiWriteFloat(int slot, float value);
void ApiWriteString(int slot, const char* text);  // the text, then CR LF
// The second forms: the value is also stored through the pointer (when not null).
int ApiReadByteInto(int slot, uint8_t* value);
int ApiReadWordInto(int slot, uint16_t* value);
int ApiReadLongInto(int slot, int32_t* value);
int ApiReadLongIntoUnsigned(int slot, uint32_t* value);
float ApiReadFloatInto(int slot, float* value);

// ---- Folders and search -------------------------------------------------------------------------
void ApiSetDir(const char* folder);
char* ApiGetDir();
void ApiListDirectory();  // through the print console
void ApiListDrives();
void ApiPerformChecklistForFiles();   // names, value A 1 for a folder
void ApiPerformChecklistForDrives();  // "a:\" and the drive roots
void ApiFileFindFirst();
void ApiFileFindNext();
char* ApiGetFindName();
int ApiGetFindType();  // 1 folder, 0 file, -1 none
char* ApiGetFindModified();
char* ApiGetFindCreated();

// ---- Whole files --------------------------------------------------------------------------------
int ApiFileExist(const char* name);
int ApiFileSize(const char* name);
int ApiPathExist(const char* path);
void ApiMakeFile(const char* name);
void ApiDeleteFile(const char* name);
void ApiCopyFile(const char* source, const char* target);  // never replaces the target
void ApiRenameFile(const char* oldName, const char* newName);
void ApiMoveFile(const char* oldName, const char* newName);
void ApiWriteByteToFile(const char* name, int position, int value);
int ApiReadByteFromFile(const char* name, int position);  // signed, -128..127
void ApiMakeDir(const char* folder);
void ApiDeleteDir(const char* folder);  // with everything in it

// ---- Programs (started without a shell: names and parameters are never interpreted) ----------
void ApiExecuteFile(const char* file, const char* parameters, const char* folder);
void ApiExecuteFileAndWait(const char* file, const char* parameters, const char* folder, int wait);
int ApiExecuteProcess(const char* program, const char* parameters, const char* folder);
int ApiExecuteProcessAtPriority(const char* program, const char* parameters, const char* folder,
                                int priority);  // 1: high priority
int ApiProcessRunning(int processId);
int ApiCloseProcessWindows(int processId);
char* ApiAppName();
char* ApiWindowsDir();

// ---- Archive blocks and memory blocks in files --------------------------------------------------
void ApiWriteFileBlock(int slot, const char* name);
void ApiReadFileBlock(int slot, const char* name);
void ApiWriteDirBlock(int slot, const char* folder);
void ApiReadDirBlock(int slot, const char* targetFolder);
void ApiReadMemoryBlockFromFile(int slot, int block);
void ApiReadMemoryBlockWholeFile(int block, int slot);  // block first
void ApiWriteMemoryBlockToFile(int slot, int block);
void ApiWriteMemoryBlockRaw(int slot, int block);

// ---- Named shared memory (1024 bytes: a value, the text length, the text) ------------------------
void ApiWriteMappedMemoryValue(const char* name, int value);
void ApiWriteMappedMemoryString(const char* name, const char* text);  // at most 1000 characters
int ApiReadMappedMemoryValue(const char* name);
char* ApiReadMappedMemoryString(const char* name);
// The same, freeing `previous` (a string this module returned) first.
char* ApiReadMappedMemoryStringReplacing(char* previous, const char* name);

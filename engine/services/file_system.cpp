// The file module's file-system commands: the current folder, the one search of it and the
// found entry, listings to the print console and the checklist, whole-file operations and
// folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/core/runtime_error.h"
#include "engine/services/file_api.h"
#include "engine/services/file_module.h"
#include "platform/win/files.h"

using namespace engine::services;
namespace win = platform::win;

namespace {

// The module's one search of the current folder.
struct FileSearch {
  // Owned here: closed by EndFileSearch or by the next ApiFileFindFirst. It is null before a
  // search and after one that could not start.
  win::FindHandle* handle = nullptr;
  bool started = false;      // a handle is stored (it stays stored when it failed to start)
  win::FindData entry;
  int64_t createdTime = 0;   // seconds since 1970
  int result = -1;           // 0 after a successful step, -1 at the end
  std::string folder;        // where it runs, for the times of its entries
};
FileSearch g_Search;

// statx is used because struct stat carries no birth time. The call can succeed on a file system
// that keeps none, so the mask bit is tested too; without it the caller's fallback, the modified
// time, is returned.
int64_t CreationTime(const std::string& path, int64_t fallback) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) == 0 && (info.stx_mask & STATX_BTIME))
    return info.stx_btime.tv_sec;
  return fallback;
}

void StoreEntry(const win::FindData& entry) {
  g_Search.entry = entry;
  // The folder was noted when the search began, so the path stays right even if ApiSetDir changes
  // the current folder between two steps.
  g_Search.createdTime = CreationTime(g_Search.folder + "/" + entry.name, entry.modifiedTime);
}

// Every "*.*" entry of the current folder, in search order ("." and ".." first).
std::vector<win::FindData> ListCurrentFolder() {
  std::vector<win::FindData> entries;
  win::FindData entry;
  if (win::FindHandle* handle = win::FindFirstFile("*.*", &entry)) {
    // FindFirstFile already delivers an entry, so it is stored before the next one is asked for.
    // The handle is closed before the caller sees the list, so no print callback runs during the
    // search.
    do entries.push_back(entry);
    while (win::FindNextFile(handle, &entry));
    win::FindClose(handle);
  }
  return entries;
}

void Print(const std::string& line) {
  if (g_FileCoreData && g_FileCoreData->PrintTextCallback)
    g_FileCoreData->PrintTextCallback(line.c_str(), 1);
}

std::string TimeText(int64_t seconds) {
  const std::time_t t = std::time_t(seconds);
  char text[64] = {};
  if (!::ctime_r(&t, text)) return {};
  // ctime_r gives local time in a fixed layout for four-digit years, such as "Thu Jan  1 00:00:00
  // 1970": 24 characters, then the newline.
  return std::string(text).substr(0, 24);  // without its newline
}

bool IsFolderEntry(const win::FindData& entry) {
  return (entry.attributes & win::kFileAttributeDirectory) != 0;
}

// Fills the checklist: count entries, each with a string of room `longest`.
void StartChecklist(int count, int longest, bool values) {
  g_CoreData.ChecklistHasEntries = 1;
  g_CoreData.ChecklistHasValues = values ? 1 : 0;
  g_CoreData.ChecklistHasStrings = 1;
  // Rows 0 to count - 1 get their string room here, then the count goes back to 0 so that
  // AddChecklistEntry fills them from the top. A caller should add no more rows than it announced.
  for (int i = 0; i < count; ++i) EnsureChecklistEntry(i, longest);
  g_CoreData.ChecklistCount = 0;
}

void AddChecklistEntry(const std::string& text, int valueA) {
  ChecklistEntry& row = ChecklistAt(g_CoreData.ChecklistCount++);
  // The clear covers one byte more than strncpy may write. strncpy adds no terminator when the
  // text fills the room, so that last zero is what ends a cut string.
  std::memset(row.String, 0, size_t(row.StringCapacity) + 1);
  std::strncpy(row.String, text.c_str(), size_t(row.StringCapacity));
  row.ValueA = valueA;
}

// A name copied into a path buffer and passed through the resolve hook.
bool ResolvedName(const char* name, char (&path)[kFilePathSize]) {
  // False means the name could not be copied; the path must not be used then, which is why callers
  // test this before touching it.
  if (!CopyName(name, path)) return false;
  ResolveMediaName(path);
  return true;
}

bool Exists(const char* name) {
  char path[kFilePathSize];
  return ResolvedName(name, path) && (win::FileExists(path) || win::FolderExists(path));
}

// Deletes everything inside `path` (a Linux path); links are removed, never followed.
void DeleteFolderContents(const std::string& path) {
  // The list is complete and the search closed before the first deletion, so removing entries
  // cannot disturb the search, and the recursion holds no open handle per level.
  std::vector<win::FindData> entries;
  win::FindData entry;
  if (win::FindHandle* handle = win::FindFirstFile(path + "/*.*", &entry)) {
    do entries.push_back(entry);
    while (win::FindNextFile(handle, &entry));
    win::FindClose(handle);
  }
  for (const win::FindData& e : entries) {
    // Descending into these would run on this same folder again or climb to its parent and empty
    // that.
    if (e.name == "." || e.name == "..") continue;
    const std::string child = path + "/" + e.name;
    struct stat st {};
    // lstat describes a link itself, so a link to a folder is not S_ISDIR and goes to unlink. An
    // entry that has vanished meanwhile is skipped.
    if (::lstat(child.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The child has to be emptied first, since rmdir removes only an empty folder.
      DeleteFolderContents(child);
      ::rmdir(child.c_str());
    } else {
      ::unlink(child.c_str());
    }
  }
}

}  // namespace

namespace engine::services {
// Assigning a fresh FileSearch puts started back to false and result to -1. After this
// ApiGetFindType gives -1 and ApiFileFindNext does nothing until ApiFileFindFirst is called.
void EndFileSearch() {
  if (g_Search.handle) win::FindClose(g_Search.handle);
  g_Search = FileSearch{};
}
}  // namespace engine::services

// ---- Current folder ----

void ApiSetDir(const char* folder) {
  if (!folder || !win::SetCurrentFolder(folder)) RunTimeError(kErrorFileSetDir);
}

char* ApiGetDir() { return MakeResultString(win::GetCurrentFolder()); }

// ---- Search ----

void ApiFileFindFirst() {
  // Starting again is allowed at any time; the earlier handle is closed first because the
  // assignment below would lose it.
  if (g_Search.handle) win::FindClose(g_Search.handle);
  g_Search.handle = nullptr;
  g_Search.folder = win::GetCurrentFolder();
  win::FindData entry;
  g_Search.handle = win::FindFirstFile("*.*", &entry);
  g_Search.started = true;
  if (!g_Search.handle) return DiscardRunTimeError(kErrorFileSearchStart);
  StoreEntry(entry);
  g_Search.result = 0;
}

void ApiFileFindNext() {
  if (!g_Search.started) return;
  // Reaching the end is not an error by itself: that call only sets result to -1. Asking once more
  // after it is what raises this error.
  if (g_Search.result == -1) return RunTimeError(kErrorFileSearchEnded);
  win::FindData entry;
  if (g_Search.handle && win::FindNextFile(g_Search.handle, &entry)) {
    StoreEntry(entry);
    g_Search.result = 0;
  } else {
    // The handle and the last entry stay, so ApiGetFindName still returns the last name here. A
    // loop should test ApiGetFindType, which turns to -1.
    g_Search.result = -1;
  }
}

char* ApiGetFindName() {
  return MakeResultString(g_Search.started && g_Search.handle ? g_Search.entry.name : "");
}

int ApiGetFindType() {
  if (g_Search.result == -1 || !g_Search.started || !g_Search.handle) return -1;
  return IsFolderEntry(g_Search.entry) ? 1 : 0;
}

char* ApiGetFindModified() {
  return MakeResultString(g_Search.handle ? TimeText(g_Search.entry.modifiedTime) : "");
}

char* ApiGetFindCreated() {
  return MakeResultString(g_Search.handle ? TimeText(g_Search.createdTime) : "");
}

// ---- Listings ----

void ApiListDirectory() {
  // A listing ends the program's own search, which must be started anew afterwards.
  EndFileSearch();
  Print(win::GetCurrentFolder() + ":");
  for (const win::FindData& entry : ListCurrentFolder())
    Print(IsFolderEntry(entry) ? "<dir>" + entry.name : entry.name);
}

// One drive: the file layer's root, reached as "C:".
void ApiListDrives() { Print("C:"); }

void ApiPerformChecklistForFiles() {
  EndFileSearch();
  const std::vector<win::FindData> entries = ListCurrentFolder();
  int longest = 0;
  for (const win::FindData& entry : entries) longest = std::max(longest, int(entry.name.size()));
  // Each row gets room for the longest name in bytes plus one. An empty list gives 0 + 1, so the
  // room is never 0.
  StartChecklist(int(entries.size()), longest + 1, true);
  // The bool becomes ValueA: 1 for a folder, 0 for a file.
  for (const win::FindData& entry : entries) AddChecklistEntry(entry.name, IsFolderEntry(entry));
}

void ApiPerformChecklistForDrives() {
  StartChecklist(2, 255, false);
  AddChecklistEntry("a:\\", 0);
  AddChecklistEntry("c:\\", 0);
}

// ---- Whole files ----

int ApiFileExist(const char* name) {
  char path[kFilePathSize];
  return ResolvedName(name, path) && IsReadableFile(path) ? 1 : 0;
}

int ApiFileSize(const char* name) {
  char path[kFilePathSize];
  if (!ResolvedName(name, path)) return 0;
  const int64_t size = win::GetFileSize(path);
  // A negative size means failure and becomes 0. A file of 5 GiB reports 1073741824, and one of 3
  // GiB reports -1073741824, as bit 31 is the sign of the int.
  return size < 0 ? 0 : int(uint32_t(uint64_t(size)));  // the low 32 bits
}

int ApiPathExist(const char* path) { return Exists(path) ? 1 : 0; }

void ApiMakeFile(const char* name) {
  if (!name || !win::WriteWholeFile(name, nullptr, 0)) DiscardRunTimeError(kErrorFileMake);
}

void ApiDeleteFile(const char* name) {
  if (!name || !win::FileExists(name)) return DiscardModuleError(kErrorFileDelete);
  // errno is read straight after the failed delete, before another call can change it.
  if (!win::DeleteFile(name)) DiscardRunTimeError(errno == EBUSY ? kErrorFileInUse : kErrorFileDelete);
}

void ApiCopyFile(const char* source, const char* target) {
  char path[kFilePathSize];
  if (!CopyName(source, path) || !target) return DiscardRunTimeError(kErrorFileMissing);
  ResolveMediaName(path);
  DecryptMediaName(path);
  if (!win::FileExists(path))
    DiscardRunTimeError(kErrorFileMissing);
  else if (!win::CopyFile(path, target, true))
    DiscardRunTimeError(kErrorFileExists);
  // Reached after a missing source and a failed copy as well, so each DecryptMediaName above is
  // matched by this call.
  EncryptMediaName(path);
}

void ApiRenameFile(const char* oldName, const char* newName) {
  // The new name must be free as a file and as a folder; the move is not tried otherwise.
  // ApiMoveFile works the same way under its own error code.
  if (!oldName || !newName || Exists(newName)) return DiscardRunTimeError(kErrorFileRenameTarget);
  if (!win::MoveFile(oldName, newName)) DiscardRunTimeError(kErrorFileExists);
}

void ApiMoveFile(const char* oldName, const char* newName) {
  if (!oldName || !newName || Exists(newName)) return DiscardRunTimeError(kErrorFileMoveTarget);
  if (!win::MoveFile(oldName, newName)) DiscardRunTimeError(kErrorFileExists);
}

void ApiWriteByteToFile(const char* name, int position, int value) {
  std::vector<uint8_t> bytes;
  if (!name || !win::FileExists(name) || !win::ReadWholeFile(name, bytes))
    return DiscardRunTimeError(kErrorFileMissing);
  // A position outside the file changes nothing and does not extend it: the same bytes are written
  // back. The whole file is read and rewritten for one byte, so the cost grows with its size.
  if (position >= 0 && size_t(position) < bytes.size()) bytes[size_t(position)] = uint8_t(value);
  // A read-only file refuses the write as it refuses a program's writes.
  if (!win::RewriteFile(name, bytes.data(), bytes.size())) DiscardRunTimeError(kErrorFileMissing);
}

int ApiReadByteFromFile(const char* name, int position) {
  std::vector<uint8_t> bytes;
  if (!name || !win::FileExists(name) || !win::ReadWholeFile(name, bytes)) {
    DiscardRunTimeError(kErrorFileMissing);
    return 0;
  }
  if (position < 0 || size_t(position) >= bytes.size()) return 0;
  // Signed, unlike ApiReadByte: 0xFF comes back as -1 here. A position outside the file gave 0
  // above, the same as a stored zero.
  return int(int8_t(bytes[size_t(position)]));
}

// ---- Folders ----

void ApiMakeDir(const char* folder) {
  if (!folder || !win::CreateFolder(folder)) DiscardRunTimeError(kErrorFolderMake);
}

void ApiDeleteDir(const char* folder) {
  if (!folder || !win::FolderExists(folder)) return DiscardRunTimeError(kErrorFolderDelete);
  // Trailing slashes are stripped because lstat on "folder/" would follow a link and the link test
  // below would miss it. A lone "/" is left as it is.
  std::string path = win::ResolvePath(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The module's search may be running in this folder, so its handle is closed before the folder
  // goes.
  EndFileSearch();
  // A link to a folder goes itself; what it points at is not this folder's to delete.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  // Contents first: rmdir fails on a folder that still holds anything.
  DeleteFolderContents(path);
  ::rmdir(path.c_str());
}

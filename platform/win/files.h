// Files and Windows-style paths. ResolvePath is the one place where a name the engine built
// with Windows rules ("\media\Sky.BMP", "data/Level1\map.txt") becomes a real Linux path; every
// file call here goes through it, and so should every other module's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform::win {

// The folder a leading separator refers to ("\media\x" -> <root>/media/x). Empty (the
// default) means the current folder, whatever it is at the time of the call.
void SetRootFolder(std::string_view folder);
std::string GetRootFolder();

// Turns a Windows-style name into a Linux path: '\' and '/' both separate; a leading separator
// is taken from the root folder; a drive prefix ("C:") is dropped like a leading separator;
// each component that does not exist as written is looked up without case in its folder (the
// first match in sorted order wins). Components that exist nowhere are kept as written, so the
// result also names files still to be created. An empty name gives an empty path.
std::string ResolvePath(std::string_view windowsName);

// The name under which `name` (one component, no separator) is stored in the Linux folder
// `folder`: itself when it exists as written, else the first entry equal without case (as
// ResolvePath finds each component). Empty when nothing matches.
std::string FindStoredName(const std::string& folder, std::string_view name);

// fopen through ResolvePath. Null when it cannot be opened.
std::FILE* OpenFile(std::string_view windowsName, const char* mode);

bool FileExists(std::string_view windowsName);  // a regular file (or anything not a folder)
bool FolderExists(std::string_view windowsName);
int64_t GetFileSize(std::string_view windowsName);  // -1 when missing or a folder

// The whole file into `data` (replacing it). False (data untouched) when it cannot be read.
bool ReadWholeFile(std::string_view windowsName, std::vector<uint8_t>& data);
// The bytes become the file's content, all at once (see FileReplacement): false, the old file
// whole, when any step fails or the file is read-only.
bool WriteWholeFile(std::string_view windowsName, const void* data, size_t size);
// As WriteWholeFile, but a file with other names (hard links) is written in place, so that every
// name keeps seeing the same file.
bool RewriteFile(std::string_view windowsName, const void* data, size_t size);
// Creates an empty file; fails (false) when the file already exists (CREATE_NEW).
bool CreateNewFile(std::string_view windowsName);

bool DeleteFile(std::string_view windowsName);
bool CreateFolder(std::string_view windowsName);  // false when it exists or its parent is missing
bool RemoveFolder(std::string_view windowsName);  // empty folders only
// False when `to` exists. A file moves to another file system too (copied, then removed).
bool MoveFile(std::string_view from, std::string_view to);
bool CopyFile(std::string_view from, std::string_view to, bool failIfExists);

// The current folder as a Linux path (no trailing separator); setting it resolves the name.
std::string GetCurrentFolder();
bool SetCurrentFolder(std::string_view windowsName);
// The temporary folder ($TMPDIR or /tmp) with a trailing '/'.
std::string GetTempFolder();

// ---- Folder listing (FindFirstFile / FindNextFile) ----
constexpr uint32_t kFileAttributeReadOnly = 0x01, kFileAttributeHidden = 0x02,
                   kFileAttributeDirectory = 0x10, kFileAttributeNormal = 0x80;

struct FindData {
  std::string name;          // the entry's own name, as stored
  uint32_t attributes = 0;   // kFileAttribute...
  uint64_t size = 0;         // bytes; 0 for folders
  int64_t modifiedTime = 0;  // seconds since 1970 (UTC)
};
struct FindHandle;  // opaque

// Lists the entries of the pattern's folder whose names match its last component ('*' and
// '?' wildcards, no case; "*.*" also matches names without a dot). "." and ".." come first
// (when they match), then the rest sorted without case. Null when nothing matches or the folder
// is missing; otherwise `data` holds the first entry.
FindHandle* FindFirstFile(std::string_view windowsPattern, FindData* data);
bool FindNextFile(FindHandle* handle, FindData* data);  // false after the last entry
void FindClose(FindHandle* handle);
// The wildcard test FindFirstFile uses, for other callers.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace platform::win

// Archive blocks inside a slot's file: one disk file as [u32 size][bytes] (a file block), a
// folder tree as [u32 count] then per file [u32 name length][relative name, NUL][file block]
// (a folder block), and memory blocks stored in files.
//
// Unpacking trusts nothing it reads: every name must be a relative path that stays inside the
// target folder (no "..", no root, no drive), folders on the way must be real folders, not
// links, and the file itself must not be a link. Entries that break a rule are skipped with
// their bytes. A file's content is written beside it and takes its place only once the whole
// content is in, so a read-only file, a size beyond what the slot holds or a short read leaves
// the old file as it was.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/runtime_error.h"
#include "engine/services/file_api.h"
#include "engine/services/file_module.h"
#include "engine/services/memory_block_module.h"
#include "platform/win/file_replacement.h"
#include "platform/win/files.h"

using namespace engine::services;
namespace win = platform::win;

namespace {

constexpr uint32_t kMaxArchiveName = 4096;   // longer names mean a broken archive
constexpr int kMaxArchiveDepth = 64;        // folder levels walked
constexpr size_t kMadeFolderLevels = 7;     // levels of a path the unpack creates; deeper ones not
constexpr size_t kCopyPiece = 65536;

bool ReadU32(FileSlot& slot, uint32_t* value, bool* failed) {
  uint8_t bytes[4] = {};
  if (ReadSlotBytes(slot, bytes, 4, failed) != 4) return false;
  *value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
  return true;
}

bool WriteU32(FileSlot& slot, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                            uint8_t(value >> 24)};
  return WriteSlotBytes(slot, bytes, 4);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitLevels(std::string_view path) {
  std::vector<std::string> levels;
  std::string current;
  for (char c : path) {
    if (IsSeparator(c)) {
      levels.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  levels.push_back(current);  // the part after the last separator
  return levels;
}

// Creates the folders of `path` (everything before its last separator), level by level, from
// the current folder or from the root when the path starts with a separator or a drive. Only
// the first seven levels are taken: deeper folders are not created.
void MakeFolderPath(std::string_view path) {
  std::vector<std::string> levels = SplitLevels(path);
  levels.pop_back();
  std::string prefix;
  for (size_t i = 0; i < levels.size() && i < kMadeFolderLevels; ++i) {
    prefix += levels[i];
    prefix += '\\';
    if (levels[i].empty() || (i == 0 && levels[i].size() == 2 && levels[i][1] == ':')) continue;
    if (!win::FolderExists(prefix)) win::CreateFolder(prefix);
  }
}

// The levels of an archived name when it is a relative path inside the target: no root, no
// drive, no "..", and a file name at the end. Empty when it breaks a rule.
std::vector<std::string> SafeLevels(std::string_view name) {
  if (name.empty() || IsSeparator(name[0]) || name.find(':') != std::string_view::npos) return {};
  std::vector<std::string> levels;
  for (std::string& level : SplitLevels(name)) {
    if (level == "..") return {};
    if (level.empty() || level == ".") continue;
    levels.push_back(std::move(level));
  }
  if (levels.empty() || levels.size() > size_t(kMaxArchiveDepth) || IsSeparator(name.back()))
    return {};
  return levels;
}

// A level of an archived name as it is stored below `folder`: names are found without case, so
// an unpack into a tree it came from replaces its files instead of adding twins beside them.
std::string StoredLevel(const std::string& folder, const std::string& level) {
  const std::string stored = win::FindStoredName(folder, level);
  return stored.empty() ? level : stored;
}

// Starts the new content of `levels` below the Linux folder `target`: each folder on the way is
// a real folder (a link could lead outside), made when missing within the first seven levels,
// and the file itself is no link.
bool BeginInside(const std::string& target, const std::vector<std::string>& levels,
                 win::FileReplacement& file) {
  std::string path = target;
  for (size_t i = 0; i + 1 < levels.size(); ++i) {
    const std::string level = StoredLevel(path, levels[i]);
    path += "/" + level;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
    } else if (i >= kMadeFolderLevels || ::mkdir(path.c_str(), 0755) != 0) {
      return false;
    }
  }
  const std::string name = StoredLevel(path, levels.back());
  path += "/" + name;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
  return file.Begin(path);
}

// The bytes left between the slot's position and the end of its file.
int64_t BytesLeft(FileSlot& slot) {
  struct stat st {};
  const long at = std::ftell(slot.handle);
  if (at < 0 || ::fstat(::fileno(slot.handle), &st) != 0) return 0;
  return int64_t(st.st_size) - at;
}

// Copies the next `size` bytes of the slot into `file` (or drops them when it was not started)
// and puts the file in place once all of them are in. A size beyond what the slot holds reads
// nothing and is false: the archive is broken from here on.
bool CopyOut(FileSlot& slot, uint32_t size, win::FileReplacement& file) {
  if (int64_t(size) > BytesLeft(slot)) {
    file.Abandon();
    DiscardRunTimeError(kErrorFileRead);
    return false;
  }
  std::vector<uint8_t> piece(std::min<size_t>(size ? size : 1, kCopyPiece));
  uint32_t left = size;
  if (left == 0) slot.endOfFile = 1;  // reading nothing reads 0 bytes
  while (left > 0) {
    bool failed = false;
    const size_t want = std::min<size_t>(left, piece.size());
    const size_t got = ReadSlotBytes(slot, piece.data(), want, &failed);
    if (got < want || failed) {
      file.Abandon();
      DiscardRunTimeError(kErrorFileRead);
      return false;
    }
    if (file.Started() && std::fwrite(piece.data(), 1, got, file.Stream()) != got) {
      file.Abandon();
      DiscardRunTimeError(kErrorFileWrite);
    }
    left -= uint32_t(got);
  }
  if (file.Started() && !file.Commit()) DiscardRunTimeError(kErrorFileWrite);
  return true;
}

// Appends the disk file as a file block. An unreadable file writes an empty block when
// `placeholder` is set (a folder block has already named it), else nothing.
bool AppendFileBlock(FileSlot& slot, const std::string& name, bool placeholder) {
  std::vector<uint8_t> bytes;
  if (!win::ReadWholeFile(name, bytes) || bytes.size() > 0xFFFFFFFFu) {
    if (!placeholder) return false;
    bytes.clear();
  }
  if (!WriteU32(slot, uint32_t(bytes.size())) || !WriteSlotBytes(slot, bytes.data(), bytes.size())) {
    DiscardRunTimeError(kErrorFileWrite);
    return false;
  }
  return true;
}

// The regular files of `folder` (a Linux path), depth first in search order, with their names
// relative to the walk's start ("\" between levels). Links are left out: they could lead out of
// the tree or round in a circle.
void WalkFolder(const std::string& folder, const std::string& prefix, int depth,
                std::vector<std::pair<std::string, std::string>>& files) {
  if (depth > kMaxArchiveDepth) return;
  std::vector<win::FindData> entries;
  win::FindData entry;
  if (win::FindHandle* handle = win::FindFirstFile(folder + "/*.*", &entry)) {
    do entries.push_back(entry);
    while (win::FindNextFile(handle, &entry));
    win::FindClose(handle);
  }
  for (const win::FindData& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    const std::string path = folder + "/" + e.name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      WalkFolder(path, prefix + e.name + "\\", depth + 1, files);
    else if (S_ISREG(st.st_mode))
      files.emplace_back(prefix + e.name, path);
  }
}

std::string LinuxFolder(const char* folder) {
  std::string path = win::ResolvePath(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "." : path;
}

}  // namespace

// ---- File and folder blocks ----

void ApiWriteFileBlock(int number, const char* name) {
  FileSlot* slot = OpenSlot(number);
  if (!slot || !name) return;
  AppendFileBlock(*slot, name, false);
}

void ApiReadFileBlock(int number, const char* name) {
  FileSlot* slot = OpenSlot(number, kErrorFileSlotIllegal);
  if (!slot || !name) return;
  MakeFolderPath(name);
  uint32_t size = 0;
  bool failed = false;
  if (!ReadU32(*slot, &size, &failed)) return DiscardRunTimeError(kErrorFileRead);
  // The program names this file: it is written where the name says, a link to it included.
  win::FileReplacement file;
  if (!file.Begin(win::ResolvePath(name))) DiscardRunTimeError(kErrorFileWrite);
  CopyOut(*slot, size, file);
}

void ApiWriteDirBlock(int number, const char* folder) {
  FileSlot* slot = OpenSlot(number, kErrorFileSlotIllegal);
  if (!slot || !folder) return;
  std::vector<std::pair<std::string, std::string>> files;  // archived name, path
  WalkFolder(LinuxFolder(folder), "", 0, files);
  if (!WriteU32(*slot, uint32_t(files.size()))) return DiscardRunTimeError(kErrorFileWrite);
  for (const auto& [name, path] : files) {
    if (!WriteU32(*slot, uint32_t(name.size() + 1)) ||
        !WriteSlotBytes(*slot, name.c_str(), name.size() + 1))
      return DiscardRunTimeError(kErrorFileWrite);
    if (!AppendFileBlock(*slot, path, true)) return;
  }
}

void ApiReadDirBlock(int number, const char* targetFolder) {
  if (number < 1 || number > kFileSlotCount) return DiscardRunTimeError(kErrorFileSlotIllegal);
  FileSlot* slot = OpenSlot(number);
  if (!slot || !targetFolder) return;
  std::string target = targetFolder;
  if (target.empty() || !IsSeparator(target.back())) target += '\\';
  MakeFolderPath(target);
  const std::string root = LinuxFolder(target.c_str());

  uint32_t count = 0;
  bool failed = false;
  if (!ReadU32(*slot, &count, &failed)) return DiscardRunTimeError(kErrorFileRead);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!ReadU32(*slot, &length, &failed)) return DiscardRunTimeError(kErrorFileRead);
    if (int32_t(length) <= 0) continue;
    if (length > kMaxArchiveName) return DiscardRunTimeError(kErrorFileRead);
    std::string name(length, '\0');
    if (ReadSlotBytes(*slot, name.data(), length, &failed) != length)
      return DiscardRunTimeError(kErrorFileRead);
    name.resize(std::strlen(name.c_str()));  // up to its terminator
    uint32_t size = 0;
    if (!ReadU32(*slot, &size, &failed)) return DiscardRunTimeError(kErrorFileRead);
    const std::vector<std::string> levels = SafeLevels(name);
    win::FileReplacement file;
    if (levels.empty() || !BeginInside(root, levels, file))
      DiscardRunTimeError(kErrorFileWrite);  // refused or not creatable: bytes skipped
    if (!CopyOut(*slot, size, file)) return;
  }
}

// ---- Memory blocks in files ----

namespace {

// The slot for a memory-block command: 8213 outside, 8204 not open; then 5101 for the block.
FileSlot* BlockCommandSlot(int number, int block) {
  if (number < 1 || number > kFileSlotCount) {
    RunTimeError(kErrorFileSlotIllegal);
    return nullptr;
  }
  if (!g_FileSlots[number].handle) {
    RunTimeError(kErrorFileSlotClosed);
    return nullptr;
  }
  if (block < 1 || block > kMaxProgramMemoryBlock) {
    RunTimeError(kErrorMemoryBlockNumberIllegal);
    return nullptr;
  }
  return &g_FileSlots[number];
}

// Makes `block` of `size` bytes and fills it from the slot. The file must hold the bytes first,
// so a broken file leaves the old block as it was.
void ReadIntoBlock(FileSlot& slot, int block, int64_t size, bool wholeFile) {
  if (size <= 0) return RunTimeError(wholeFile ? kErrorFileRead : kErrorMemoryBlockAllocation);
  if (size > 0x7FFFFFFF) return RunTimeError(kErrorMemoryBlockAllocation);
  if (!wholeFile && size > BytesLeft(slot)) return RunTimeError(kErrorFileRead);
  uint8_t* memory = g_FileMemoryBlocks.Remake(block, int(size));
  if (!memory) return RunTimeError(kErrorMemoryBlockAllocation);
  bool failed = false;
  const size_t got = ReadSlotBytes(slot, memory, size_t(size), &failed);
  if (failed || (!wholeFile && int64_t(got) != size)) RunTimeError(kErrorFileRead);
}

}  // namespace

void ApiReadMemoryBlockFromFile(int number, int block) {
  if (!g_FileMemoryBlocks.Remake) return;
  FileSlot* slot = BlockCommandSlot(number, block);
  if (!slot) return;
  uint32_t size = 0;
  bool failed = false;
  if (!ReadU32(*slot, &size, &failed)) return RunTimeError(kErrorFileRead);
  ReadIntoBlock(*slot, block, int64_t(int32_t(size)), false);
}

void ApiReadMemoryBlockWholeFile(int block, int number) {
  if (!g_FileMemoryBlocks.Remake) return;
  FileSlot* slot = BlockCommandSlot(number, block);
  if (!slot) return;
  struct stat st {};
  const int64_t size = ::fstat(::fileno(slot->handle), &st) == 0 ? int64_t(st.st_size) : 0;
  ReadIntoBlock(*slot, block, size, true);
}

namespace {
void WriteBlock(int number, int block, bool withSize) {
  if (!g_FileMemoryBlocks.PtrQuiet || !g_FileMemoryBlocks.SizeQuiet) return;
  FileSlot* slot = BlockCommandSlot(number, block);
  if (!slot) return;
  const uint8_t* memory = g_FileMemoryBlocks.PtrQuiet(block);
  if (!memory) return RunTimeError(kErrorMemoryBlockMissing);
  const int size = g_FileMemoryBlocks.SizeQuiet(block);
  if ((withSize && !WriteU32(*slot, uint32_t(size))) ||
      !WriteSlotBytes(*slot, memory, size_t(size > 0 ? size : 0)))
    RunTimeError(kErrorFileWrite);
}
}  // namespace

void ApiWriteMemoryBlockToFile(int slot, int block) { WriteBlock(slot, block, true); }
void ApiWriteMemoryBlockRaw(int slot, int block) { WriteBlock(slot, block, false); }

// pk3 archives (zip files): the table of archives opened so far, each kept open with its central
// directory in memory; member lookup by the end of the name; member listings by a part of the
// name; and the folder scans that find the archives beside a map. Nothing here reports an error:
// every failure answers 0 and leaves the table as it was.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/bspmap/bsp_world_module.h"
#include "platform/win/files.h"

namespace engine::bspmap {

namespace win = platform::win;

namespace {

// The sizes cover only the fixed part of each zip record; names, extra fields and comments of
// variable length follow and are added from the lengths stored in the record.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralEntrySize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr int kMaxFolderDepth = 248;

// Builds the value from single bytes, low byte first, so neither host byte order nor alignment
// matters: bytes 34 12 (hex) give 0x1234.
uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Read32(const uint8_t* p) {
  // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
// Shared with the members found in it, which are read after the table may have let it go.
using FilePtr = std::shared_ptr<std::FILE>;

struct Pk3Archive {
  // Also the lookup key, compared exactly, so two spellings of one path take two slots.
  std::string path;
  FilePtr file;
  int64_t fileSize = 0;
  uint8_t endRecord[kEndRecordSize] = {};
  std::vector<ZipDirectoryEntry> directory;
};

struct Pk3ArchiveTable {
  // Held by pointer so that an archive stays at its address when the vector grows.
  std::vector<std::unique_ptr<Pk3Archive>> slots;
  ~Pk3ArchiveTable() { slots.clear(); }  // released at program exit
};
Pk3ArchiveTable g_Pk3Archives;

// Reads at an offset without moving the file's position, so that several threads can read one
// archive at once.
bool ReadAt(std::FILE* file, int64_t offset, void* buffer, size_t size) {
  if (offset < 0) return false;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // pread may return fewer bytes than asked, so the loop continues from what has arrived. An
  // interrupted call is repeated; reaching the end of the file early counts as failure, so true
  // means the whole buffer is filled.
  for (size_t done = 0; done < size;) {
    const ssize_t got = pread(fileno(file), bytes + done, size - done, off_t(offset) + off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

// Answers -1 when the seek fails, which ReadZipDirectory then rejects as smaller than an end
// record. Moving the position does no harm, since ReadAt takes its own offsets.
int64_t SizeOfOpenFile(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return int64_t(ftello(file));
}

void ToLower(char* text) {
  // The cast matters: tolower is undefined for negative char values, which bytes above 127 become
  // where char is signed.
  for (; *text; ++text) *text = char(std::tolower(static_cast<unsigned char>(*text)));
}

bool EqualNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Reads the end record and the central directory of an open archive, the directory in one
// read. Names longer than 255 characters cannot be kept and are left out of the directory.
bool ReadZipDirectory(std::FILE* file, int64_t fileSize, uint8_t endRecord[kEndRecordSize],
                      std::vector<ZipDirectoryEntry>& directory) {
  if (fileSize < int64_t(kEndRecordSize)) return false;
  if (!ReadAt(file, fileSize - int64_t(kEndRecordSize), endRecord, kEndRecordSize)) return false;
  // An archive comment would move the record: it is not supported.
  if (Read32(endRecord) != kEndRecordSignature) return false;
  const uint16_t entries = Read16(endRecord + 8);
  // Kept in 64 bits so that a start beyond the end record makes the next subtraction negative
  // instead of wrapping.
  const int64_t start = Read32(endRecord + 16);
  // The directory ends where the end record begins at the latest; its declared size is
  // trusted only within that.
  const int64_t available = fileSize - int64_t(kEndRecordSize) - start;
  if (available < 0) return false;
  const int64_t declared = Read32(endRecord + 12);
  // With a file of 1000 bytes and a start of 900, 78 bytes are available; a declared size of 100
  // is cut to 78.
  const size_t length = static_cast<size_t>(declared <= available ? declared : available);
  std::vector<uint8_t> block;
  try {
    block.resize(length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!ReadAt(file, start, block.data(), block.size())) return false;
  // Filled separately and swapped in at the end, so a directory that breaks off halfway leaves the
  // caller's vector unchanged.
  std::vector<ZipDirectoryEntry> result;
  result.reserve(entries);
  size_t offset = 0;
  for (uint16_t i = 0; i < entries; ++i) {
    // The offset never passes the block size, so this subtraction cannot wrap. An entry count
    // larger than the directory really holds ends here.
    if (block.size() - offset < kCentralEntrySize) return false;
    const uint8_t* fixed = block.data() + offset;
    const uint16_t nameLength = Read16(fixed + 28);
    const uint16_t extraLength = Read16(fixed + 30);
    const uint16_t commentLength = Read16(fixed + 32);
    if (block.size() - offset - kCentralEntrySize < nameLength) return false;
    const char* name = reinterpret_cast<const char*>(fixed + kCentralEntrySize);
    offset += kCentralEntrySize + size_t(nameLength);
    // The extra field and the comment are skipped; the next entry is checked where it starts.
    offset = std::min(block.size(), offset + size_t(extraLength) + size_t(commentLength));
    ZipDirectoryEntry entry{};
    // The offset has already moved on, so skipping this entry does not disturb the next. The
    // comparison leaves room for the closing zero.
    if (nameLength >= sizeof entry.name) continue;
    std::memcpy(entry.name, name, nameLength);
    entry.name[nameLength] = 0;
    // Listings and size lookups use the case-sensitive strstr, so they rely on stored names being
    // lower case and lower only their search text.
    ToLower(entry.name);
    entry.compressedSize = Read32(fixed + 20);
    entry.uncompressedSize = Read32(fixed + 24);
    entry.localHeaderOffset = Read32(fixed + 42);
    result.push_back(entry);
  }
  directory.swap(result);
  return true;
}

// The pointer belongs to the table and holds only until its slot is reused or the table is
// released. A failed open drops the new archive, which closes its file, before any slot is
// touched.
Pk3Archive* FindOrOpenArchive(const char* path) {
  for (auto& slot : g_Pk3Archives.slots)
    if (slot->path == path) return slot.get();
  auto archive = std::make_unique<Pk3Archive>();
  archive->file.reset(win::OpenFile(path, "rb"), FileCloser{});
  if (!archive->file) return nullptr;
  archive->fileSize = SizeOfOpenFile(archive->file.get());
  if (!ReadZipDirectory(archive->file.get(), archive->fileSize, archive->endRecord,
                        archive->directory))
    return nullptr;
  archive->path = path;
  auto& slots = g_Pk3Archives.slots;
  if (int(slots.size()) >= kPk3ArchiveSlots) {
    // From then on each newly opened archive replaces the one before it, while the earlier slots
    // stay. The replaced file remains open as long as a packed member still shares it.
    slots.back() = std::move(archive);  // the table is full: the last slot is reused
  } else {
    slots.push_back(std::move(archive));
  }
  return slots.back().get();
}

// The first match in directory order wins: "base.shader" finds "scripts/base.shader", but also
// "mybase.shader" if that comes earlier. Slashes must match exactly, and an empty request matches
// the first entry.
const ZipDirectoryEntry* FindMemberByEnding(const Pk3Archive& archive, const char* request) {
  const size_t length = std::strlen(request);
  for (const ZipDirectoryEntry& entry : archive.directory) {
    const size_t nameLength = std::strlen(entry.name);
    if (nameLength >= length && EqualNoCase(entry.name + nameLength - length, request, length))
      return &entry;
  }
  return nullptr;
}

// Reads the local header twice: first alone to learn its lengths, then together with name, extra
// field and data as the one block ExtractZipEntry receives.
bool ReadPackedBlock(const Pk3PackedMember& member, std::vector<uint8_t>& block) {
  std::FILE* file = member.archive.get();
  uint8_t local[kLocalHeaderSize];
  if (!file || !ReadAt(file, member.localHeaderOffset, local, sizeof local)) return false;
  // The local header has its own name and extra lengths, which may differ from the directory's. A
  // name of 10, an extra field of 4 and 100 packed bytes give 30 + 10 + 4 + 100 = 144.
  const uint64_t blockSize = uint64_t(kLocalHeaderSize) + Read16(local + 26) + Read16(local + 28) +
                             member.compressedSize;
  // Checked before the allocation, so a false size cannot request more memory than the archive has
  // bytes.
  if (int64_t(member.localHeaderOffset) + int64_t(blockSize) > member.archiveSize) return false;
  try {
    block.resize(size_t(blockSize));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return ReadAt(file, member.localHeaderOffset, block.data(), block.size());
}

// Lists a folder's own matches before those of its subfolders. Subfolders need a second scan with
// "*", since their names need not fit the pattern.
void ScanFolder(const std::string& folder, const char* pattern, BSPFileNameList& list,
                int depth) {
  if (depth > kMaxFolderDepth) return;
  win::FindData data;
  if (win::FindHandle* find = win::FindFirstFile(folder + "/" + pattern, &data)) {
    do {
      if (data.attributes & win::kFileAttributeDirectory) continue;
      list.entries.push_back({data.name, folder, folder + "/" + data.name});
    } while (win::FindNextFile(find, &data));
    win::FindClose(find);
  }
  // Names are collected first so that the search handle is closed before the recursion, and deep
  // trees do not hold one handle per level.
  std::vector<std::string> subfolders;
  if (win::FindHandle* find = win::FindFirstFile(folder + "/*", &data)) {
    do {
      if (!(data.attributes & win::kFileAttributeDirectory)) continue;
      // Following these two would scan the same folder again or climb out of the tree.
      if (data.name == "." || data.name == "..") continue;
      subfolders.push_back(data.name);
    } while (win::FindNextFile(find, &data));
    win::FindClose(find);
  }
  for (const std::string& name : subfolders) ScanFolder(folder + "/" + name, pattern, list, depth + 1);
}

}  // namespace

// Only locates the member; no packed data is read. Members with a zero size, such as folder
// entries, count as not found, and packed is written only on success.
int FindPk3PackedMember(const char* path, const char* member, Pk3PackedMember& packed) {
  if (!path || !member) return 0;
  Pk3Archive* archive = FindOrOpenArchive(path);
  if (!archive || archive->directory.empty()) return 0;
  const ZipDirectoryEntry* entry = FindMemberByEnding(*archive, member);
  if (!entry || entry->uncompressedSize == 0 || entry->compressedSize == 0) return 0;
  // Sharing the file lets UnpackPk3Member work later without the table, even after the slot has
  // been reused.
  packed.archive = archive->file;
  packed.archiveSize = archive->fileSize;
  packed.localHeaderOffset = entry->localHeaderOffset;
  packed.compressedSize = entry->compressedSize;
  packed.uncompressedSize = entry->uncompressedSize;
  return 1;
}

// The unpacked length must equal the size from the directory. Until that holds, bytes keeps its
// old content.
bool UnpackPk3Member(const Pk3PackedMember& packed, std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> block, result;
  if (!ReadPackedBlock(packed, block) || !ExtractZipEntry(block.data(), block.size(), result)) return false;
  if (result.size() != packed.uncompressedSize) return false;
  bytes.swap(result);
  return true;
}

int OpenPk3Archive(const char* path, const char* member, std::vector<uint8_t>& bytes) {
  Pk3PackedMember packed;
  return FindPk3PackedMember(path, member, packed) && UnpackPk3Member(packed, bytes) ? 1 : 0;
}

// The pattern is plain text found anywhere in the name, not a wildcard. Matches are appended to
// what the list already holds, and the answer is 1 even when nothing matched.
int ListArchiveMembers(const char* path, const char* pattern, BSPFileNameList& list) {
  if (!path || !pattern) return 0;
  // The directory read once and kept in the archive table serves the listings too.
  const Pk3Archive* archive = FindOrOpenArchive(path);
  if (!archive) return 0;
  std::string lowerPattern = pattern;
  for (char& c : lowerPattern) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const ZipDirectoryEntry& entry : archive->directory) {
    if (!std::strstr(entry.name, lowerPattern.c_str())) continue;
    std::string name, folder;
    SplitFilePath(entry.name, &name, &folder);
    list.entries.push_back({name, folder, entry.name});
  }
  return 1;
}

// The list is emptied first, even when the arguments are then refused. An empty folder name means
// the current one, and finding no file answers 0.
int FindFilesInFolderTree(const char* pattern, const char* folder, BSPFileNameList& list) {
  ClearFileNameList(list);
  if (!pattern || !folder) return 0;
  std::string start = win::ResolvePath(*folder ? folder : ".");
  if (start.empty()) start = ".";
  if (!win::FolderExists(start)) return 0;
  ScanFolder(start, pattern, list, 0);
  return list.Count() > 0 ? 1 : 0;
}

int FindFileInFolderTree(const char* pattern, const char* folder, std::string& path) {
  BSPFileNameList found;
  if (!FindFilesInFolderTree(pattern, folder, found)) return 0;
  // An answer of 1 guarantees at least one entry, so front() exists; path is left alone otherwise.
  path = found.entries.front().third;
  return 1;
}

// Cuts at the last slash of either kind: "maps/dm1.bsp" gives "dm1.bsp" and "maps". Without a
// slash the whole text is the name and the folder is empty. Either output may be null.
void SplitFilePath(const char* path, std::string* name, std::string* folder) {
  const std::string text = path ? path : "";
  const size_t cut = text.find_last_of("\\/");
  if (name) *name = cut == std::string::npos ? text : text.substr(cut + 1);
  if (folder) *folder = cut == std::string::npos ? std::string() : text.substr(0, cut);
}

int ReadArchiveFileWhole(const char* path, std::vector<uint8_t>& bytes) {
  return path && win::ReadWholeFile(path, bytes) ? 1 : 0;
}

// Matches the text anywhere in the name, unlike the lookup by ending, and takes the first hit. An
// empty member still answers 1, with size 0.
int GetArchiveMemberSize(const char* path, const char* text, uint32_t* size) {
  if (!path || !text) return 0;
  Pk3Archive* archive = FindOrOpenArchive(path);
  if (!archive) return 0;
  std::string lower = text;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const ZipDirectoryEntry& entry : archive->directory) {
    if (!std::strstr(entry.name, lower.c_str())) continue;
    if (size) *size = entry.uncompressedSize;
    return 1;
  }
  return 0;
}

// Removes the base and one slash after it, ignoring case: "C:/Game/maps/a.bsp" with base "c:/game"
// gives "maps/a.bsp". A path equal to the base gives an empty string and still answers 1.
int GetRelativePath(const char* path, const char* base, std::string& out) {
  if (!path || !base) return 0;
  const size_t baseLength = std::strlen(base);
  if (std::strlen(path) < baseLength || !EqualNoCase(path, base, baseLength)) return 0;
  const char* rest = path + baseLength;
  if (*rest == '\\' || *rest == '/') ++rest;
  out = rest;
  return 1;
}

int64_t GetFileSizeByPath(const char* path) { return path ? win::GetFileSize(path) : -1; }

int Pk3ArchiveSlotsInUse() { return int(g_Pk3Archives.slots.size()); }

// Pointers into the table end here, but files shared by packed members stay open until those are
// gone. A later lookup opens its archive anew.
void ReleasePk3ArchiveTable() { g_Pk3Archives.slots.clear(); }

}  // namespace engine::bspmap

// Windows-style names on a Linux file system, and the whole-file helpers built on them.
#include "platform/win/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/win/codepage.h"
#include "platform/win/file_replacement.h"

namespace platform::win {
namespace {

// Maps Windows-style names onto the Linux file system and builds file, folder and listing calls on
// that mapping. ResolvePath swaps the slashes, picks a starting folder and matches the name one
// component at a time against what is stored there. WriteWholeFile and moves across file systems
// write through FileReplacement, so the target changes only once the content is complete. The root
// folder is shared state, read and written under its mutex. A listing is gathered in full by
// FindFirstFile, walked by FindNextFile and released by FindClose.
std::mutex g_RootMutex;
std::string g_RootFolder;  // empty: the current folder

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Does not follow links, so a link whose target is missing still counts as existing.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool LessNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  // Names that differ only in case fall back to byte order, so "A.txt" always sorts before
  // "a.txt". FindComponent takes the first match and needs this fixed order to pick the same file
  // each time.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end(), LessNoCase);
  return names;
}

// The name of `component` as it is stored in `folder`: itself when it exists, else its UTF-8
// spelling (names the engine built are cp1252), else the first entry equal without case.
// Empty when nothing matches.
std::string FindComponent(const std::string& folder, const std::string& component) {
  // Trying the exact name first saves a folder listing, and lets two stored names that differ only
  // in case both be reached.
  if (PathExists(Join(folder, component))) return component;
  const bool highBytes = std::any_of(component.begin(), component.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const std::string utf8 = highBytes ? Cp1252ToUtf8(component) : component;
  if (highBytes && PathExists(Join(folder, utf8))) return utf8;
  for (const std::string& entry : ListFolder(folder))
    if (EqualNoCase(entry, component) || (highBytes && EqualNoCase(entry, utf8))) return entry;
  return {};
}

std::string AbsoluteCurrentFolder() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// A name that already starts with one of the program's own absolute folders (as handed out
// by GetCurrentFolder, GetTempFolder or the root setting) is a real path, not root-relative.
bool StartsWithOwnFolder(const std::string& slashed, const std::string& root) {
  std::string temp = GetTempFolder();
  temp.pop_back();
  for (const std::string& prefix : {AbsoluteCurrentFolder(), root, temp}) {
    if (prefix.size() < 2 || prefix[0] != '/') continue;
    // The prefix must end at a slash or at the end of the name: /home/game covers /home/game/x but
    // not /home/games.
    if (slashed.compare(0, prefix.size(), prefix) == 0 &&
        (slashed.size() == prefix.size() || slashed[prefix.size()] == '/'))
      return true;
  }
  return false;
}

// An absolute name of an existing file is that file, unless the root folder holds the name too.
bool NamesExistingPath(const std::string& slashed, const std::string& root) {
  // Expects a name that starts with a slash; substr(1) drops it so that Join places the name below
  // the root. When both places hold the name, the root folder wins.
  return PathExists(slashed) && !PathExists(Join(root, slashed.substr(1)));
}

}  // namespace

// Stores the folder with forward slashes and no trailing one, except for a lone "/".
// StartsWithOwnFolder compares against this form. Whether the folder exists is not checked here.
void SetRootFolder(std::string_view folder) {
  std::string value(folder);
  std::replace(value.begin(), value.end(), '\\', '/');
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  std::lock_guard lock(g_RootMutex);
  g_RootFolder = value;
}

std::string GetRootFolder() {
  std::lock_guard lock(g_RootMutex);
  return g_RootFolder;
}

std::string FindStoredName(const std::string& folder, std::string_view name) {
  const std::string component(name);
  // Only a single plain name is looked up; a separator or a dot name would lead out of the given
  // folder.
  if (component.empty() || component == "." || component == ".." ||
      component.find_first_of("\\/") != std::string::npos)
    return {};
  return FindComponent(folder, component);
}

// With the root /game, "C:\DATA\a.txt" starts at /game and becomes /game/data/A.TXT if the names
// are stored that way. Components that are not found stay as written, so the result can also name
// a file about to be created. An empty name gives an empty path, which callers treat as failure.
std::string ResolvePath(std::string_view windowsName) {
  if (windowsName.empty()) return {};
  std::string slashed(windowsName);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');

  std::string_view rest = slashed;
  bool rooted = false;
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
    rest.remove_prefix(2);  // "C:" is the root folder's drive
    rooted = true;
  }
  if (!rest.empty() && rest[0] == '/') rooted = true;

  std::string result;
  if (rooted) {
    const std::string root = GetRootFolder();
    // The two are equal only when no drive letter was removed, so "C:/tmp/x" starts at the root
    // folder, while "/tmp/x" may be a real path.
    if (rest == slashed && (StartsWithOwnFolder(slashed, root) || NamesExistingPath(slashed, root)))
      result = "/";
    else
      result = root;  // empty: relative to the current folder
  }

  bool missing = false;  // once a component is missing, nothing below it can exist
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t end = rest.find('/', pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string component(rest.substr(pos, end - pos));
    pos = end + 1;
    if (component.empty() || component == ".") continue;
    if (component != ".." && !missing) {
      const std::string found = FindComponent(result, component);
      if (found.empty())
        missing = true;
      else
        component = found;
    }
    result = Join(result, component);
  }
  // Nothing was joined and no root is set, as for "C:" or ".", so the name means the current
  // folder.
  if (result.empty()) result = rooted ? (GetRootFolder().empty() ? "." : GetRootFolder()) : ".";
  // A trailing separator is kept, so that a name such as "save/" still fails in the system calls
  // when save is a regular file.
  if (IsSeparator(windowsName.back()) && result.back() != '/') result += '/';
  return result;
}

std::FILE* OpenFile(std::string_view windowsName, const char* mode) {
  const std::string path = ResolvePath(windowsName);
  return path.empty() || !mode ? nullptr : std::fopen(path.c_str(), mode);
}

bool FileExists(std::string_view windowsName) {
  const std::string path = ResolvePath(windowsName);
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(std::string_view windowsName) {
  const std::string path = ResolvePath(windowsName);
  return !path.empty() && IsFolder(path);
}

// Missing files and folders give -1, so 0 means an existing file without content.
int64_t GetFileSize(std::string_view windowsName) {
  const std::string path = ResolvePath(windowsName);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

bool ReadWholeFile(std::string_view windowsName, std::vector<uint8_t>& data) {
  std::FILE* file = OpenFile(windowsName, "rb");
  if (!file) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before the stream is closed.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  if (ok) data = std::move(bytes);
  return ok;
}

// A short write skips Commit, and FileReplacement's destructor then drops the temporary file and
// leaves the old one whole. Null data is accepted only with size 0, which writes an empty file.
bool WriteWholeFile(std::string_view windowsName, const void* data, size_t size) {
  const std::string path = ResolvePath(windowsName);
  if (size > 0 && !data) return false;
  FileReplacement file;
  return file.Begin(path) && (size == 0 || std::fwrite(data, 1, size, file.Stream()) == size) &&
         file.Commit();
}

bool RewriteFile(std::string_view windowsName, const void* data, size_t size) {
  const std::string path = ResolvePath(windowsName);
  struct stat st {};
  if (path.empty() || (size > 0 && !data)) return false;
  if (::stat(path.c_str(), &st) != 0 || st.st_nlink < 2 || !S_ISREG(st.st_mode))
    return WriteWholeFile(windowsName, data, size);
  // Other names share this file: it is written where it is, so that they see the change too.
  if (IsReadOnlyFile(path)) return false;
  // Opened without O_TRUNC: the old length is cut only after all the new bytes are in.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // pwrite may take fewer bytes than asked, so each round goes on from what is done.
    const ssize_t n = ::pwrite(fd, bytes + done, size - done, off_t(done));
    if (n <= 0) break;
    done += size_t(n);
  }
  // Drops the tail of a longer old file: 100 bytes rewritten with 60 end up as 60.
  const bool written = done == size && ::ftruncate(fd, off_t(size)) == 0;
  return ::close(fd) == 0 && written;
}

bool CreateNewFile(std::string_view windowsName) {
  const std::string path = ResolvePath(windowsName);
  if (path.empty()) return false;
  // O_EXCL makes the check and the creation one step, so an existing name, even a dangling link,
  // fails.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool DeleteFile(std::string_view windowsName) {
  const std::string path = ResolvePath(windowsName);
  // IsFolder follows links, so a link to a folder is refused too. For a link to a file, unlink
  // removes the link and not its target.
  return !path.empty() && !IsFolder(path) && ::unlink(path.c_str()) == 0;
}

bool CreateFolder(std::string_view windowsName) {
  const std::string path = ResolvePath(windowsName);
  return !path.empty() && ::mkdir(path.c_str(), 0755) == 0;
}

bool RemoveFolder(std::string_view windowsName) {
  const std::string path = ResolvePath(windowsName);
  return !path.empty() && ::rmdir(path.c_str()) == 0;
}

namespace {
// Moves a file to another file system: copied whole beside the target (its mode and times kept),
// put in place only if no file has appeared there, and only then the source removed. Any failure
// leaves the source as it was and no copy behind.
bool MoveFileAcross(const std::string& source, const std::string& target) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(source, bytes)) return false;
  FileReplacement copy;
  if (!copy.Begin(target, true)) return false;
  const int fd = ::fileno(copy.Stream());
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // The buffer is flushed before the times are set, because a later write would change the
  // modification time again.
  if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), copy.Stream()) != bytes.size()) ||
      std::fflush(copy.Stream()) != 0 || ::fchmod(fd, st.st_mode & 07777) != 0 ||
      ::futimens(fd, times) != 0 || !copy.Commit())
    return false;
  // If the source cannot be removed, the copy is taken back, so the file does not end up in both
  // places.
  if (::unlink(source.c_str()) == 0) return true;
  ::unlink(target.c_str());
  return false;
}
}  // namespace

bool MoveFile(std::string_view from, std::string_view to) {
  const std::string source = ResolvePath(from), target = ResolvePath(to);
  if (source.empty() || target.empty() || !PathExists(source) || PathExists(target)) return false;
  if (::rename(source.c_str(), target.c_str()) == 0) return true;
  // EXDEV means that the two paths lie on different file systems; other rename errors are final.
  return errno == EXDEV && MoveFileAcross(source, target);
}

bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
  std::vector<uint8_t> bytes;
  // The source is in memory before the target is touched, so a file copied onto itself keeps its
  // content.
  if (!ReadWholeFile(from, bytes)) return false;
  if (failIfExists && PathExists(ResolvePath(to))) return false;
  return WriteWholeFile(to, bytes.data(), bytes.size());
}

std::string GetCurrentFolder() { return AbsoluteCurrentFolder(); }

bool SetCurrentFolder(std::string_view windowsName) {
  const std::string path = ResolvePath(windowsName);
  return !path.empty() && ::chdir(path.c_str()) == 0;
}

// An unset or empty TMPDIR gives "/tmp/". The result always ends in a slash, and
// StartsWithOwnFolder relies on that when it drops the last character.
std::string GetTempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

// ---- Folder listing ----

struct FindHandle {
  // A snapshot from the start of the search: files made or deleted during the walk do not change
  // it.
  std::vector<FindData> entries;
  size_t next = 0;
};

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // "*.*" and "x.*" also match names without a dot, as on Windows.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos &&
      WildcardMatch(pattern.substr(0, pattern.size() - 2), name))
    return true;
  // On a mismatch the latest star takes one more character and matching resumes after it. For
  // "a*c" and "abc", the star first takes nothing, c fails against b, the star takes b, and c then
  // matches. Without a star to go back to, a mismatch is final.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                         std::tolower(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

FindHandle* FindFirstFile(std::string_view windowsPattern, FindData* data) {
  if (windowsPattern.empty()) return nullptr;
  const size_t cut = windowsPattern.find_last_of("\\/");
  const bool bare = cut == std::string_view::npos;
  const std::string_view folderPart = bare ? std::string_view() : windowsPattern.substr(0, cut + 1);
  const std::string_view pattern = windowsPattern.substr(bare ? 0 : cut + 1);
  // A bare pattern such as "*.txt" lists the current folder, while "\*.txt" goes through
  // ResolvePath and lists the root folder.
  const std::string folder = folderPart.empty() ? std::string(".") : ResolvePath(folderPart);
  if (pattern.empty() || !IsFolder(folder)) return nullptr;

  auto* handle = new FindHandle;
  std::vector<std::string> names = ListFolder(folder);
  // "." and ".." first (in that order), the rest in the case-insensitive order of ListFolder.
  std::stable_partition(names.begin(), names.end(),
                        [](const std::string& s) { return s == "." || s == ".."; });
  for (const std::string& name : names) {
    if (!WildcardMatch(pattern, name)) continue;
    const std::string path = Join(folder, name);
    struct stat st {};
    // A link whose target is missing is listed as the file it names, as it stands.
    if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) continue;
    // Still a link here only when stat failed, and lstat's size is then the length of the link's
    // text.
    if (S_ISLNK(st.st_mode)) st.st_size = 0;
    FindData entry;
    entry.name = name;
    if (S_ISDIR(st.st_mode)) entry.attributes |= kFileAttributeDirectory;
    if (name.size() > 1 && name[0] == '.' && name != "..") entry.attributes |= kFileAttributeHidden;
    if (::access(path.c_str(), W_OK) != 0) entry.attributes |= kFileAttributeReadOnly;
    if (entry.attributes == 0) entry.attributes = kFileAttributeNormal;
    entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    entry.modifiedTime = st.st_mtime;
    handle->entries.push_back(std::move(entry));
  }
  // FindNextFile hands out the first entry and advances, so the caller's next call gets the
  // second. With no match the handle is deleted here and null returned, leaving nothing to close.
  if (handle->entries.empty() || !FindNextFile(handle, data)) {
    delete handle;
    return nullptr;
  }
  return handle;
}

bool FindNextFile(FindHandle* handle, FindData* data) {
  if (!handle || handle->next >= handle->entries.size()) return false;
  if (data) *data = handle->entries[handle->next];
  ++handle->next;
  return true;
}

void FindClose(FindHandle* handle) { delete handle; }

}  // namespace platform::win

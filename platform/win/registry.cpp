// The registry as one text file. Each line is one record, tokens separated by spaces, every
// text token written as '=' followed by its bytes with anything outside '!'..'~' (and '%')
// as %HH:
//   key   =<full path>  =<class>
//   value =<name> <type> <hex bytes, or '-' for none>
// Values belong to the key line above them. Unreadable lines are skipped.
#include "platform/win/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace platform::win {
namespace {

constexpr size_t kMaxNameLength = 254;  // names of 255 characters or more are refused

// The bytes are kept just as the caller passed them. Nothing here interprets them by type, so byte
// order and a string's terminator are the caller's business.
struct Value {
  std::string name;  // as first written
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

struct Key {
  std::string path;  // "HKEY_LOCAL_MACHINE\Software\Game", as first written
  std::string className;
  std::map<std::string, Value> values;  // by lower-case name
};

using Store = std::map<std::string, Key>;  // by lower-case path

// Builds the lookup form used as the map key for paths and value names. The cast to unsigned char
// matters because tolower is undefined for negative char values.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Null marks a number that is not one of the four roots. FullPath turns that into an empty path,
// which its callers report as kErrorInvalidHandle.
const char* RootName(uintptr_t root) {
  switch (root) {
    case kHkeyClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case kHkeyCurrentUser:
      return "HKEY_CURRENT_USER";
    case kHkeyLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case kHkeyUsers:
      return "HKEY_USERS";
    default:
      return nullptr;
  }
}

// "Software\\Game/Scores\" -> "HKEY_LOCAL_MACHINE\Software\Game\Scores"; empty on bad input.
std::string FullPath(uintptr_t root, const char* subKey) {
  const char* rootName = RootName(root);
  if (!rootName) return {};
  std::string path = rootName;
  std::string component;
  const std::string_view sub = subKey ? subKey : "";
  // Runs one step past the end so that the last component is flushed like the others. Empty
  // components are dropped, so doubled, leading and trailing separators vanish, and a null or
  // empty subKey gives the root's own name.
  for (size_t i = 0; i <= sub.size(); ++i) {
    if (i == sub.size() || sub[i] == '\\' || sub[i] == '/') {
      if (!component.empty()) path += '\\' + component;
      component.clear();
    } else {
      component += sub[i];
    }
  }
  return path;
}

// The leading '=' keeps an empty text visible as a token when Load splits the line at spaces.
// "High Score" becomes "=High%20Score", and '%' itself becomes "%25" so that Unescape can tell it
// from an escape.
std::string Escape(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "=";
  for (unsigned char c : text) {
    if (c > ' ' && c <= '~' && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses Escape. On false, out may hold a partly decoded text, so the caller must drop it.
bool Unescape(const std::string& token, std::string& out) {
  if (token.empty() || token[0] != '=') return false;
  out.clear();
  for (size_t i = 1; i < token.size(); ++i) {
    if (token[i] != '%') {
      out += token[i];
      continue;
    }
    // Both digits must lie inside the token: "=a%2" has size 4 and its '%' at 2, so 2 + 2 >= 4
    // refuses it.
    if (i + 2 >= token.size()) return false;
    const int hi = HexDigit(token[i + 1]), lo = HexDigit(token[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Two digits make one byte, high half first, so an odd length is refused. A "-" and an empty token
// both give no bytes.
bool ParseHex(const std::string& token, std::vector<uint8_t>& out) {
  out.clear();
  if (token == "-") return true;
  if (token.size() % 2) return false;
  for (size_t i = 0; i < token.size(); i += 2) {
    const int hi = HexDigit(token[i]), lo = HexDigit(token[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

// A variable that is set but empty counts as unset. The environment is read again on each call, so
// changing a variable moves the store for the calls that follow.
std::string ConfigFolder() {
  const char* test = std::getenv("KORVEX_TEST_CONFIG_HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string base = test && *test ? test
                     : xdg && *xdg ? xdg
                                   : std::string(home && *home ? home : ".") + "/.config";
  return base + "/korvex";
}

// Makes the folder and its missing parents from the top down: "/a/b" tries "/a", then "/a/b".
// Starting at 1 skips the empty prefix before a leading '/', and a folder that already exists is
// no failure.
bool MakeFolders(const std::string& folder) {
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos == folder.size() || folder[pos] == '/') {
      const std::string part = folder.substr(0, pos);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// Holds the store's lock file for one read or one read-modify-write.
class StoreLock {
 public:
  // A writer creates the folder and the lock file, while a reader creates neither, so a mere query
  // leaves nothing on disk. The lock has its own file because Save replaces registry.reg by
  // rename, and a lock on that file would stay with the replaced one.
  explicit StoreLock(bool exclusive) {
    const std::string folder = ConfigFolder();
    if (exclusive && !MakeFolders(folder)) return;
    const int flags = O_RDWR | O_CLOEXEC | (exclusive ? O_CREAT : 0);
    fd_ = ::open((folder + "/registry.lock").c_str(), flags, 0644);
    // Waits until conflicting holders are done. As each StoreLock opens the file itself, flock
    // also keeps threads of one process apart.
    if (fd_ >= 0) ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads the whole file into a fresh Store; a missing file gives an empty one. For example, "value
// =Width 4 80020000" becomes type 4 with the bytes 80 02 00 00, filed under "width" in the key
// read last.
Store Load() {
  Store store;
  std::ifstream file(RegistryFilePath());
  std::string line;
  Key* current = nullptr;
  while (std::getline(file, line)) {
    std::istringstream tokens(line);
    std::string kind, a, b, c;
    tokens >> kind >> a >> b >> c;
    if (kind == "key") {
      Key key;
      if (!Unescape(a, key.path) || !Unescape(b, key.className)) {
        // Without this reset, the values below an unreadable key line would land in the key before
        // it.
        current = nullptr;
        continue;
      }
      // The pointer stays valid while more keys are added, as std::map does not move its elements.
      // A repeated path replaces the earlier record together with its values.
      current = &(store[Lower(key.path)] = std::move(key));
    } else if (kind == "value" && current) {
      Value value;
      char* end = nullptr;
      value.type = static_cast<uint32_t>(std::strtoul(b.c_str(), &end, 10));
      // strtoul leaves end at the first character it did not use, so a type such as "4x" is
      // refused. An empty token would pass that test, hence the separate check.
      if (!Unescape(a, value.name) || b.empty() || *end || !ParseHex(c, value.data)) continue;
      current->values[Lower(value.name)] = std::move(value);
    }
  }
  return store;
}

// Must run under the exclusive lock, since all writers share one temporary name. The rename swaps
// the finished file in at once, so a reader meets either the old store or the new one, and a
// failure before it leaves the old one in place.
bool Save(const Store& store) {
  std::ostringstream out;
  static const char* kHex = "0123456789abcdef";
  for (const auto& [lower, key] : store) {
    out << "key " << Escape(key.path) << ' ' << Escape(key.className) << '\n';
    for (const auto& [lowerName, value] : key.values) {
      std::string hex;
      for (uint8_t byte : value.data) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
      }
      out << "value " << Escape(value.name) << ' ' << value.type << ' ' << (hex.empty() ? "-" : hex)
          << '\n';
    }
  }
  const std::string path = RegistryFilePath(), temp = path + ".new";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << out.str();
    // Flushing here brings a write error, such as a full disk, to light before the rename can
    // replace the good file.
    if (!file.flush()) return false;
  }
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

// KEY_SET_VALUE or KEY_CREATE_SUB_KEY, as KEY_WRITE and KEY_ALL_ACCESS carry.
bool CanWrite(uint32_t access) { return (access & 0x6) != 0; }

// Measures the whole string, so for a subKey the limit covers the full path below the root and not
// each component. Null passes.
bool NameTooLong(const char* name) { return name && std::strlen(name) > kMaxNameLength; }

}  // namespace

// Holds a path and no pointer into a Store, because each call loads its own. A key deleted while
// its handle is open is therefore simply not found by later calls. The write right is settled when
// the handle is made.
struct RegKey {
  std::string lowerPath;
  bool writable = false;
};

std::string RegistryFilePath() { return ConfigFolder() + "/registry.reg"; }

// For a key that already exists, className is ignored and nothing is written. *key is null after
// any failure past the first check, and on success the caller owns the handle until RegCloseKey.
int32_t RegCreateKey(uintptr_t root, const char* subKey, const char* className, uint32_t access,
                     RegKey** key, uint32_t* disposition) {
  if (!key) return kErrorInvalidParameter;
  *key = nullptr;
  if (NameTooLong(subKey)) return kErrorInvalidParameter;
  const std::string path = FullPath(root, subKey);
  if (path.empty()) return kErrorInvalidHandle;
  StoreLock lock(true);
  if (!lock.Held()) return kErrorAccessDenied;
  Store store = Load();
  const std::string lower = Lower(path);
  const bool existed = store.count(lower) > 0;
  if (!existed) {
    // The key and every missing parent come into being together.
    for (size_t pos = path.find('\\');; pos = path.find('\\', pos + 1)) {
      // For "HKEY_CURRENT_USER\Software\Game" the parts are "HKEY_CURRENT_USER",
      // "HKEY_CURRENT_USER\Software" and then the whole path.
      const std::string part = pos == std::string::npos ? path : path.substr(0, pos);
      Key& made = store[Lower(part)];
      // An empty path means the record was just inserted; parents that were there keep their first
      // spelling.
      if (made.path.empty()) made.path = part;
      if (pos == std::string::npos) break;
    }
    // The class goes to the last key alone; parents made on the way have an empty one.
    store[lower].className = className ? className : "";
    if (!Save(store)) return kErrorAccessDenied;
  }
  if (disposition) *disposition = existed ? kRegOpenedExistingKey : kRegCreatedNewKey;
  *key = new RegKey{lower, CanWrite(access)};
  return kErrorSuccess;
}

int32_t RegOpenKey(uintptr_t root, const char* subKey, uint32_t access, RegKey** key) {
  if (!key) return kErrorInvalidParameter;
  *key = nullptr;
  if (NameTooLong(subKey)) return kErrorInvalidParameter;
  const std::string path = FullPath(root, subKey);
  if (path.empty()) return kErrorInvalidHandle;
  StoreLock lock(false);
  // A bare root opens even if the store has no record of it. The exact comparison works because
  // FullPath copies the root's name unchanged.
  if (path != RootName(root) && !Load().count(Lower(path))) return kErrorFileNotFound;
  *key = new RegKey{Lower(path), CanWrite(access)};
  return kErrorSuccess;
}

// Frees the handle and writes nothing, since changes were saved by the calls that made them.
int32_t RegCloseKey(RegKey* key) {
  if (!key) return kErrorInvalidHandle;
  delete key;
  return kErrorSuccess;
}

int32_t RegSetValue(RegKey* key, const char* name, uint32_t type, const void* data, uint32_t size) {
  if (!key) return kErrorInvalidHandle;
  if (!key->writable) return kErrorAccessDenied;
  if (NameTooLong(name) || (size > 0 && !data)) return kErrorInvalidParameter;
  // Taken before Load and held until return, so no other writer can slip in between reading the
  // store and saving it, which would lose that writer's change.
  StoreLock lock(true);
  if (!lock.Held()) return kErrorAccessDenied;
  Store store = Load();
  auto found = store.find(key->lowerPath);
  if (found == store.end()) return kErrorFileNotFound;  // deleted meanwhile
  const std::string valueName = name ? name : "";
  Value& value = found->second.values[Lower(valueName)];
  // Setting "volume" after "Volume" replaces the type and data but keeps the name "Volume".
  if (value.name.empty()) value.name = valueName;
  value.type = type;
  const auto* bytes = static_cast<const uint8_t*>(data);
  value.data.assign(bytes, bytes + size);
  return Save(store) ? kErrorSuccess : kErrorAccessDenied;
}

int32_t RegQueryValue(RegKey* key, const char* name, uint32_t* type, void* data, uint32_t* size) {
  if (!key) return kErrorInvalidHandle;
  if (NameTooLong(name) || (data && !size)) return kErrorInvalidParameter;
  StoreLock lock(false);
  const Store store = Load();
  const auto found = store.find(key->lowerPath);
  if (found == store.end()) return kErrorFileNotFound;
  const auto value = found->second.values.find(Lower(name ? name : ""));
  if (value == found->second.values.end()) return kErrorFileNotFound;
  const auto length = static_cast<uint32_t>(value->second.data.size());
  // Set before the size check, so the caller learns the type even with kErrorMoreData.
  if (type) *type = value->second.type;
  // For a 4-byte value, a 2-byte buffer gets kErrorMoreData and size 4, an 8-byte buffer gets the
  // bytes and size 4, and null data gets success and size 4.
  if (data && *size < length) {
    *size = length;
    return kErrorMoreData;
  }
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (data && length) std::memcpy(data, value->second.data.data(), length);
  if (size) *size = length;
  return kErrorSuccess;
}

int32_t RegDeleteValue(RegKey* key, const char* name) {
  if (!key) return kErrorInvalidHandle;
  if (!key->writable) return kErrorAccessDenied;
  StoreLock lock(true);
  Store store = Load();
  const auto found = store.find(key->lowerPath);
  // erase returns how many values it removed, so an unknown name ends here without rewriting the
  // file.
  if (found == store.end() || !found->second.values.erase(Lower(name ? name : "")))
    return kErrorFileNotFound;
  return Save(store) ? kErrorSuccess : kErrorAccessDenied;
}

int32_t RegDeleteKey(uintptr_t root, const char* subKey) {
  if (NameTooLong(subKey)) return kErrorInvalidParameter;
  const std::string path = FullPath(root, subKey);
  if (path.empty()) return kErrorInvalidHandle;
  if (path == RootName(root)) return kErrorAccessDenied;  // the root itself stays
  StoreLock lock(true);
  Store store = Load();
  const std::string lower = Lower(path);
  if (!store.erase(lower)) return kErrorFileNotFound;
  // The trailing '\' keeps siblings out: deleting "...\game" takes "...\game\scores" but not
  // "...\game2".
  const std::string below = lower + '\\';
  // The map is sorted, so all paths with this prefix stand together and the loop can stop at the
  // first without it. The search starts afresh because a sibling such as "...\game-x" sorts
  // between the key and its subkeys.
  for (auto it = store.lower_bound(below); it != store.end() && it->first.rfind(below, 0) == 0;)
    it = store.erase(it);
  return Save(store) ? kErrorSuccess : kErrorAccessDenied;
}

// A null handle, a deleted key and a key made without a class all give an empty string.
std::string RegGetKeyClass(RegKey* key) {
  if (!key) return {};
  StoreLock lock(false);
  const Store store = Load();
  const auto found = store.find(key->lowerPath);
  return found == store.end() ? std::string() : found->second.className;
}

}  // namespace platform::win

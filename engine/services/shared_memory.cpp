// Named shared memory: 1024 bytes under a name that cooperating programs open (an i32 value, the
// i32 length of a text, the text and its terminator). Each name is a POSIX shared-memory object,
// readable and writable by this user only; a new one is zero-filled. The memory lives while any
// program holds it: every holder keeps a shared lock on it, and the one that ends its file module
// last (it alone gets the lock exclusively) removes the name. A holder that dies drops its lock
// with its process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/services/file_api.h"
#include "engine/services/file_module.h"

using namespace engine::services;

namespace {

constexpr size_t kMappedSize = 1024;
constexpr size_t kMappedTextOffset = 8;
constexpr size_t kMaxMappedText = 1000;

struct MappedName {
  int fd = -1;
};
std::map<std::string, MappedName> g_MappedNames;  // kept open: the memory lives while held

// A shared-memory object name: one component, so separators (and the escape itself) are written
// as %XX; distinct names stay distinct. A name too long for one component keeps its start and
// ends in '#' and a hash of the whole name; a '#' of the name is escaped too, so no name written
// out in full looks like a shortened one.
std::string ObjectName(const char* name) {
  std::string object = "/";
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == '%' || *p == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", unsigned(static_cast<unsigned char>(*p)));
      object += escaped;
    } else {
      object.push_back(*p);
    }
  }
  constexpr size_t kLongest = 250;
  if (object.size() > kLongest) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    char tail[18];
    std::snprintf(tail, sizeof tail, "#%016llx", static_cast<unsigned long long>(hash));
    object.resize(kLongest - 17);
    object += tail;
  }
  return object;
}

// Whether `fd` is still the object the name stands for (its last holder may have removed it).
bool StillNamed(const std::string& object, int fd) {
  struct stat held {}, named {};
  const int now = ::shm_open(object.c_str(), O_RDONLY | O_CLOEXEC, 0600);
  if (now < 0) return false;
  const bool same = ::fstat(fd, &held) == 0 && ::fstat(now, &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  ::close(now);
  return same;
}

// Opens (or makes, zero-filled) the object of the name and becomes one of its holders. -1 when
// it cannot be opened or made.
int OpenAndHold(const std::string& object) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 && ::ftruncate(fd, kMappedSize) != 0) {
      ::close(fd);
      ::shm_unlink(object.c_str());
      return -1;
    }
    if (fd < 0) fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // removed between the two opens
      return -1;
    }
    // Held once locked, unless the last holder removed the name meanwhile: then again.
    if (::flock(fd, LOCK_SH) == 0 && StillNamed(object, fd)) return fd;
    ::close(fd);
  }
  return -1;
}

// The 1024 bytes of `name`, mapped; null when it cannot be opened or made.
uint8_t* Map(const char* name) {
  if (!name) return nullptr;
  const std::string object = ObjectName(name);
  auto found = g_MappedNames.find(object);
  if (found == g_MappedNames.end()) {
    MappedName entry;
    entry.fd = OpenAndHold(object);
    if (entry.fd < 0) return nullptr;
    found = g_MappedNames.emplace(object, entry).first;
  }
  // Another program may have made it smaller; it is grown, never read past its end.
  struct stat st {};
  if (::fstat(found->second.fd, &st) != 0 ||
      (size_t(st.st_size) < kMappedSize && ::ftruncate(found->second.fd, kMappedSize) != 0))
    return nullptr;
  void* memory = ::mmap(nullptr, kMappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, found->second.fd, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
}

void Unmap(uint8_t* memory) { ::munmap(memory, kMappedSize); }

}  // namespace

namespace engine::services {
void CloseSharedMemory() {
  for (auto& [object, entry] : g_MappedNames) {
    // The last holder: no other program holds a lock, so this one gets it exclusively.
    if (::flock(entry.fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(object, entry.fd))
      ::shm_unlink(object.c_str());
    ::close(entry.fd);
  }
  g_MappedNames.clear();
}
}  // namespace engine::services

void ApiWriteMappedMemoryValue(const char* name, int value) {
  if (uint8_t* memory = Map(name)) {
    std::memcpy(memory, &value, 4);
    Unmap(memory);
  }
}

void ApiWriteMappedMemoryString(const char* name, const char* text) {
  if (!text) return;
  const size_t length = std::strlen(text);
  if (length > kMaxMappedText) return;
  if (uint8_t* memory = Map(name)) {
    const int32_t stored = int32_t(length);
    std::memcpy(memory + 4, &stored, 4);
    std::memcpy(memory + kMappedTextOffset, text, length + 1);
    Unmap(memory);
  }
}

int ApiReadMappedMemoryValue(const char* name) {
  int value = 0;
  if (uint8_t* memory = Map(name)) {
    std::memcpy(&value, memory, 4);
    Unmap(memory);
  }
  return value;
}

char* ApiReadMappedMemoryStringReplacing(char* previous, const char* name) {
  std::string text;
  if (uint8_t* memory = Map(name)) {
    const char* start = reinterpret_cast<const char*>(memory + kMappedTextOffset);
    text.assign(start, ::strnlen(start, kMappedSize - kMappedTextOffset));
    Unmap(memory);
  }
  return MakeResultString(text, previous);
}

char* ApiReadMappedMemoryString(const char* name) {
  return ApiReadMappedMemoryStringReplacing(nullptr, name);
}

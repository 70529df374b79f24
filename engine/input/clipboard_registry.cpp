// Text exchange with the clipboard, and DWORD and string values under HKEY_LOCAL_MACHINE.
// Key paths and value names of 255 characters or more are refused; strings pass through a
// 256-byte buffer.
#include <cstring>

#include "engine/input/input_module.h"
#include "engine/input/input_state.h"
#include "platform/win/clipboard.h"
#include "platform/win/registry.h"

namespace win = platform::win;

namespace {

// Every key path in these functions is relative to this root, whether the key is created, opened
// for writing or opened for reading.
constexpr uintptr_t kRegistryRoot = win::kHkeyLocalMachine;
constexpr size_t kLongestName = 254;
constexpr size_t kStringBufferSize = 256;

// The null tests come first because strlen needs a real string. An empty name passes, and a length
// of exactly 254 is still accepted.
bool NamesFit(const char* keyPath, const char* valueName) {
  return keyPath && valueName && std::strlen(keyPath) <= kLongestName && std::strlen(valueName) <= kLongestName;
}

// Creates the key (class "Num") or, when it existed, opens it again for writing.
win::RegKey* OpenKeyForWriting(const char* keyPath) {
  // The caller owns the returned key and must close it; null means there is nothing to close.
  win::RegKey* key = nullptr;
  uint32_t disposition = 0;
  if (win::RegCreateKey(kRegistryRoot, keyPath, "Num", win::kKeyAllAccess, &key, &disposition) != win::kErrorSuccess)
    return nullptr;
  if (disposition == win::kRegOpenedExistingKey) {
    // The handle from the create call is closed before key is reused for the write-only one,
    // otherwise it would leak.
    win::RegCloseKey(key);
    key = nullptr;
    if (win::RegOpenKey(kRegistryRoot, keyPath, win::kKeyWrite, &key) != win::kErrorSuccess) return nullptr;
  }
  return key;
}

}  // namespace

void WriteClipboard(const char* text) {
  // Null leaves the clipboard as it was, while an empty string is still passed on.
  if (!text) return;
  win::SetClipboardText(text);
}

char* ReadClipboard() {
  const std::optional<std::string> text = win::GetClipboardText();
  // Null tells the caller that no text was obtained, which differs from text that is empty.
  if (!text) return nullptr;
  return NewInputString(text->c_str(), 2);
}

void WriteRegistryDword(const char* keyPath, const char* valueName, int value) {
  if (!NamesFit(keyPath, valueName)) return;
  win::RegKey* key = OpenKeyForWriting(keyPath);
  if (!key) return;
  // The bits are kept, so -1 is stored as 0xFFFFFFFF and ReadRegistryDword casts it back to -1.
  const uint32_t data = static_cast<uint32_t>(value);
  win::RegSetValue(key, valueName, win::kRegDword, &data, sizeof data);
  win::RegCloseKey(key);
}

// Refused names, a missing key and a failed query all give 0, so a caller cannot tell them from a
// stored 0.
int ReadRegistryDword(const char* keyPath, const char* valueName) {
  if (!NamesFit(keyPath, valueName)) return 0;
  win::RegKey* key = nullptr;
  if (win::RegOpenKey(kRegistryRoot, keyPath, win::kKeyRead, &key) != win::kErrorSuccess) return 0;
  // size tells the query how much room value has; data longer than four bytes makes it fail, and
  // the result is 0.
  uint32_t value = 0, type = win::kRegDword, size = sizeof value;
  if (win::RegQueryValue(key, valueName, &type, &value, &size) != win::kErrorSuccess) value = 0;
  win::RegCloseKey(key);
  return static_cast<int>(value);
}

void SetRegistryString(const char* keyPath, const char* valueName, const char* text) {
  if (!NamesFit(keyPath, valueName)) return;
  // The zero fill, with at most 255 bytes copied over it, keeps the last byte as terminator: a
  // 300-character text is stored as its first 255. Null text is stored as an empty string.
  char buffer[kStringBufferSize] = {};
  if (text) std::strncpy(buffer, text, kStringBufferSize - 1);  // at most 255 characters
  win::RegKey* key = OpenKeyForWriting(keyPath);
  if (!key) return;
  // The size counts the terminator, as REG_SZ data should: "abc" is written as 4 bytes.
  win::RegSetValue(key, valueName, win::kRegSz, buffer, static_cast<uint32_t>(std::strlen(buffer) + 1));
  win::RegCloseKey(key);
}

// Only refused names return null directly; a missing key or value goes on as an empty string.
char* GetRegistryString(const char* keyPath, const char* valueName) {
  if (!NamesFit(keyPath, valueName)) return nullptr;
  char buffer[kStringBufferSize] = {};
  win::RegKey* key = nullptr;
  if (win::RegOpenKey(kRegistryRoot, keyPath, win::kKeyRead, &key) == win::kErrorSuccess) {
    uint32_t type = win::kRegSz, size = kStringBufferSize;
    // A value of 255 bytes or more (its terminator included) reads as empty.
    if (win::RegQueryValue(key, valueName, &type, nullptr, &size) == win::kErrorSuccess && size < 255) {
      // size now holds the stored length, so it is set back to the room on offer, one byte short
      // of the buffer.
      size = kStringBufferSize - 1;
      if (win::RegQueryValue(key, valueName, &type, buffer, &size) != win::kErrorSuccess) buffer[0] = '\0';
    }
    win::RegCloseKey(key);
  }
  // Registry strings may be stored without a terminator, so the last byte is forced to zero before
  // the buffer is read as a C string.
  buffer[kStringBufferSize - 1] = '\0';
  return NewInputString(buffer);
}

void ApiWriteClipboard(const char* text) { WriteClipboard(text); }
char* ApiReadClipboard() { return ReadClipboard(); }
void ApiWriteRegistryDword(const char* keyPath, const char* valueName, int value) {
  WriteRegistryDword(keyPath, valueName, value);
}
int ApiReadRegistryDword(const char* keyPath, const char* valueName) { return ReadRegistryDword(keyPath, valueName); }
void ApiSetRegistryString(const char* keyPath, const char* valueName, const char* text) {
  SetRegistryString(keyPath, valueName, text);
}
void ApiSetRegistryStringCopy(const char* keyPath, const char* valueName, const char* text) {
  SetRegistryString(keyPath, valueName, text);
}
char* ApiGetRegistryString(const char* keyPath, const char* valueName) { return GetRegistryString(keyPath, valueName); }
char* ApiGetRegistryStringCopy(const char* keyPath, const char* valueName) {
  return GetRegistryString(keyPath, valueName);
}

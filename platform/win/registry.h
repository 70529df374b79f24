// The registry: keys under the classic roots holding DWORD, string and binary values, kept in
// one text file ("registry.reg") in the engine's configuration folder:
// $KORVEX_TEST_CONFIG_HOME/korvex, else $XDG_CONFIG_HOME/korvex, else ~/.config/korvex.
// Every call reads the file afresh and every change rewrites it whole (under a file lock, by
// rename), so two processes see each other's values. Key paths use '\' (or '/'); key and value
// names compare without case. Names of 255 characters or more are refused.
#pragma once

#include <cstdint>
#include <string>

namespace platform::win {

// Root keys (HKEY values).
constexpr uintptr_t kHkeyClassesRoot = 0x80000000, kHkeyCurrentUser = 0x80000001,
                    kHkeyLocalMachine = 0x80000002, kHkeyUsers = 0x80000003;
// Results (Win32 error codes).
constexpr int32_t kErrorSuccess = 0, kErrorFileNotFound = 2, kErrorAccessDenied = 5,
                  kErrorInvalidHandle = 6, kErrorInvalidParameter = 87, kErrorMoreData = 234;
// Value types.
constexpr uint32_t kRegNone = 0, kRegSz = 1, kRegBinary = 3, kRegDword = 4;
// Access rights (kept for the callers; the file store checks read against write only).
constexpr uint32_t kKeyRead = 0x20019, kKeyWrite = 0x20006, kKeyAllAccess = 0xF003F;
// Creation dispositions.
constexpr uint32_t kRegCreatedNewKey = 1, kRegOpenedExistingKey = 2;

struct RegKey;  // an open key; opaque

// Opens the key, creating it and its parents (with `className`, may be null) when missing.
int32_t RegCreateKey(uintptr_t root, const char* subKey, const char* className, uint32_t access,
                     RegKey** key, uint32_t* disposition);
int32_t RegOpenKey(uintptr_t root, const char* subKey, uint32_t access, RegKey** key);
int32_t RegCloseKey(RegKey* key);
// Stores `size` bytes under `name` (null or "" = the key's default value).
int32_t RegSetValue(RegKey* key, const char* name, uint32_t type, const void* data, uint32_t size);
// As RegQueryValueExA: with data null, *size receives the size; with a buffer too small,
// kErrorMoreData and *size the size needed (nothing copied). `type` may be null. REG_SZ
// values are stored with their terminator, so their size counts it.
int32_t RegQueryValue(RegKey* key, const char* name, uint32_t* type, void* data, uint32_t* size);
int32_t RegDeleteValue(RegKey* key, const char* name);
int32_t RegDeleteKey(uintptr_t root, const char* subKey);  // the key and everything below it
std::string RegGetKeyClass(RegKey* key);                   // the class the key was made with

// The file the store lives in (for tests and diagnostics).
std::string RegistryFilePath();

}  // namespace platform::win

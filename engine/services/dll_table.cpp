// The DLL call table: shared libraries in numbered slots and their functions called by name
// through libffi, with any number of pointer-sized arguments.
#include <dlfcn.h>
#include <ffi.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/runtime_error.h"
#include "engine/services/system_api.h"
#include "engine/services/system_module.h"
#include "platform/win/files.h"

using namespace engine::services;
namespace win = platform::win;

namespace {

// Room for the terminator is included, so the longest file name ApiLoadDllFromMedia accepts is 259
// characters.
constexpr int kPathSize = 260;
// Sizes the three fixed arrays in CallDllFunction, so a larger count has to be refused before they
// are filled.
constexpr int kMaxCallArguments = 64;

// Indexed by slot number directly; entry 0 stays null because the commands accept slots from 1 up.
// Null means free, anything else is a dlopen handle the table has to close.
void* g_DllSlots[kDllSlotCount] = {};

// The length test comes first because the subtraction would otherwise point before the start of a
// text shorter than the suffix.
bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

// stat follows symbolic links, so a link to a library counts; a folder or a missing name does not.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// RTLD_NOW makes a library with unresolved symbols fail here with null instead of at its first
// call. RTLD_LOCAL keeps its symbols from satisfying libraries loaded later.
void* OpenLibrary(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

// The name as a file (through the file layer), then with ".so" for ".dll", then, for a bare
// name, where the system keeps its libraries.
void* LoadLibraryByName(const std::string& name) {
  std::vector<std::string> names = {name};
  // "Tools.DLL" gives the candidates "Tools.DLL" and "Tools.so", tried in that order; the case of
  // the suffix does not matter.
  if (EndsWithNoCase(name, ".dll")) names.push_back(name.substr(0, name.size() - 4) + ".so");
  for (const std::string& candidate : names) {
    std::string path = win::ResolvePath(candidate);
    if (!IsRegularFile(path)) continue;
    // dlopen searches the library path for a name without a slash, so "tools.so" becomes
    // "./tools.so" to open the very file just checked.
    if (path.find('/') == std::string::npos) path = "./" + path;  // never a search
    // A file that exists but cannot be loaded does not end the loop; the ".so" candidate still
    // gets its turn.
    if (void* handle = OpenLibrary(path)) return handle;
  }
  // A name with a folder in it, by either separator, means that one place, so it never falls
  // through to the system's libraries.
  if (name.find_first_of("\\/") != std::string::npos) return nullptr;
  for (const std::string& candidate : names)
    if (void* handle = OpenLibrary(candidate)) return handle;
  return nullptr;
}

// Both slot checks run before anything is opened, so a used slot keeps its library. A null or
// empty path ends as a load error, and the slot stays free for another try.
void LoadDll(const char* path, int slot) {
  if (slot < 1 || slot >= kDllSlotCount) return RunTimeError(kErrorDllSlotIllegal);
  if (g_DllSlots[slot]) return RunTimeError(kErrorDllSlotUsed);
  g_DllSlots[slot] = path && *path ? LoadLibraryByName(path) : nullptr;
  if (!g_DllSlots[slot]) DiscardModuleError(kErrorDllLoad);
}

// Raises the error itself whenever it returns null, so CallDllFunction only has to stop. A null
// name counts as a function that was not found.
void* FunctionOf(int slot, const char* name) {
  if (slot < 1 || slot >= kDllSlotCount) {
    RunTimeError(kErrorDllSlotIllegal);
    return nullptr;
  }
  if (!g_DllSlots[slot]) {
    RunTimeError(kErrorDllSlotEmpty);
    return nullptr;
  }
  void* function = name ? ::dlsym(g_DllSlots[slot], name) : nullptr;
  if (!function) RunTimeError(kErrorDllNoFunction);
  return function;
}

// The function's result as the program sees it: the 32-bit integer of the register's lower half,
// sign-extended. Only that half of an int result is defined (optimised code may leave anything in
// the upper one), so a wider result, an address included, gives its lower 32 bits.
intptr_t CallResult(uint64_t word) { return intptr_t(int32_t(uint32_t(word))); }

// The call itself: every argument and the result a pointer-sized integer, so the machine's
// calling convention places them and cleans up, whatever the function expects.
intptr_t CallDllFunction(int slot, const char* name, const intptr_t* arguments, int count) {
  void* function = FunctionOf(slot, name);
  // A bad count or a missing array gives 0 without an error, but only after the slot and name have
  // been checked. A null array is accepted when the count is 0.
  if (!function || count < 0 || count > kMaxCallArguments || (count > 0 && !arguments)) return 0;
  // The libffi type has to match the width of intptr_t, since the values are read straight from
  // such variables.
  ffi_type* word = sizeof(intptr_t) == 8 ? &ffi_type_sint64 : &ffi_type_sint32;
  ffi_type* types[kMaxCallArguments];
  void* values[kMaxCallArguments];
  // libffi takes the address of each argument, not its value; the copies are writable storage that
  // lives until the call returns.
  intptr_t copies[kMaxCallArguments];
  for (int i = 0; i < count; ++i) {
    types[i] = word;
    copies[i] = arguments[i];
    values[i] = &copies[i];
  }
  ffi_cif cif;
  // The prepared cif keeps a pointer to `types`, so that array must stay alive and unchanged until
  // ffi_call.
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(count), word, types) != FFI_OK) return 0;
  // libffi may write a full register even for a small integer result, so the result buffer must be
  // at least an ffi_arg.
  ffi_arg result = 0;
  ffi_call(&cif, FFI_FN(function), &result, values);
  // A register holding 0x00000001FFFFFFFF gives -1: the lower half is 0xFFFFFFFF, then
  // sign-extended.
  return CallResult(uint64_t(result));
}

}  // namespace

namespace engine::services {
// Only forgets the handles and unloads nothing; FreeDllSlots is the one that closes them.
void ClearDllSlots() {
  for (void*& slot : g_DllSlots) slot = nullptr;
}
// Each slot is emptied after its close, so a second call finds nothing to close twice.
void FreeDllSlots() {
  for (void*& slot : g_DllSlots) {
    if (slot) ::dlclose(slot);
    slot = nullptr;
  }
}
}  // namespace engine::services

void ApiLoadDllFromMedia(const char* fileName, int slot) {
  char path[kPathSize] = {};
  // A name that does not fit the path buffer loads nothing (cut, it could name another file).
  const bool fits = fileName && std::strlen(fileName) < size_t(kPathSize);
  if (fits) std::strcpy(path, fileName);
  CoreData* core = g_SystemCoreData;
  // The callbacks get the buffer itself, and LoadDll then opens whatever name it holds after them.
  if (fits && core && core->ResolveMediaPathCallback) core->ResolveMediaPathCallback(path);
  if (fits && core && core->DecryptMediaCallback) core->DecryptMediaCallback(path);
  // A name that does not fit still goes on as null, so the slot errors come first, then the load
  // error.
  LoadDll(fits ? path : nullptr, slot);
  // Runs whether or not the load succeeded, so the decrypt step above is always paired.
  if (fits && core && core->EncryptMediaCallback) core->EncryptMediaCallback(path);
}
void ApiLoadDll(const char* fileName, int slot) { ApiLoadDllFromMedia(fileName, slot); }

void ApiFreeDll(int slot) {
  if (slot < 1 || slot >= kDllSlotCount) return RunTimeError(kErrorDllSlotIllegal);
  if (!g_DllSlots[slot]) return RunTimeError(kErrorDllSlotEmpty);
  ::dlclose(g_DllSlots[slot]);
  // Without this the slot would count as used and LoadDll would refuse it.
  g_DllSlots[slot] = nullptr;
}
void ApiFreeDllSlot(int slot) { ApiFreeDll(slot); }

// An empty slot answers 0 without an error, unlike in ApiFreeDll; only a number out of range
// raises one.
int ApiDllExists(int slot) {
  if (slot < 1 || slot >= kDllSlotCount) {
    RunTimeError(kErrorDllSlotIllegal);
    return 0;
  }
  return g_DllSlots[slot] ? 1 : 0;
}
int ApiDllSlotExists(int slot) { return ApiDllExists(slot); }

// Lets a program test for a function first, since calling a missing one raises an error. An empty
// slot or a null name is simply 0.
int ApiDllFunctionExists(int slot, const char* functionName) {
  if (slot < 1 || slot >= kDllSlotCount) {
    RunTimeError(kErrorDllSlotIllegal);
    return 0;
  }
  return g_DllSlots[slot] && functionName && ::dlsym(g_DllSlots[slot], functionName) ? 1 : 0;
}

intptr_t ApiCallDllFunction0(int slot, const char* name) { return CallDllFunction(slot, name, nullptr, 0); }
// The fixed-count forms pack their arguments in order into an array; the count passed on must
// equal its length.
intptr_t ApiCallDllFunction1(int slot, const char* name, intptr_t a) {
  const intptr_t v[] = {a};
  return CallDllFunction(slot, name, v, 1);
}
intptr_t ApiCallDllFunction2(int slot, const char* name, intptr_t a, intptr_t b) {
  const intptr_t v[] = {a, b};
  return CallDllFunction(slot, name, v, 2);
}
intptr_t ApiCallDllFunction3(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c) {
  const intptr_t v[] = {a, b, c};
  return CallDllFunction(slot, name, v, 3);
}
intptr_t ApiCallDllFunction4(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d) {
  const intptr_t v[] = {a, b, c, d};
  return CallDllFunction(slot, name, v, 4);
}
intptr_t ApiCallDllFunction5(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d, intptr_t e) {
  const intptr_t v[] = {a, b, c, d, e};
  return CallDllFunction(slot, name, v, 5);
}
intptr_t ApiCallDllFunction6(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d, intptr_t e, intptr_t f) {
  const intptr_t v[] = {a, b, c, d, e, f};
  return CallDllFunction(slot, name, v, 6);
}
intptr_t ApiCallDllFunction7(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d, intptr_t e, intptr_t f, intptr_t g) {
  const intptr_t v[] = {a, b, c, d, e, f, g};
  return CallDllFunction(slot, name, v, 7);
}
intptr_t ApiCallDllFunction8(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d, intptr_t e, intptr_t f, intptr_t g, intptr_t h) {
  const intptr_t v[] = {a, b, c, d, e, f, g, h};
  return CallDllFunction(slot, name, v, 8);
}
intptr_t ApiCallDllFunction9(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d, intptr_t e, intptr_t f, intptr_t g, intptr_t h,
                             intptr_t i) {
  const intptr_t v[] = {a, b, c, d, e, f, g, h, i};
  return CallDllFunction(slot, name, v, 9);
}
intptr_t ApiCallDllFunction10(int slot, const char* name, intptr_t a, intptr_t b, intptr_t c,
                              intptr_t d, intptr_t e, intptr_t f, intptr_t g, intptr_t h,
                              intptr_t i, intptr_t j) {
  const intptr_t v[] = {a, b, c, d, e, f, g, h, i, j};
  return CallDllFunction(slot, name, v, 10);
}
intptr_t ApiCallDllFunctionArray(int slot, const char* name, const intptr_t* arguments, int count) {
  return CallDllFunction(slot, name, arguments, count);
}

CoreData* ApiGetCoreDataPointer() { return g_SystemCoreData; }

#include "platform/win/runtime_libraries.h"

#include <dlfcn.h>

namespace platform::win {

RuntimeLibraries::RuntimeLibraries(std::initializer_list<const char*> sonames) {
  for (const char* soname : sonames) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      handles_.clear();  // what did open stays loaded; nothing is used from it
      return;
    }
    handles_.push_back(handle);
  }
}

void* RuntimeLibraries::Find(const char* name) const {
  for (void* handle : handles_)
    if (void* symbol = dlsym(handle, name)) return symbol;
  return nullptr;
}

}  // namespace platform::win

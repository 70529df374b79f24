// Libraries opened at run time by their sonames, for heavy dependencies (codec or network
// stacks) that cost resident memory once loaded and that most programs never call.
#pragma once

#include <initializer_list>
#include <vector>

#define KORVEX_STRINGIFY_VALUE(x) #x
// "lib<name>.so.<major>", the major version taken from the headers built against.
#define KORVEX_SONAME(name, major) "lib" name ".so." KORVEX_STRINGIFY_VALUE(major)

namespace platform::win {

class RuntimeLibraries {
 public:
  // Opened in the order given (dependencies first); all of them or none.
  explicit RuntimeLibraries(std::initializer_list<const char*> sonames);
  bool Loaded() const { return !handles_.empty(); }

  // Points `function` at the symbol `name` of the first library that has it; false when none.
  template <class Function>
  bool Bind(Function*& function, const char* name) const {
    function = reinterpret_cast<Function*>(Find(name));
    return function != nullptr;
  }

 private:
  void* Find(const char* name) const;
  std::vector<void*> handles_;  // kept open for the program's life
};

}  // namespace platform::win

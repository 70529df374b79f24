// Commands that return strings allocate them through the core's allocation callback. Tests that
// run a module without the core hand it one over new[] and delete[], and take the strings back.
#pragma once

#include <string>

namespace korvex_test {

inline void AllocWithNew(char** block, int size) {
  if (size > 0) *block = new char[size];
  else delete[] *block;
}

// A copy of the returned string ("<null>" for none); the string itself is freed.
inline std::string TakeString(char* text) {
  std::string out = text ? text : "<null>";
  delete[] text;
  return out;
}

}  // namespace korvex_test

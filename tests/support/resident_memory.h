// This process's resident memory, as the kernel counts it now.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace korvex_test {

inline size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * size_t(::sysconf(_SC_PAGESIZE));
}

}  // namespace korvex_test

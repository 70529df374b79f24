// Memory status: the machine's physical memory and swap (the page file), from /proc/meminfo.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::sysinfo {

struct MemoryStatus {
  uint32_t memoryLoad = 0;           // percent of physical memory in use
  uint64_t totalPhysical = 0;        // bytes
  uint64_t availablePhysical = 0;
  uint64_t totalPageFile = 0;        // swap
  uint64_t availablePageFile = 0;
};

// False (status untouched) when /proc/meminfo cannot be read.
bool GlobalMemoryStatus(MemoryStatus* status);
// The same from a meminfo text, for tests.
bool ParseMemoryStatus(std::string_view meminfo, MemoryStatus* status);

}  // namespace platform::sysinfo

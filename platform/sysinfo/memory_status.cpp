/*
 * Reads the whole of /proc/meminfo and picks fields out of the text by key, turning kB into bytes.
 * Only a missing MemTotal or a null status makes parsing fail; other missing fields become 0.
 */
#include "platform/sysinfo/memory_status.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::sysinfo {

namespace {
// The value of "Key:  N kB" in bytes; -1 when the key is missing.
int64_t Field(std::string_view text, std::string_view key) {
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string_view::npos) {
    // The key must begin a line and be followed directly by a colon, so a longer name that
    // contains it is passed over.
    if ((at == 0 || text[at - 1] == '\n') && at + key.size() < text.size() &&
        text[at + key.size()] == ':') {
      // Copied because strtoull needs a terminated string, which a view does not promise.
      const std::string rest(text.substr(at + key.size() + 1, 32));
      return int64_t(std::strtoull(rest.c_str(), nullptr, 10)) * 1024;
    }
    at += key.size();
  }
  return -1;
}
}  // namespace

bool ParseMemoryStatus(std::string_view meminfo, MemoryStatus* status) {
  const int64_t total = Field(meminfo, "MemTotal");
  if (total < 0 || !status) return false;
  int64_t available = Field(meminfo, "MemAvailable");
  if (available < 0) available = Field(meminfo, "MemFree");  // kernels before 3.14
  MemoryStatus s;
  s.totalPhysical = uint64_t(total);
  s.availablePhysical = uint64_t(available < 0 ? 0 : available);
  s.totalPageFile = uint64_t(std::max<int64_t>(Field(meminfo, "SwapTotal"), 0));
  s.availablePageFile = uint64_t(std::max<int64_t>(Field(meminfo, "SwapFree"), 0));
  // With 16 GB in total and 4 GB available this gives 100 - 25 = 75.
  s.memoryLoad = total > 0 ? uint32_t(100 - s.availablePhysical * 100 / s.totalPhysical) : 0;
  *status = s;
  return true;
}

bool GlobalMemoryStatus(MemoryStatus* status) {
  std::ifstream in("/proc/meminfo");
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  return ParseMemoryStatus(text.str(), status);
}

}  // namespace platform::sysinfo

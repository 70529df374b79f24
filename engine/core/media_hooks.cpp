#include "engine/core/media_hooks.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "engine/core/core_data.h"
#include "platform/win/files.h"

namespace {
// The media scrambler: a byte stream keyed by the protection value, XORed over the data, so the
// same pass scrambles and unscrambles.
class MediaScrambler {
 public:
  explicit MediaScrambler(uint32_t key) : key_(key) {}
  void Scramble(uint8_t* data, size_t length, int) const {
    if (key_ == 0) return;
    uint32_t state = key_;
    for (size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      data[i] ^= static_cast<uint8_t>(state >> 16);
    }
  }

 private:
  uint32_t key_;
};

bool BeginsWithRoot(const char* path) {
  const char* root = g_CoreData.RootFolder;
  size_t length = strnlen(root, kRootFolderSize);
  return strncasecmp(path, root, length) == 0;
}
}  // namespace

void ResolveMediaPath(char* path) {
  if (!path) return;
  std::string candidate(g_CoreData.RootFolder, strnlen(g_CoreData.RootFolder, kRootFolderSize));
  candidate += "\\media\\";
  candidate += std::string(path, strnlen(path, kRootFolderSize - 1));
  // The result must fit the caller's buffer; a longer name is left as it was.
  if (candidate.size() >= static_cast<size_t>(kRootFolderSize)) return;
  // Only a file (not a folder) that can be opened for reading takes the place of the name.
  if (!platform::win::FileExists(candidate)) return;
  std::FILE* file = platform::win::OpenFile(candidate, "rb");
  if (!file) return;
  std::fclose(file);
  std::memcpy(path, candidate.c_str(), candidate.size() + 1);
}

void ScrambleMediaFile(const char* path, int mode) {
  if (g_CoreData.MediaProtectionValue == 0 || !path) return;
  std::string name(path, strnlen(path, kRootFolderSize - 1));
  if (!platform::win::FileExists(name)) return;
  std::vector<uint8_t> data;
  if (!platform::win::ReadWholeFile(name, data)) return;
  MediaScrambler(g_CoreData.MediaProtectionValue).Scramble(data.data(), data.size(), mode);
  platform::win::WriteWholeFile(name, data.data(), data.size());
}

void DecryptMediaFile(char* path) {
  if (path && BeginsWithRoot(path)) ScrambleMediaFile(path, 0);
}

void EncryptMediaFile(char* path) {
  if (path && BeginsWithRoot(path)) ScrambleMediaFile(path, 1);
}

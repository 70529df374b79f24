/*
 * Passes a file name through the core's media hooks, resolve before decrypt, working on one path
 * buffer, and tests a name's ending for the loading and saving code.
 */
#include "engine/image2d/image2d_shared.h"

#include <cstring>
#include <strings.h>

namespace engine::image2d {

MediaFileName::MediaFileName(CoreData* core, const char* name) : core_(core) {
  if (!name) return;
  const size_t length = strnlen(name, kRootFolderSize);
  if (length >= static_cast<size_t>(kRootFolderSize)) return;
  // The length is below kRootFolderSize here, so the extra byte for the ending zero still fits.
  std::memcpy(path_, name, length + 1);
  ok_ = true;
  if (!core_) return;
  if (core_->ResolveMediaPathCallback) core_->ResolveMediaPathCallback(path_);
  if (core_->DecryptMediaCallback) core_->DecryptMediaCallback(path_);
}

MediaFileName::~MediaFileName() {
  if (ok_ && core_ && core_->EncryptMediaCallback) core_->EncryptMediaCallback(path_);
}

bool EndsWithNoCase(const char* name, const char* ending) {
  if (!name || !ending) return false;
  const size_t length = std::strlen(name), endingLength = std::strlen(ending);
  return length >= endingLength && strcasecmp(name + length - endingLength, ending) == 0;
}

}  // namespace engine::image2d

#include "engine/image2d/image2d_shared.h"

#include <cstring>
#include <strings.h>

namespace engine::image2d {

namespace gfx = platform::gfx;

int FormatDepth(gfx::Format format) {
  switch (format) {
    case gfx::kFmtA8R8G8B8: case gfx::kFmtX8R8G8B8: case gfx::kFmtA2B10G10R10:
    case gfx::kFmtG16R16:
      return 32;
    case gfx::kFmtR8G8B8:
      return 24;
    case gfx::kFmtR5G6B5: case gfx::kFmtX1R5G5B5: case gfx::kFmtA1R5G5B5: case gfx::kFmtA4R4G4B4:
    case gfx::kFmtA8R3G3B2: case gfx::kFmtX4R4G4B4: case gfx::kFmtA8L8:
      return 16;
    case gfx::kFmtR3G3B2: case gfx::kFmtA8: case gfx::kFmtA8P8: case gfx::kFmtP8: case gfx::kFmtL8:
    case gfx::kFmtA4L4:
      return 8;
    default:
      return 0;
  }
}

MediaFileName::MediaFileName(CoreData* core, const char* name) : core_(core) {
  if (!name) return;
  const size_t length = strnlen(name, kRootFolderSize);
  if (length >= static_cast<size_t>(kRootFolderSize)) return;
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

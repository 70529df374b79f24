// What the image, bitmap, 2D drawing and sprite modules share inside this folder: the number
// ranges and the media-file hooks around a load.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "platform/gfx/formats.h"
#include "platform/gfx/gfx_types.h"

namespace engine::image2d {

constexpr int kMaxResourceNumber = 22000000;

// 1 to 22,000,000: the unsigned test of the number minus one.
inline bool IsInRange(int number) {
  return static_cast<uint32_t>(number) - 1u <= static_cast<uint32_t>(kMaxResourceNumber - 1);
}

// Bits per pixel of a format as images, bitmaps and 2D drawing count them: the graphics layer's
// one table (32, 24, 16, 8, or 0 for compressed and every other format).
using platform::gfx::FormatBits;

// The name a loader gives the file layer, prepared by the core's media hooks: resolved against the
// media folder and unscrambled on construction, scrambled again on destruction, so the hooks run
// around every load whether it succeeds or not. Names of kRootFolderSize characters or more do
// not fit the path buffer and are refused (`ok` false, no hook runs).
class MediaFileName {
 public:
  MediaFileName(CoreData* core, const char* name);
  ~MediaFileName();
  MediaFileName(const MediaFileName&) = delete;
  MediaFileName& operator=(const MediaFileName&) = delete;

  bool ok() const { return ok_; }
  const char* path() const { return path_; }

 private:
  CoreData* core_;
  bool ok_ = false;
  char path_[kRootFolderSize] = {};
};

// Whether the last four characters are `ending` ignoring case (".png").
bool EndsWithNoCase(const char* name, const char* ending);

}  // namespace engine::image2d

// Image files (BMP, TGA, PNG, JPG, DDS with cube and volume files among them): the header read,
// the file decoded, and the picture loaded as the image module loads it (into a picture of its
// own size), and small ones scaled into a small surface too. A compressed file may rightly cover
// a picture far larger than itself (up to the readers' pixel cap), so a file that decodes may
// cost a little per pixel it holds above the 64 MB (the reader's copies and the picture: a float
// copy of the whole picture, 16 bytes a pixel, is over it); a file that is refused may not.
#include <vector>

#include "platform/gfxutil/texture_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/platform/gfxutil/fake_resources.h"

namespace {
constexpr size_t kBytesPerClaimedPixel = 24;
// Pictures loaded into a surface (and scaled down) up to these sizes: past them the time is that
// of copying (and filtering) every pixel once, linear and not the reader's, and the instrumented
// build would take it for a hang.
constexpr uint64_t kLoadedPixels = 1u << 20, kScaledPixels = 1u << 20;
}

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  namespace gu = platform::gfxutil;
  namespace gfx = platform::gfx;
  gu::ImageInfo info{};
  if (gfx::Failed(gu::GetImageInfoFromFileInMemory(data, size, &info))) info = {};
  const size_t faces = info.resourceType == gfx::kRtypeCubeTexture ? 6 : 1;
  AllowHeap(kBytesPerClaimedPixel * size_t(info.width) * info.height * (info.depth ? info.depth : 1) * faces);
  {
    gu::DecodedImageFile decoded;
    if (gfx::Failed(gu::DecodeImageFileInMemory(std::vector<uint8_t>(data, data + size), &decoded))) {
      RequireHeapAtMost(0, "a refused image file");
      return;
    }
  }
  // As the image module loads a file: into a picture of the file's own size, then scaled.
  if (info.width && info.height && info.resourceType == gfx::kRtypeTexture &&
      uint64_t(info.width) * info.height <= kLoadedPixels) {
    fake::Surface* picture = new fake::Surface(info.width, info.height, gfx::kFmtA8R8G8B8);
    gu::LoadSurfaceFromFileInMemory(picture, nullptr, data, size, nullptr, gu::kFilterNone, 0, nullptr);
    picture->Release();
  }
  if (uint64_t(info.width) * info.height <= kScaledPixels) {
    fake::Surface* surface = new fake::Surface(16, 16, gfx::kFmtA8R8G8B8);
    gu::LoadSurfaceFromFileInMemory(surface, nullptr, data, size, nullptr, gu::kFilterTriangle, 0, nullptr);
    surface->Release();
  }
}

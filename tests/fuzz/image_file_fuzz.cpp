// Image files (BMP, TGA, PNG, JPG, DDS with cube and volume files among them): the header read,
// the file decoded, and the picture loaded into a small surface, which scales and converts it.
// A compressed file may rightly cover a picture far larger than itself (up to the readers' pixel
// cap), so a file that decodes may cost a little per pixel it holds above the 64 MB (the reader's
// copies and the one float picture the scaling works on); a file that is refused may not.
#include <vector>

#include "platform/gfxutil/texture_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/platform/gfxutil/fake_resources.h"

namespace {
constexpr size_t kBytesPerClaimedPixel = 40;
}

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  namespace gu = platform::gfxutil;
  namespace gfx = platform::gfx;
  gu::ImageInfo info{};
  if (gfx::Failed(gu::GetImageInfoFromFileInMemory(data, size, &info))) info = {};
  const size_t faces = info.resourceType == gfx::kRtypeCubeTexture ? 6 : 1;
  AllowHeap(kBytesPerClaimedPixel * size_t(info.width) * info.height * (info.depth ? info.depth : 1) * faces);
  gu::DecodedImageFile decoded;
  if (gfx::Failed(gu::DecodeImageFileInMemory(std::vector<uint8_t>(data, data + size), &decoded))) {
    RequireHeapAtMost(0, "a refused image file");
    return;
  }
  fake::Surface* surface = new fake::Surface(16, 16, gfx::kFmtA8R8G8B8);
  gu::LoadSurfaceFromFileInMemory(surface, nullptr, data, size, nullptr, gu::kFilterTriangle, 0, nullptr);
  surface->Release();
}

// Image files (BMP, TGA, PNG, JPG, DDS with cube and volume files among them): the header read,
// the file decoded, and the picture loaded into a small surface, which scales and converts it.
#include <vector>

#include "platform/gfxutil/texture_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/platform/gfxutil/fake_resources.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  namespace gu = platform::gfxutil;
  gu::ImageInfo info{};
  gu::GetImageInfoFromFileInMemory(data, size, &info);
  gu::DecodedImageFile decoded;
  gu::DecodeImageFileInMemory(std::vector<uint8_t>(data, data + size), &decoded);
  fake::Surface* surface = new fake::Surface(16, 16, platform::gfx::kFmtA8R8G8B8);
  gu::LoadSurfaceFromFileInMemory(surface, nullptr, data, size, nullptr, gu::kFilterTriangle, 0, &info);
  surface->Release();
}

// Pictures taken from a bitmap: the bitmap's pixels keep the alpha drawn into them, but an
// image grabbed from it converts from a format without alpha, so it is opaque, and so is the
// file it is saved to (read back by ImageMagick).
#include <cstdio>
#include <string>

#include "engine/image2d/basic2d_api.h"
#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/image_api.h"
#include "image2d_fixture.h"

using namespace image2d_test;

namespace {

class BitmapGrabTest : public Image2DTest {};

std::string Identify(const std::string& format, const std::string& file) {
  std::string out;
  if (FILE* p = popen(("/usr/bin/identify -format '" + format + "' '" + file + "' 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

TEST_F(BitmapGrabTest, AnImageGrabbedFromABitmapAndItsFileAreOpaque) {
  EnterTempFolder();
  ApiMakeBitmap(1, 64, 32);
  ApiDrawDotColour(2, 1, 0x00336699);
  ApiDrawDotColour(4, 1, 0x80FF0000);
  ASSERT_EQ(ApiGrabImageWithType(5, 0, 0, 8, 4, 3), 1);
  uint32_t width = 0, height = 0;
  const std::vector<uint32_t> pixels = ReadTexturePixels(ApiGetImageTexture(5), &width, &height);
  ASSERT_GE(width, 8u);
  EXPECT_EQ(pixels[0], 0xFF000000u);
  EXPECT_EQ(pixels[width + 2], 0xFF336699u);
  EXPECT_EQ(pixels[width + 4], 0xFFFF0000u);
  for (const char* name : {"grab.png", "grab.tga"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ApiSaveImage(name, 5), 1);
    const std::string path = (TempFolder() / name).string();
    if (Identify("%w", path).empty()) GTEST_SKIP() << "no ImageMagick";
    EXPECT_EQ(Identify("%[fx:minima.a]", path), "1");
  }
  EXPECT_EQ(error, 0);
}

}  // namespace

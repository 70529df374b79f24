// Loading images from real files of each kind, the colour key, the media folder, failed loads,
// the load-by-name service, a large run-length coded picture, and saving.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/image2d/image_api.h"
#include "image2d_fixture.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/files.h"
#include "tests/support/allocation_peak.h"
#include "tests/support/rle_bmp.h"


namespace fs = std::filesystem;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
using namespace image2d_test;

namespace {

const fs::path kModels = "/usr/share/assimp/models";

struct Sample {
  int x, y;
  uint32_t argb;
};

struct RealFile {
  const char* source;  // under the package's model folder
  const char* stored;  // as it lies in the test folder
  const char* loaded;  // as the program names it
  int width, height;
  int tolerance;       // per channel (JPG decoders differ slightly)
  std::vector<Sample> samples;
};

uint32_t PixelAt(int image, int x, int y) {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels = ReadTexturePixels(ApiGetImageTexture(image), &width, &height);
  if (pixels.empty() || uint32_t(x) >= width || uint32_t(y) >= height) return 0xDEADBEEF;
  return pixels[size_t(y) * width + x];
}

// Pixels that stay clear of black, so the default colour key leaves them alone.
std::vector<uint32_t> TestPattern(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[size_t(y) * width + x] = 0xFF000000u | uint32_t(40 + x * 20) << 16 |
                                      uint32_t(50 + y * 30) << 8 | uint32_t(200 - x * 10);
  return pixels;
}

class ImageFilesTest : public Image2DTest {};


TEST_F(ImageFilesTest, LoadsRealFilesOfEachKindByWrongCaseBackslashedNames) {
  const std::vector<RealFile> files = {
      {"3DS/test.png", "Grid.Png", "textures\\GRID.png", 512, 512, 0,
       {{10, 20, 0xFFFBBC31}, {200, 150, 0xFF7DFC31}, {5, 200, 0xFF32A9FD}}},
      {"OBJ/wal67ar_small.jpg", "Wall.JPG", "TEXTURES\\wall.jpg", 250, 250, 6,
       {{10, 20, 0xFF473F2C}, {100, 60, 0xFF574F3C}}},
      {"MD2/faerie2.bmp", "Faerie.bmp", "Textures/FAERIE.BMP", 220, 193, 0,
       {{10, 20, 0xFF691700}, {100, 60, 0xFF232F28}}},
      // Stored bottom row first, as its header says.
      {"SMD/holygrail.tga", "Grail.TGA", "textures\\grail.tga", 256, 512, 0,
       {{10, 20, 0xFF584C18}, {100, 60, 0xFF504018}}},
  };
  EnterTempFolder();
  fs::create_directory(TempFolder() / "Textures");
  for (const RealFile& file : files)
    fs::copy_file(kModels / file.source, TempFolder() / "Textures" / file.stored);
  WriteDds32(TempFolder() / "Textures" / "Tiny.Dds", 4, 2,
             {0xFF102030, 0x80405060, 0xFFFFFFFF, 0x00000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000,
              0x7F7F7F7F});

  int image = 1;
  for (const RealFile& file : files) {
    SCOPED_TRACE(file.loaded);
    ApiLoadImage(file.loaded, image);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(ApiImageExist(image), 1);
    EXPECT_EQ(ApiGetImageWidth(image), file.width);
    EXPECT_EQ(ApiGetImageHeight(image), file.height);
    EXPECT_STREQ(ApiGetImageFileName(image), file.loaded);
    EXPECT_FLOAT_EQ(ApiGetImageUScale(image), 1.0f);
    for (const Sample& s : file.samples)
      EXPECT_LE(ColorDistance(PixelAt(image, s.x, s.y), s.argb), file.tolerance)
          << "at " << s.x << "," << s.y << std::hex << " got " << PixelAt(image, s.x, s.y);
    ++image;
  }
  // DDS keeps its own format and alpha.
  ApiLoadImage("TEXTURES\\tiny.dds", image);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(ApiGetImageWidth(image), 4);
  EXPECT_EQ(PixelAt(image, 1, 0), 0x80405060u);
  EXPECT_EQ(PixelAt(image, 3, 1), 0x7F7F7F7Fu);
  EXPECT_EQ(PixelAt(image, 3, 0), 0x00000000u);
}

TEST_F(ImageFilesTest, ColourKeyTurnsOnlyTheKeyedPixelsTransparentExceptInPngTgaAndDds) {
  EnterTempFolder();
  const std::vector<uint32_t> pixels = {0xFFFF00FF, 0xFF000000, 0xFF102030, 0xFFFF00FE};
  WriteBmp32("key.bmp", 2, 2, pixels);

  // The start-up key is black.
  ApiLoadImage("key.bmp", 1);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(PixelAt(1, 0, 0), 0xFFFF00FFu);
  EXPECT_EQ(PixelAt(1, 1, 0), 0x00000000u);

  SetImageColorKey(255, 0, 255);
  ApiLoadImage("key.bmp", 1);
  EXPECT_EQ(PixelAt(1, 0, 0), 0x00000000u);
  EXPECT_EQ(PixelAt(1, 1, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(1, 0, 1), 0xFF102030u);
  EXPECT_EQ(PixelAt(1, 1, 1), 0xFFFF00FEu);

  // The same picture as a mixed-case .Png keeps every pixel.
  ApiMakeImageFromData(2, 2, 2, 32, reinterpret_cast<const uint8_t*>(pixels.data()));
  ASSERT_EQ(ApiSaveImage("key.Png", 2), 1);
  ApiLoadImage("key.Png", 3);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(PixelAt(3, 0, 0), 0xFFFF00FFu);
  EXPECT_EQ(PixelAt(3, 1, 0), 0xFF000000u);
}

TEST_F(ImageFilesTest, MediaFolderIsPreferredAndTheNameIsKeptAsGiven) {
  EnterTempFolder();
  fs::create_directory(TempFolder() / "Media");
  WriteBmp32("pic.bmp", 1, 1, {0xFFFF0000});
  WriteBmp32(TempFolder() / "Media" / "Pic.BMP", 1, 1, {0xFF00FF00});
  platform::win::SetRootFolder(TempFolder().string());
  // Elsewhere, a name found only through the media folder still loads.
  fs::create_directory(TempFolder() / "elsewhere");
  fs::current_path(TempFolder() / "elsewhere");

  ApiLoadImage("PIC.bmp", 7);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(PixelAt(7, 0, 0), 0xFF00FF00u);
  EXPECT_STREQ(ApiGetImageFileName(7), "PIC.bmp");

  fs::current_path(TempFolder());
  ApiLoadImage("pic.bmp", 8);
  EXPECT_EQ(PixelAt(8, 0, 0), 0xFF00FF00u);  // the media copy wins over the one in the folder
}

TEST_F(ImageFilesTest, MissingFileRaises506WithItsTextAndFreesTheNumber) {
  EnterTempFolder();
  std::strcpy(g_CoreData.RootFolder, "R");  // the detail text is kept only beside a root
  const std::string cwd = platform::win::GetCurrentFolder();
  struct Case {
    void (*load)();
    const char* text;
  };
  const Case cases[] = {
      {[] { ApiLoadImage("nothere.png", 4); }, "LOAD IMAGE nothere.png,4"},
      {[] { ApiLoadImageWithType("nothere.png", 4, 1); }, "LOAD IMAGE nothere.png,4,1"},
      {[] { ApiLoadImageWithDivisor("nothere.png", 4, 0, 2); }, "LOAD IMAGE nothere.png,4,0,2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    error = 0;
    c.load();
    EXPECT_EQ(error, 506);
    EXPECT_EQ(std::string(g_CoreData.RootFolder + 2), "CWD:" + cwd + "\n" + c.text);
    EXPECT_EQ(ApiCheckImageExists(4), 0);
  }

  // A load replaces the number's image even when it then fails: the number is free afterwards,
  // for the exact load too (which raises nothing), and for a name no record could hold.
  WriteBmp32("real.bmp", 4, 2, std::vector<uint32_t>(8, 0xFF102030));
  const std::string tooLong(300, 'n');
  struct Reload {
    const char* what;
    void (*load)(const char* name);
    const char* name;
    int code;
  };
  const Reload reloads[] = {
      {"missing file", [](const char* n) { ApiLoadImage(n, 4); }, "nothere.png", 506},
      {"missing file, exact", [](const char* n) { ApiLoadImageExact(n, 4); }, "nothere.png", 0},
      {"name too long", [](const char* n) { ApiLoadImage(n, 4); }, tooLong.c_str(), 506},
  };
  for (const Reload& r : reloads) {
    SCOPED_TRACE(r.what);
    ApiLoadImage("real.bmp", 4);
    ASSERT_EQ(ApiImageExist(4), 1);
    error = 0;
    r.load(r.name);
    EXPECT_EQ(error, r.code);
    EXPECT_EQ(ApiImageExist(4), 0);
    EXPECT_EQ(ApiGetImageTexture(4), nullptr);
    EXPECT_EQ(ApiGetImageWidth(4), -1);
  }
  // Images under other numbers are untouched, and the freed number loads again.
  ApiLoadImage("real.bmp", 6);
  ApiLoadImage("nothere.png", 4);
  EXPECT_EQ(ApiImageExist(6), 1);
  ApiLoadImage("real.bmp", 4);
  EXPECT_EQ(ApiGetImageWidth(4), 4);

  // A bad number raises 501 and no 506; the exact load and the name service raise nothing.
  error = 0;
  ApiLoadImage("nothere.png", 0);
  EXPECT_EQ(error, 501);
  error = 0;
  EXPECT_EQ(ApiLoadImageExact("nothere.png", 5), 0);
  EXPECT_EQ(ApiLoadImageByName("nothere.png", 0), 0);
  EXPECT_EQ(error, 0);
}

TEST_F(ImageFilesTest, CorruptFilesFailCleanlyAndLoseNothing) {
  EnterTempFolder();
  const std::vector<uint8_t> png = ReadFileBytes(kModels / "3DS/test.png");
  const std::vector<uint8_t> jpg = ReadFileBytes(kModels / "OBJ/wal67ar_small.jpg");
  const std::vector<uint8_t> tga = ReadFileBytes(kModels / "SMD/holygrail.tga");
  WriteDds32("good.dds", 4, 4, std::vector<uint32_t>(16, 0xFF112233));
  const std::vector<uint8_t> dds = ReadFileBytes("good.dds");
  WriteBmp32("good.bmp", 4, 4, std::vector<uint32_t>(16, 0xFF112233));
  const std::vector<uint8_t> bmp = ReadFileBytes("good.bmp");
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Bad> bad = {
      {"cut.png", {png.begin(), png.begin() + 60}},
      {"cut.jpg", {jpg.begin(), jpg.begin() + 300}},
      {"cut.tga", {tga.begin(), tga.begin() + 100}},
      {"cut.dds", {dds.begin(), dds.begin() + 140}},
      {"cut.bmp", {bmp.begin(), bmp.begin() + 60}},
      {"noise.png", std::vector<uint8_t>(500, 0x5A)},
      {"empty.bmp", {}},
  };
  // A BMP whose header claims a huge picture.
  std::vector<uint8_t> huge = bmp;
  huge[18] = huge[19] = huge[20] = 0xFF;
  huge[21] = 0x7F;
  bad.push_back({"huge.bmp", huge});

  ApiMakeImage(9, 8, 8);
  gfx::BaseTexture* kept = ApiGetImageTexture(9);
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    WriteFileBytes(b.name, b.bytes);
    for (int type : {0, 1, 2, 3}) {
      error = 0;
      ApiLoadImageWithType(b.name, 3, type);
      EXPECT_EQ(error, 506) << "type " << type;
      EXPECT_EQ(ApiCheckImageExists(3), 0);
      EXPECT_EQ(ApiGetImageTexture(9), kept);  // a failed load of another number leaves it
    }
    EXPECT_EQ(ApiLoadImageByName(b.name, 0), 0);
  }
  // A bad file loaded into the number itself takes the old image away.
  ApiLoadImageWithType(bad[0].name, 9, 0);
  EXPECT_EQ(ApiCheckImageExists(9), 0);
}

// A run-length coded BMP of a few hundred bytes that covers 1,040 x 1,960 pixels loads with every
// pixel its codes give (a red band, a green patch, the rest colour 0 and so keyed), holding
// little beyond the final texture: the picture decoded once (4 bytes a pixel), the level being
// written (4) and a few rows, where whole float copies of the picture for each level took 40
// bytes a pixel more. (bench/image_load measures the 3,104 x 5,889 picture a fuzzer found.)
TEST_F(ImageFilesTest, ALargeRunLengthPictureLoadsWithLittleBeyondItsTexture) {
  EnterTempFolder();
  rle_bmp::Layout layout;
  layout.width = 1040, layout.height = 1960, layout.redRows = 32;
  layout.greenRow = 980, layout.greenX = 300;
  const std::vector<uint8_t> file = rle_bmp::Rle8Bmp(layout);
  ASSERT_LT(file.size(), 4096u);
  WriteFileBytes("large.bmp", file);
  const size_t peakBytes = allocation_peak::PeakOf([] { ApiLoadImage("large.bmp", 1); });
  EXPECT_EQ(error, 0);
  ASSERT_EQ(ApiGetImageWidth(1), int(layout.width));
  ASSERT_EQ(ApiGetImageHeight(1), int(layout.height));
  auto* texture = static_cast<gfx::Texture*>(ApiGetImageTexture(1));
  ASSERT_NE(texture, nullptr);

  uint32_t width = 0, height = 0;
  const std::vector<uint32_t> pixels = ReadTexturePixels(texture, &width, &height);
  ASSERT_EQ(pixels.size(), size_t(width) * height);
  // Level 0 takes the nearest picture pixel (the texture may be rounded up to powers of two).
  auto fileRowOf = [&](uint32_t y) {
    const uint32_t py = uint32_t((uint64_t(y) * 2 + 1) * layout.height / (2 * uint64_t(height)));
    return layout.height - 1 - py;  // the file's rows run bottom-up
  };
  auto inGreenRows = [&](uint32_t fileRow) {
    return fileRow >= layout.greenRow && fileRow < layout.greenRow + layout.greenRows;
  };
  auto expected = [&](uint32_t x, uint32_t y) -> uint32_t {
    const uint32_t px = uint32_t((uint64_t(x) * 2 + 1) * layout.width / (2 * uint64_t(width)));
    const uint32_t fileRow = fileRowOf(y);
    if (fileRow < layout.redRows) return 0xFFFF0000u;
    if (inGreenRows(fileRow) && px >= layout.greenX && px < layout.greenX + layout.greenWidth) return 0xFF00FF00u;
    return 0;  // colour 0, black: the colour key's
  };
  int wrong = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const bool band = fileRowOf(y) < layout.redRows || inGreenRows(fileRowOf(y));
    if (!band && y % 7 != 0) continue;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t got = pixels[size_t(y) * width + x], want = expected(x, y);
      const bool same = want == 0 ? (got & 0x00FFFFFFu) == 0 : got == want;
      if (!same && wrong++ < 5) ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << " not " << want;
    }
  }
  EXPECT_EQ(wrong, 0);

#ifdef KORVEX_ALLOCATION_PEAK
  size_t textureBytes = 0;
  for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
    gfx::SurfaceDesc desc{};
    texture->GetLevelDesc(level, &desc);
    textureBytes += size_t(desc.width) * desc.height * 4;
  }
  const size_t topPixels = size_t(width) * height;
  EXPECT_LT(peakBytes, textureBytes + 12 * topPixels)
      << "peak " << peakBytes << ", texture " << textureBytes << ", pixels " << topPixels;
#else
  (void)peakBytes;
#endif
  ApiDeleteImage(1);
}

TEST_F(ImageFilesTest, LoadByNameGivesOneNegativeNumberPerFileName) {
  EnterTempFolder();
  WriteBmp32("one.bmp", 2, 2, TestPattern(2, 2));
  WriteBmp32("two.bmp", 2, 2, TestPattern(2, 2));
  EXPECT_EQ(ApiLoadImageByName("One.BMP", 0), -1);
  EXPECT_EQ(ApiLoadImageByNameDefault("one.bmp"), -1);
  EXPECT_EQ(ApiLoadImageByNameDefault("two.bmp"), -2);
  // Images loaded under positive numbers are found by their name too.
  ApiLoadImage("TWO.bmp", 5);
  ApiDeleteImage(-2);  // negative numbers are outside the commands' range
  EXPECT_EQ(error, 501);
  EXPECT_EQ(ApiLoadImageByNameDefault("two.bmp"), -2);
  EXPECT_EQ(ApiGetImageWidth(-1), 2);
}

TEST_F(ImageFilesTest, ExactSizeDivisorAndPlaceholderLoads) {
  EnterTempFolder();
  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kAlways);
  WriteBmp32("wide.bmp", 100, 60, TestPattern(100, 60));
  EXPECT_EQ(ApiLoadImageExact("wide.bmp", 1), 1);
  EXPECT_EQ(ApiGetImageWidth(1), 100);
  EXPECT_EQ(ApiGetImageHeight(1), 60);
  EXPECT_FLOAT_EQ(ApiGetImageUScale(1), 0.78125f);
  EXPECT_FLOAT_EQ(ApiGetImageVScale(1), 0.9375f);
  EXPECT_EQ(PixelAt(1, 99, 59), TestPattern(100, 60)[59 * 100 + 99]);  // unscaled
  EXPECT_EQ(PixelAt(1, 101, 10), 0u);                                   // the margin stays empty

  // Type 0: the picture is stretched over the texture and the scales are 1.
  ApiLoadImage("wide.bmp", 2);
  EXPECT_EQ(ApiGetImageWidth(2), 100);
  EXPECT_FLOAT_EQ(ApiGetImageUScale(2), 1.0f);

  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kFromCaps);
  WriteBmp32("square.bmp", 256, 256, std::vector<uint32_t>(256 * 256, 0xFF336699));
  ApiLoadImageWithDivisor("square.bmp", 3, 0, 2);
  uint32_t width = 0, height = 0;
  ReadTexturePixels(ApiGetImageTexture(3), &width, &height);
  EXPECT_EQ(width, 128u);
  EXPECT_EQ(height, 128u);
  EXPECT_EQ(ApiGetImageWidth(3), 256);
  ApiLoadImageWithDivisor("square.bmp", 4, 0, 0x4000);
  ReadTexturePixels(ApiGetImageTexture(4), &width, &height);
  EXPECT_EQ(width, 1u);
  EXPECT_EQ(ApiGetImageHeight(4), 256);
  EXPECT_EQ(error, 0);
}

// A divided load keeps the picture's size in a smaller texture: data of that size makes the
// image again instead of copying nothing into it.
TEST_F(ImageFilesTest, DataIntoAnImageWithASmallerTextureMakesItAgain) {
  EnterTempFolder();
  WriteBmp32("square.bmp", 64, 64, std::vector<uint32_t>(64 * 64, 0xFF336699));
  ApiLoadImageWithDivisor("square.bmp", 3, 0, 2);
  ASSERT_EQ(ApiGetImageWidth(3), 64);
  const std::vector<uint32_t> green(64 * 64, 0xFF00FF00);
  ApiMakeImageFromData(3, 64, 64, 32, reinterpret_cast<const uint8_t*>(green.data()));
  uint32_t width = 0, height = 0;
  ReadTexturePixels(ApiGetImageTexture(3), &width, &height);
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 64u);
  EXPECT_EQ(PixelAt(3, 63, 63), 0xFF00FF00u);
  EXPECT_EQ(error, 0);
}

TEST_F(ImageFilesTest, CubeAndVolumeLoadsKeepTheirKindOfTexture) {
  EnterTempFolder();
  WriteBmp32("sky.bmp", 8, 8, std::vector<uint32_t>(64, 0xFF4080C0));
  ApiLoadImageWithType("sky.bmp", 1, 2);
  ASSERT_EQ(error, 0);
  gfx::BaseTexture* cube = ApiGetImageTexture(1);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->GetType(), gfx::kRtypeCubeTexture);
  EXPECT_EQ(ApiGetImageWidth(1), 8);
  EXPECT_EQ(ApiSaveImage("face.bmp", 1), 1);  // face +X
  ApiLoadImage("face.bmp", 3);
  EXPECT_EQ(PixelAt(3, 4, 4), 0xFF4080C0u);

  ApiLoadImageWithType("sky.bmp", 2, 3);
  ASSERT_EQ(error, 0);
  ASSERT_NE(ApiGetImageTexture(2), nullptr);
  EXPECT_EQ(ApiGetImageTexture(2)->GetType(), gfx::kRtypeVolumeTexture);
  EXPECT_EQ(ApiGetImageHeight(2), 8);
  EXPECT_EQ(ApiSaveImage("volume.bmp", 2), 0);  // no surface to save
  EXPECT_EQ(error, 500);
}

TEST_F(ImageFilesTest, SaveThenLoadKeepsThePixels) {
  EnterTempFolder();
  const std::vector<uint32_t> pattern = TestPattern(5, 3);
  ApiMakeImageFromData(1, 5, 3, 32, reinterpret_cast<const uint8_t*>(pattern.data()));
  ASSERT_EQ(ApiImageExist(1), 1);
  struct Case {
    const char* name;
    int compression;
    int tolerance;
  };
  for (const Case& c : {Case{"out.bmp", 0, 0}, Case{"out.PNG", 0, 0}, Case{"out.dds", 0, 0},
                        Case{"out.dib", 0, 0}, Case{"out.jpg", 0, 40}, Case{"out.xyz", 0, 0}}) {
    SCOPED_TRACE(c.name);
    error = 0;
    ASSERT_EQ(ApiSaveImageCompressed(c.name, 1, c.compression), 1);
    ApiLoadImageExact(c.name, 2);
    ASSERT_EQ(ApiGetImageWidth(2), 5);
    ASSERT_EQ(ApiGetImageHeight(2), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_LE(ColorDistance(PixelAt(2, x, y), pattern[y * 5 + x]), c.tolerance) << x << "," << y;
  }
  // An unknown ending is written as a BMP file.
  gu::ImageInfo info{};
  ASSERT_EQ(gu::GetImageInfoFromFile("out.xyz", &info), gfx::kOk);
  EXPECT_EQ(info.imageFileFormat, gu::kIffBmp);
}

TEST_F(ImageFilesTest, SavesOnlyThePictureAreaAndCompressesDds) {
  EnterTempFolder();
  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kAlways);
  ASSERT_NE(ApiMakeImage(1, 100, 60), nullptr);
  ASSERT_EQ(ApiSaveImage("area.png", 1), 1);
  gu::ImageInfo info{};
  ASSERT_EQ(gu::GetImageInfoFromFile("area.png", &info), gfx::kOk);
  EXPECT_EQ(info.width, 100u);
  EXPECT_EQ(info.height, 60u);

  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kFromCaps);
  ApiMakeImageFromData(2, 8, 8, 32,
                       reinterpret_cast<const uint8_t*>(std::vector<uint32_t>(64, 0xFF2040C0).data()));
  for (auto [compression, format] : {std::pair{0, gfx::kFmtA8R8G8B8}, std::pair{1, gfx::kFmtDXT1},
                                     std::pair{3, gfx::kFmtDXT3}, std::pair{5, gfx::kFmtDXT5}}) {
    ASSERT_EQ(ApiSaveImageCompressed("packed.dds", 2, compression), 1);
    ASSERT_EQ(gu::GetImageInfoFromFile("packed.dds", &info), gfx::kOk);
    EXPECT_EQ(info.format, format) << compression;
    ApiLoadImage("packed.dds", 3);
    EXPECT_LE(ColorDistance(PixelAt(3, 3, 3), 0xFF2040C0), 8) << compression;
  }
}

TEST_F(ImageFilesTest, SavingReplacesAnExistingFileAndFailuresChangeNothing) {
  EnterTempFolder();
  WriteBmp32("picture.bmp", 2, 1, {0xFF0000FF, 0xFF0000FF});
  const std::vector<uint32_t> red = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
  ApiMakeImageFromData(1, 3, 1, 32, reinterpret_cast<const uint8_t*>(red.data()));
  EXPECT_EQ(ApiSaveImage("picture.bmp", 1), 1);
  ApiLoadImage("picture.bmp", 2);
  EXPECT_EQ(ApiGetImageWidth(2), 3);
  EXPECT_EQ(PixelAt(2, 2, 0), 0xFFFF0000u);

  EXPECT_EQ(ApiSaveImage("no such folder\\x.png", 1), 0);
  EXPECT_EQ(error, 500);
  error = 0;
  EXPECT_EQ(ApiSaveImage("x.png", 0), 0);
  EXPECT_EQ(error, 501);
  EXPECT_EQ(ApiSaveImage("x.png", 77), 0);
  EXPECT_EQ(error, 502);
  EXPECT_FALSE(fs::exists("x.png"));
}

}  // namespace

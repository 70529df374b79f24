// Memory blocks exchanged with images, bitmaps, meshes and sounds, and blocks whose header asks
// for more than they hold.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/image_api.h"
#include "engine/objects/object_api.h"
#include "engine/services/memory_block_api.h"
#include "platform/audio/audio_types.h"
#include "services_fixture.h"

// A recording sound owner stands in for the sound module, which this test program leaves out;
// the start-up's sound module itself is tested with the start-up.
namespace {
// State shared by the three fake callbacks and the tests: a test fills exists, format and samples
// to stage a sound, and reads made, words and samples to see what the engine handed over. It is a
// global, so it outlives a single test.
struct FakeSound {
  bool exists = false;
  uint8_t format[18] = {};
  std::vector<uint8_t> samples;
  int made = 0;
  // The five dwords that follow the size in the make call, in call order; they hold the wave
  // format packed back together.
  uint32_t words[5] = {};
} g_Sound;

void FakeGetSoundData(int sound, int*, int*, int*, uint8_t** samples, int* size, int flag,
                     platform::audio::WaveFormat* format) {
  // One callback both lends and releases: flag 1 allocates a buffer and fills it, and a different
  // flag frees that buffer and nulls the caller's pointer. The new[] and delete[] are both in this
  // function, so the engine has to give the samples back here.
  if (flag != 1) {
    delete[] *samples;
    *samples = nullptr;
    return;
  }
  // Sound 1 is the one sound that can exist. For other numbers the outputs stay as the caller set
  // them.
  if (sound != 1 || !g_Sound.exists) return;
  std::memcpy(format, g_Sound.format, sizeof *format);
  *samples = new uint8_t[g_Sound.samples.size() + 1];
  // The buffer is one byte longer than the samples, so the allocation is not empty even for a
  // sound without samples; the reported size leaves that byte out.
  std::memcpy(*samples, g_Sound.samples.data(), g_Sound.samples.size());
  *size = int(g_Sound.samples.size());
}

void FakeMakeSoundFromData(int, int, int, int, const uint8_t* samples, int size, uint32_t w0,
                          uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
  // Counted before anything else, so a test can prove from made == 0 that a refused block did not
  // get as far as the sound owner.
  ++g_Sound.made;
  // The samples are copied, so the checks do not depend on the memory block staying alive after
  // the call.
  g_Sound.samples.assign(samples, samples + size);
  const uint32_t words[5] = {w0, w1, w2, w3, w4};
  std::memcpy(g_Sound.words, words, sizeof words);
}

int FakeSoundExist(int sound) { return sound == 1 && g_Sound.exists ? 1 : 0; }
}  // namespace

namespace services_test {
namespace {

// Adds the fake sound owner for each test, while images and bitmaps are started on request by
// StartImages, because they need a graphics device. Tests that only look at header checks or
// sounds run without one.
class ExchangeTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Clears what the previous test left in the global, above all made, which the tests compare
    // with exact counts.
    g_Sound = FakeSound{};
    ApiSetMemoryBlockSoundLinks(FakeGetSoundData, FakeMakeSoundFromData, FakeSoundExist);
  }
  void StartImages() {
    // A failed assertion leaves this helper before images_ is set, so TearDown does not destroy
    // modules that were not constructed.
    ASSERT_TRUE(StartDisplay()) << "no graphics device";
    ImageConstructor(nullptr);
    LinkSpriteCallbacks(nullptr);
    // Both modules report into the fixture's own error variable, so image, bitmap and memory block
    // codes are all read through TakeError.
    ImageSetErrorHandler(&error);
    ImagePassCoreData(&g_CoreData);
    BitmapConstructor(nullptr);
    BitmapSetErrorHandler(&error);
    BitmapPassCoreData(&g_CoreData);
    images_ = true;
  }
  void TearDown() override {
    // The links are cleared before the base fixture shuts down, so the fakes are no longer
    // reachable from the engine after this test.
    ApiSetMemoryBlockSoundLinks(nullptr, nullptr, nullptr);
    if (images_) {
      // Reverse of the order in StartImages: bitmaps were constructed last and go first.
      BitmapDestructor();
      ImageDestructor();
    }
    ServicesTest::TearDown();
  }
  // Block `block` holding an image header and its pixels.
  void MakePictureBlock(int block, uint32_t width, uint32_t height, uint32_t depth,
                        const std::vector<uint32_t>& pixels) {
    // Three header dwords take 12 bytes and each pixel 4, so a 2x2 picture makes a block of 28
    // bytes. The pixel count is not compared with width times height; the caller has to pass
    // matching values.
    ApiMakeMemoryBlock(block, int(12 + pixels.size() * 4));
    ApiWriteMemoryBlockDword(block, 0, int(width));
    ApiWriteMemoryBlockDword(block, 4, int(height));
    ApiWriteMemoryBlockDword(block, 8, int(depth));
    for (size_t i = 0; i < pixels.size(); ++i)
      ApiWriteMemoryBlockDword(block, int(12 + 4 * i), int(pixels[i]));
  }

 private:
  bool images_ = false;
};

TEST_F(ExchangeTest, ImageBlocksRoundTripThroughAnImage) {
  StartImages();
  // The third pixel has alpha 0x80, so the exact comparison below also proves that alpha survives
  // the trip through the image.
  const std::vector<uint32_t> pixels = {0xFF102030, 0xFF405060, 0x80708090, 0xFFA0B0C0};
  MakePictureBlock(1, 2, 2, 32, pixels);
  ApiMakeImageFromMemoryBlock(5, 1);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(ApiImageExist(5), 1);
  EXPECT_EQ(ApiGetImageWidth(5), 2);

  ApiMakeMemoryBlock(2, 1);
  ApiMakeMemoryBlockFromImage(2, 5);  // replaces block 2 without 5102
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(ApiGetMemoryBlockSize(2), 12 + 16);
  EXPECT_EQ(ApiReadMemoryBlockDword(2, 0), 2);
  EXPECT_EQ(ApiReadMemoryBlockDword(2, 4), 2);
  EXPECT_EQ(ApiReadMemoryBlockDword(2, 8), 32);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(uint32_t(ApiReadMemoryBlockDword(2, 12 + 4 * i)), pixels[i]);
  // The plain make refuses an occupied number, unlike the conversion above, which replaced the
  // one-byte block.
  ApiMakeMemoryBlock(2, 4);
  EXPECT_EQ(TakeError(), 5102);

  ApiMakeMemoryBlockFromImage(3, 77);  // no such image: the block is not made
  EXPECT_EQ(TakeError(), 502);
  EXPECT_EQ(ApiMemoryBlockExists(3), 0);
  // Number 0 gives 501, an image number outside the range, where 77 gave 502 for a valid number
  // without an image. In the other direction a missing source block gives 5103.
  ApiMakeMemoryBlockFromImage(3, 0);
  EXPECT_EQ(TakeError(), 501);
  ApiMakeImageFromMemoryBlock(6, 9);
  EXPECT_EQ(TakeError(), 5103);
}

// An image loaded from a file that ImageMagick drew: the block's header holds its size and depth
// and its pixels are the file's, as ImageMagick reads them, in A8R8G8B8 dwords from the top row.
TEST_F(ExchangeTest, ImageBlocksHoldTheFilesPixels) {
  StartImages();
  const std::string draw =
      "/usr/bin/convert -size 3x2 xc:none -fill '#102030' -draw 'point 0,0' -fill '#FF0000' "
      "-draw 'point 1,0' -fill '#A0B0C080' -draw 'point 2,1' picture.png 2>/dev/null";
  // The second command dumps the same picture as raw RGBA bytes, which gives expected values that
  // do not come from the engine's own loader.
  if (std::system(draw.c_str()) != 0 ||
      std::system("/usr/bin/convert picture.png -depth 8 rgba:picture.rgba 2>/dev/null") != 0)
    GTEST_SKIP() << "no ImageMagick";
  const std::vector<uint8_t> rgba = ReadBytes(folder / "picture.rgba");
  ASSERT_EQ(rgba.size(), 3u * 2u * 4u);
  for (int type : {0, 1}) {  // mip-mapped, and exact size
    ApiLoadImageWithType("picture.png", 4, type);
    // The second pass converts into block 1 again, which works because a conversion replaces the
    // block it finds there.
    ApiMakeMemoryBlockFromImage(1, 4);
    ASSERT_EQ(TakeError(), 0) << type;
    ASSERT_EQ(ApiGetMemoryBlockSize(1), 12 + 6 * 4) << type;
    EXPECT_EQ(ApiReadMemoryBlockDword(1, 0), 3);
    EXPECT_EQ(ApiReadMemoryBlockDword(1, 4), 2);
    EXPECT_EQ(ApiReadMemoryBlockDword(1, 8), 32);
    for (int p = 0; p < 6; ++p) {
      const uint8_t* q = &rgba[size_t(p) * 4];
      // Reorders the bytes R, G, B, A into one dword: 10 20 30 FF becomes 0xFF102030.
      const uint32_t argb = uint32_t(q[3]) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
      EXPECT_EQ(uint32_t(ApiReadMemoryBlockDword(1, 12 + 4 * p)), argb) << type << " pixel " << p;
    }
  }
}

TEST_F(ExchangeTest, BitmapBlocksRoundTripAndTheScreenAlwaysGivesABlock) {
  StartImages();
  std::vector<uint32_t> pixels(4 * 2);
  // Gives each pixel its own colour without a carry into the alpha byte: the last one, i = 7, adds
  // 0x70E150.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 0x102030);
  MakePictureBlock(1, 4, 2, 32, pixels);
  ApiMakeBitmapFromMemoryBlock(3, 1);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(ApiBitmapExist(3), 1);
  ApiMakeMemoryBlockFromBitmap(2, 3);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(ApiGetMemoryBlockSize(2), 12 + 32);
  // The top byte is masked off on both sides, so the bitmap trip is checked for colour alone, not
  // for alpha.
  for (size_t i = 0; i < pixels.size(); ++i)
    EXPECT_EQ(uint32_t(ApiReadMemoryBlockDword(2, int(12 + 4 * i))) & 0xFFFFFF, pixels[i] & 0xFFFFFF);

  ApiMakeMemoryBlockFromBitmap(4, 0);  // the screen
  EXPECT_EQ(TakeError(), 0);
  // The size of the screen is not known here, so the check asks for no more than a complete
  // header.
  EXPECT_GE(ApiGetMemoryBlockSize(4), 12);
  ApiMakeMemoryBlockFromBitmap(4, 12);
  EXPECT_EQ(TakeError(), 1002);
  // 1002 stands for a valid number without a bitmap, 1001 for a number beyond the range.
  ApiMakeMemoryBlockFromBitmap(4, 22000000);
  EXPECT_EQ(TakeError(), 1001);
}

TEST_F(ExchangeTest, BlocksShorterThanTheirHeaderSaysAreRefused) {
  // Nothing here reaches an owner: the header is checked against the block first.
  struct Case {
    const char* what;
    std::vector<uint32_t> words;  // the block, dword by dword
  } cases[] = {
      {"picture header cut short", {2, 2}},
      {"pixels missing", {2, 2, 32, 1, 2, 3}},
      {"huge width", {0xFFFFFFFF, 1, 32, 0}},
      {"depth below a byte", {1000, 1000, 4, 0}},
  };
  // The second case needs 12 + 2 * 2 * 4 = 28 bytes and holds 24. A width of 0xFFFFFFFF times 4
  // would wrap in 32 bits, and a depth of 4 divided by 8 gives 0 bytes per pixel, which would let
  // a 16-byte block pass; both must be refused all the same.
  for (const Case& c : cases) {
    ApiMakeMemoryBlock(1, int(c.words.size() * 4));
    for (size_t i = 0; i < c.words.size(); ++i)
      ApiWriteMemoryBlockDword(1, int(4 * i), int(c.words[i]));
    ApiMakeImageFromMemoryBlock(5, 1);
    EXPECT_EQ(TakeError(), 5105) << c.what;
    ApiMakeBitmapFromMemoryBlock(5, 1);
    EXPECT_EQ(TakeError(), 5105) << c.what;
    // Frees the number for the next case, since making block 1 again while it exists would raise
    // 5102.
    ApiDeleteMemoryBlock(1);
  }
  ApiMakeMemoryBlock(1, 20);  // mesh: 3 vertices of 12 bytes announced, 8 bytes held
  ApiWriteMemoryBlockDword(1, 0, 0x002);
  ApiWriteMemoryBlockDword(1, 4, 12);
  ApiWriteMemoryBlockDword(1, 8, 3);
  ApiMakeMeshFromMemoryBlock(1, 1);
  EXPECT_EQ(TakeError(), 5105);
  // A sound header is seven dwords, 28 bytes, so 27 is the largest size that must fail.
  ApiMakeMemoryBlock(2, 27);  // shorter than a sound header
  ApiMakeSoundFromMemoryBlock(1, 2);
  EXPECT_EQ(TakeError(), 5105);
  EXPECT_EQ(g_Sound.made, 0);
}

TEST_F(ExchangeTest, MeshBlocksRoundTripThroughTheMeshList) {
  // The object module is started by this test rather than by the fixture, and the destructor at
  // the end is its counterpart.
  ObjectConstructor(nullptr, nullptr, nullptr, nullptr);
  ObjectSetErrorHandler(&error);
  ObjectPassCoreData(&g_CoreData);
  const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  ApiMakeMemoryBlock(1, 12 + 36);
  ApiWriteMemoryBlockDword(1, 0, 0x002);  // positions only
  ApiWriteMemoryBlockDword(1, 4, 12);
  ApiWriteMemoryBlockDword(1, 8, 3);
  for (int i = 0; i < 9; ++i) ApiWriteMemoryBlockFloat(1, 12 + 4 * i, triangle[i]);
  ApiMakeMeshFromMemoryBlock(4, 1);
  ASSERT_EQ(TakeError(), 0);

  ApiMakeMemoryBlockFromMesh(2, 4);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(ApiGetMemoryBlockSize(2), 48);
  // Compares 12 dwords, the three of the header and the nine floats, as raw bits, so no rounding
  // is tolerated.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(ApiReadMemoryBlockDword(2, 4 * i), ApiReadMemoryBlockDword(1, 4 * i)) << i;

  // A cube's mesh: 12 triangles listed out, each vertex a position, a normal and one texture
  // coordinate pair, every corner at half the size from the centre.
  ApiCreateCubeObject(1, 10.0f);
  ApiMakeMeshFromObject(5, 1);
  ApiMakeMemoryBlockFromMesh(6, 5);
  ASSERT_EQ(TakeError(), 0);
  // 0x112 combines the Direct3D vertex flags for position (0x002), normal (0x010) and one texture
  // coordinate set (0x100). The stride follows from it: 12 + 12 + 8 = 32 bytes.
  EXPECT_EQ(ApiReadMemoryBlockDword(6, 0), 0x112);
  EXPECT_EQ(ApiReadMemoryBlockDword(6, 4), 32);
  EXPECT_EQ(ApiReadMemoryBlockDword(6, 8), 36);
  ASSERT_EQ(ApiGetMemoryBlockSize(6), 12 + 36 * 32);
  // Steps over the vertices by the stride of 32 and looks at the three position floats; abs folds
  // the two sides of the cube together, so -5 and 5 both pass.
  for (int v = 0; v < 36; ++v)
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_EQ(std::abs(ApiReadMemoryBlockFloat(6, 12 + 32 * v + 4 * axis)), 5.0f) << v;

  ApiMakeMemoryBlockFromMesh(3, 9);
  EXPECT_EQ(TakeError(), 7003);
  EXPECT_EQ(ApiMemoryBlockExists(3), 0);
  ApiMakeMeshFromMemoryBlock(0, 1);
  EXPECT_EQ(TakeError(), 7001);
  ObjectDestructor();
}

TEST_F(ExchangeTest, SoundBlocksCarryTheWidenedWaveFormat) {
  g_Sound.exists = true;
  // 16-bit stereo PCM at 22050 Hz: tag 1, 2 channels, 22050, 88200, align 4, 16 bits, extra 0.
  const uint8_t format[18] = {1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0, 16, 0, 0, 0};
  std::memcpy(g_Sound.format, format, 18);
  g_Sound.samples = {1, 2, 3, 4, 5, 6, 7, 8};
  // The 18 packed bytes of the format become seven dwords, so the samples start at 28 instead of
  // 18.
  ApiMakeMemoryBlockFromSound(3, 1);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(ApiGetMemoryBlockSize(3), 28 + 8);
  const int header[7] = {1, 2, 22050, 88200, 4, 16, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ApiReadMemoryBlockDword(3, 4 * i), header[i]);
  EXPECT_EQ(ApiReadMemoryBlockByte(3, 28), 1);

  ApiMakeSoundFromMemoryBlock(2, 3);
  ASSERT_EQ(g_Sound.made, 1);
  // The way back packs the 16-bit fields in pairs, low half first: tag 1 and 2 channels give
  // 0x00020001, align 4 and 16 bits give 0x00100004.
  EXPECT_EQ(g_Sound.words[0], 1u | 2u << 16);
  EXPECT_EQ(g_Sound.words[1], 22050u);
  EXPECT_EQ(g_Sound.words[2], 88200u);
  EXPECT_EQ(g_Sound.words[3], 4u | 16u << 16);
  EXPECT_EQ(g_Sound.samples.size(), 8u);

  // Shrinking keeps the header bytes in place, so the same block can be used again for the
  // boundary case.
  ApiSetMemoryBlockSize(3, 28);  // the header alone: a sound of no samples
  ApiMakeSoundFromMemoryBlock(2, 3);
  EXPECT_EQ(g_Sound.made, 2);
  EXPECT_TRUE(g_Sound.samples.empty());

  ApiMakeMemoryBlockFromSound(4, 2);  // the owner has no sound 2
  EXPECT_EQ(TakeError(), 3004);
  ApiMakeMemoryBlockFromSound(4, 0);
  EXPECT_EQ(TakeError(), 3001);
}

}  // namespace
}  // namespace services_test

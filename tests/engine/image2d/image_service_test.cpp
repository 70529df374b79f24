// The image service: getters, making and replacing images, deleting, the release hooks that keep
// other modules from drawing a released texture, settings and device reset.
#include <vector>

#include "engine/image2d/image_api.h"
#include "engine/image2d/image_module.h"
#include "image2d_fixture.h"
#include "platform/gfxutil/texture_io.h"

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
using namespace image2d_test;

namespace {

std::vector<gfx::BaseTexture*> g_Released;
void RecordRelease(gfx::BaseTexture* texture) { g_Released.push_back(texture); }

class ImageServiceTest : public Image2DTest {
 protected:
  void SetUp() override {
    Image2DTest::SetUp();
    g_Released.clear();
    ApiAddImageTextureReleaseHook(RecordRelease);
  }
  void TearDown() override {
    ApiRemoveImageTextureReleaseHook(RecordRelease);
    Image2DTest::TearDown();
  }
};

TEST_F(ImageServiceTest, AbsentImagesGiveTheirAbsentValuesWithoutAnError) {
  EXPECT_EQ(ApiGetImageTexture(12345), nullptr);
  EXPECT_EQ(ApiGetImageWidth(12345), -1);
  EXPECT_EQ(ApiGetImageHeight(12345), -1);
  EXPECT_FLOAT_EQ(ApiGetImageUScale(12345), 1.0f);
  EXPECT_FLOAT_EQ(ApiGetImageVScale(12345), 1.0f);
  EXPECT_EQ(ApiCheckImageExists(0), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ApiImageExist(0), 0);
  EXPECT_EQ(error, 501);
  error = 0;
  EXPECT_EQ(ApiImageExist(22000001), 0);
  EXPECT_EQ(error, 501);
  error = 0;
  ApiDeleteImage(5);
  EXPECT_EQ(error, 502);
  error = 0;
  ApiPasteImage(5, 0, 0);
  EXPECT_EQ(error, 502);
}

TEST_F(ImageServiceTest, MadeImagesKeepThePictureSizeInALargerTexture) {
  gu::SetPowerOfTwoRule(gu::PowerOfTwoRule::kAlways);
  gfx::Texture* texture = ApiMakeImage(1, 100, 60);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(ApiGetImageTexture(1), texture);
  EXPECT_EQ(ApiGetImageWidth(1), 100);
  EXPECT_EQ(ApiGetImageHeight(1), 60);
  EXPECT_FLOAT_EQ(ApiGetImageUScale(1), 0.78125f);
  EXPECT_FLOAT_EQ(ApiGetImageVScale(1), 0.9375f);
  gfx::SurfaceDesc desc{};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.width, 128u);
  EXPECT_EQ(desc.height, 64u);
  EXPECT_EQ(desc.format, gfx::kFmtA8R8G8B8);
  EXPECT_STREQ(ApiGetImageFileName(1), "");
}

TEST_F(ImageServiceTest, ReplacingOrDeletingAnImageTellsTheHooksBeforeTheTextureGoes) {
  gfx::Texture* first = ApiMakeImage(3, 16, 16);
  ASSERT_NE(first, nullptr);
  // A make that fails keeps the old image.
  EXPECT_EQ(ApiMakeImage(3, -5, 16), nullptr);
  EXPECT_EQ(ApiGetImageTexture(3), first);
  EXPECT_TRUE(g_Released.empty());

  gfx::Texture* second = ApiMakeImageWithUsage(3, 32, 8, 0);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(g_Released.size(), 1u);
  EXPECT_EQ(g_Released[0], first);
  EXPECT_EQ(ApiGetImageTexture(3), second);
  EXPECT_EQ(ApiGetImageWidth(3), 32);

  ApiDeleteImage(3);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(g_Released.size(), 2u);
  EXPECT_EQ(g_Released[1], second);
  EXPECT_EQ(ApiCheckImageExists(3), 0);

  // A hook added twice is told once; a removed hook is told nothing.
  ApiAddImageTextureReleaseHook(RecordRelease);
  ApiMakeImage(4, 4, 4);
  ApiDeleteImage(4);
  EXPECT_EQ(g_Released.size(), 3u);
  ApiRemoveImageTextureReleaseHook(RecordRelease);
  ApiMakeImage(4, 4, 4);
  ApiDeleteImage(4);
  EXPECT_EQ(g_Released.size(), 3u);
}

TEST_F(ImageServiceTest, RenderTargetImagesAndCubeFaces) {
  gfx::Texture* target = ApiMakeRenderTargetImage(2, 64, 32, gfx::kFmtX8R8G8B8);
  ASSERT_NE(target, nullptr);
  gfx::SurfaceDesc desc{};
  target->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.usage & gfx::kUsageRenderTarget, uint32_t(gfx::kUsageRenderTarget));
  EXPECT_EQ(desc.pool, gfx::kPoolDefault);

  gfx::CubeTexture* cube = nullptr;
  ASSERT_EQ(gu::CreateCubeTexture(Device(), 8, 1, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &cube),
            gfx::kOk);
  gfx::CubeTexture* got = nullptr;
  int face = -1;
  ApiGetImageCubeFace(2, &got, &face);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(face, 0);
  ApiSetImageCubeFace(2, cube, 4);
  ApiGetImageCubeFace(2, &got, &face);
  EXPECT_EQ(got, cube);
  EXPECT_EQ(face, 4);
  ApiGetImageCubeFace(99, &got, &face);  // a missing image writes nothing
  EXPECT_EQ(face, 4);
  cube->Release();
}

// An image that is a cube's face holds the cube: a camera may render into the face after the
// object that made the cube has let it go. Replacing or deleting the image lets go in turn.
TEST_F(ImageServiceTest, ACubeFaceImageHoldsItsCubeAfterItsMakerLetsGo) {
  ApiMakeImage(10, 8, 8);
  ApiMakeImage(11, 8, 8);
  gfx::CubeTexture* cube = nullptr;
  ASSERT_EQ(gu::CreateCubeTexture(Device(), 8, 1, gfx::kUsageRenderTarget, gfx::kFmtA8R8G8B8,
                                  gfx::kPoolDefault, &cube),
            gfx::kOk);
  ApiSetImageCubeFace(10, cube, 0);
  ApiSetImageCubeFace(11, cube, 1);
  ApiSetImageCubeFace(11, cube, 1);  // set again: still one reference
  cube->AddRef();                    // the test's own, to count with
  EXPECT_EQ(cube->Release(), 3u);    // the maker's, two images'
  cube->Release();                   // the maker (the object) is deleted

  gfx::CubeTexture* got = nullptr;
  int face = -1;
  ApiGetImageCubeFace(11, &got, &face);
  ASSERT_EQ(got, cube);
  gfx::Surface* surface = nullptr;
  ASSERT_EQ(got->GetCubeMapSurface(gfx::kCubeFaceNegativeX, 0, &surface), gfx::kOk);
  surface->Release();

  got->AddRef();
  ApiMakeImage(10, 8, 8);  // replaced: the new image is no face
  ApiGetImageCubeFace(10, &got, &face);
  EXPECT_EQ(got, nullptr);
  ApiDeleteImage(11);
  EXPECT_EQ(cube->Release(), 0u);  // only the test held it
}

TEST_F(ImageServiceTest, SamplerSettingsAndStoredOptions) {
  gfx::Device* device = Device();
  ApiSetTextureFilterType(1);
  uint32_t value = 0;
  device->GetSamplerState(0, gfx::kSampMagFilter, &value);
  EXPECT_EQ(value, uint32_t(gfx::kTexfPoint));
  ApiSetTextureFilterType(3);  // not a filter: nothing changes
  device->GetSamplerState(0, gfx::kSampMinFilter, &value);
  EXPECT_EQ(value, uint32_t(gfx::kTexfPoint));
  ApiSetTextureFiltering(1);
  device->GetSamplerState(0, gfx::kSampMipFilter, &value);
  EXPECT_EQ(value, uint32_t(gfx::kTexfLinear));
  ApiSetMipmapBias(-0.5f);
  device->GetSamplerState(0, gfx::kSampMipMapLodBias, &value);
  EXPECT_EQ(value, 0xBF000000u);

  SetImageColorKey(255, 0, 255);
  EXPECT_EQ(engine::image2d::g_Image.ColorKey, 0xFFFF00FFu);
  SetImageColorKey(0x1FF, 0x100, 0x101);  // low bytes only
  EXPECT_EQ(engine::image2d::g_Image.ColorKey, 0xFFFF0001u);
  ApiSetImageMemoryMode(7);  // reported, stored all the same
  EXPECT_EQ(engine::image2d::g_Image.MemoryMode, 7);
  EXPECT_EQ(error, 0);
}

TEST_F(ImageServiceTest, DeviceResetFreesEveryNumberWithoutTellingTheHooks) {
  ApiMakeImage(1, 8, 8);
  ApiMakeImage(-3, 8, 8);  // the make operations take any number
  EXPECT_EQ(ApiCheckImageExists(-3), 1);
  ImageRefreshD3D(0);
  ImageRefreshD3D(1);
  EXPECT_EQ(ApiCheckImageExists(1), 0);
  EXPECT_EQ(ApiCheckImageExists(-3), 0);
  EXPECT_TRUE(g_Released.empty());
  EXPECT_NE(ApiMakeImage(1, 8, 8), nullptr);  // the module works again afterwards
  EXPECT_EQ(engine::image2d::g_Image.DefaultFormat, gfx::kFmtA8R8G8B8);
}

}  // namespace

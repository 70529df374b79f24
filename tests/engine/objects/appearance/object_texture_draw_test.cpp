// Pictures of textured objects: a texture from an image file keeps its orientation, colour-keyed
// transparency, the blend modes' formulas over a known background, wireframe, culling, lighting
// off, a light map on stage 1, and a released texture that is no longer drawn. The image
// service is stood in for by textures loaded from files the tests write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/scene/camera_api.h"
#include "tests/engine/objects/engine_fixture.h"
#include "platform/gfxutil/texture_io.h"

namespace {

using namespace objects_test;
namespace gu = platform::gfxutil;

constexpr uint32_t kBackdrop = 0xFF4080C0u;
constexpr uint32_t kDefaultBackdrop = 0xFF000080u;
constexpr uint32_t kKey = 0xFFFF00FFu;

std::map<int, gfx::Texture*> g_Images;

gfx::BaseTexture* LookUpImage(int image) {
  auto found = g_Images.find(image);
  return found == g_Images.end() ? nullptr : found->second;
}

Rgb ToRgb(uint32_t argb) { return {int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)}; }

class TexturedDrawing : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_GetImageTextureFn = LookUpImage;
    ApiColorBackdrop(kBackdrop);
  }
  void TearDown() override {
    EngineTest::TearDown();
    for (auto& [number, texture] : g_Images) texture->Release();
    g_Images.clear();
    g_GetImageTextureFn = nullptr;
    ApiColorBackdrop(kDefaultBackdrop);
  }

  // Writes a `size` square picture to a file, then loads it as image `number` (pixels equal to
  // `key` become transparent black).
  static void MakeImageFile(int number, const char* name, gu::ImageFileFormat format, int size,
                            const std::function<uint32_t(int x, int y)>& pixel,
                            uint32_t key = 0) {
    gfx::Texture* drawn = nullptr;
    ASSERT_TRUE(gfx::Succeeded(gu::CreateTexture(g_ObjectDevice, size, size, 1, 0,
                                                 gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &drawn)));
    gfx::LockedRect locked = {};
    ASSERT_TRUE(gfx::Succeeded(drawn->LockRect(0, &locked, nullptr, 0)));
    for (int y = 0; y < size; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
      for (int x = 0; x < size; ++x) row[x] = pixel(x, y);
    }
    drawn->UnlockRect(0);
    const std::string path = ::testing::TempDir() + name;
    ASSERT_TRUE(gfx::Succeeded(gu::SaveTextureToFile(path.c_str(), format, drawn)));
    drawn->Release();
    gfx::Texture* loaded = nullptr;
    ASSERT_TRUE(gfx::Succeeded(gu::CreateTextureFromFileEx(
        g_ObjectDevice, path.c_str(), gu::kDefaultNonPow2, gu::kDefaultNonPow2, 1, 0,
        gfx::kFmtA8R8G8B8, gfx::kPoolManaged, gu::kFilterPoint, gu::kFilterNone, key, nullptr,
        &loaded)));
    g_Images[number] = loaded;
  }
  static void MakeUniformImage(int number, uint32_t argb) {
    MakeImageFile(number, ("uniform" + std::to_string(number) + ".png").c_str(), gu::kIffPng, 8,
                  [argb](int, int) { return argb; });
  }
  // A quad facing the camera (every corner at texture coordinate 0, 0), its stage 0 textured
  // with `image`, unlit.
  static MeshRecord* UnlitTexturedQuad(int number, int image) {
    MeshRecord* mesh = MakeFacingQuad(number, 10.0f);
    if (!mesh) return nullptr;
    ApiTextureObject(number, image);
    ApiSetObjectLight(number, 0);
    return mesh;
  }
  static int CountInRow(int y, const Rgb& unlike) {
    int count = 0;
    for (int x = 0; x < 640; ++x)
      if (!ColourNear(Pixel(x, y), unlike, 8)) ++count;
    return count;
  }
};

TEST_F(TexturedDrawing, ATextureFromAnImageFileKeepsItsOrientation) {
  const uint32_t quadrants[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
  MakeImageFile(1, "quadrants.png", gu::kIffPng, 64,
                [&](int x, int y) { return quadrants[y / 32][x / 32]; });
  ApiCreateCubeObject(1, 20.0f);
  ApiTextureObject(1, 1);
  ApiSetObjectLight(1, 0);
  ApiSync();
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_TRUE(ColourNear(Pixel(5, 5), ToRgb(kBackdrop)));
  // The face towards the camera: the picture's top left at the top left of the screen.
  EXPECT_TRUE(ColourNear(Pixel(320 - 60, 240 - 60), ToRgb(quadrants[0][0])));
  EXPECT_TRUE(ColourNear(Pixel(320 + 60, 240 - 60), ToRgb(quadrants[0][1])));
  EXPECT_TRUE(ColourNear(Pixel(320 - 60, 240 + 60), ToRgb(quadrants[1][0])));
  EXPECT_TRUE(ColourNear(Pixel(320 + 60, 240 + 60), ToRgb(quadrants[1][1])));
}

TEST_F(TexturedDrawing, AColourKeyedImageShowsTheBackgroundThroughItsKey) {
  MakeImageFile(1, "keyed.bmp", gu::kIffBmp, 64, [](int x, int y) {
    return (x >= 16 && x < 48 && y >= 16 && y < 48) ? kKey : 0xFFFFFF00u;
  }, kKey);
  ApiCreateCubeObject(1, 20.0f);  // its faces are mapped over the whole picture
  ApiTextureObject(1, 1);
  ApiSetObjectLight(1, 0);
  ApiSync();
  EXPECT_FALSE(ColourNear(Pixel(320, 240), ToRgb(kBackdrop)));  // the key's black, opaque
  ApiSetObjectTransparency(1, 1);
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(320, 240), ToRgb(kBackdrop)));
  EXPECT_TRUE(ColourNear(Pixel(320 - 90, 240 - 90), ToRgb(0xFFFFFF00u)));
}

TEST_F(TexturedDrawing, EachBlendModeGivesItsFormulasColour) {
  const uint32_t source = 0x80A06020u;  // half alpha
  MakeUniformImage(1, source);
  const float sa = 0x80 / 255.0f;
  struct Case {
    int mode;  // -1: the short form, which keeps the mesh's mode 2 (the ghost)
    std::function<float(float s, float d)> formula;
  };
  const Case cases[] = {
      {0, [](float s, float d) { return s + d * (1 - s); }},
      {1, [](float s, float d) { return d * s; }},
      {2, [](float s, float d) { return s * s + d; }},
      {3, [sa](float s, float d) { return s * sa + d * sa; }},
      {4, [](float s, float d) { return s * s + d * d; }},
      {5, [](float s, float d) { return s * d + d * s; }},
      {-1, [](float s, float d) { return s * s + d; }},
  };
  const Rgb s = ToRgb(source), d = ToRgb(kBackdrop);
  auto channel = [](const std::function<float(float, float)>& f, int s, int d) {
    return int(std::lround(std::clamp(f(s / 255.0f, d / 255.0f), 0.0f, 1.0f) * 255.0f));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_NE(UnlitTexturedQuad(1, 1), nullptr);
    if (c.mode < 0)
      ApiEnableObjectBlending(1);
    else
      ApiEnableObjectBlending(1, c.mode);
    ApiSync();
    EXPECT_TRUE(ColourNear(Pixel(320, 240), {channel(c.formula, s.r, d.r),
                                             channel(c.formula, s.g, d.g),
                                             channel(c.formula, s.b, d.b)}, 3));
    DeleteAllObjects();
  }
}

TEST_F(TexturedDrawing, WireframeDrawsTheEdgesOnly) {
  MakeUniformImage(1, 0xFFFFFFFFu);
  ASSERT_NE(UnlitTexturedQuad(1, 1), nullptr);
  ApiSync();
  const int solid = CountInRow(200, ToRgb(kBackdrop));
  EXPECT_GT(solid, 150);
  ApiSetObjectWireframe(1, 1);
  ApiSync();
  const int edges = CountInRow(200, ToRgb(kBackdrop));  // left, right and the diagonal
  EXPECT_GE(edges, 3);
  EXPECT_LE(edges, 9);
  EXPECT_TRUE(ColourNear(Pixel(320 + 40, 200), ToRgb(kBackdrop)));
}

TEST_F(TexturedDrawing, CullingHidesBackFacesUntilItIsTurnedOff) {
  MakeUniformImage(1, 0xFFFF8000u);
  ASSERT_NE(UnlitTexturedQuad(1, 1), nullptr);
  ApiRotateObject(1, 0, 180, 0);  // its back towards the camera
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(320, 240), ToRgb(kBackdrop)));
  ApiSetObjectCull(1, 0);
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(320, 240), ToRgb(0xFFFF8000u)));
}

TEST_F(TexturedDrawing, LightingOffGivesTheTexturesOwnColour) {
  const uint32_t colour = 0xFFC06030u;
  MakeUniformImage(1, colour);
  ASSERT_NE(MakeFacingQuad(1, 10.0f), nullptr);
  ApiTextureObject(1, 1);
  ApiSync();
  const Rgb lit = Pixel(320, 240);
  EXPECT_FALSE(ColourNear(lit, ToRgb(colour), 8));  // lit by the one light at a slant
  ApiSetObjectLight(1, 0);
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(320, 240), ToRgb(colour)));
}

TEST_F(TexturedDrawing, ALightMapOnStageOneModulates) {
  MakeUniformImage(1, 0xFFFF8040u);
  MakeUniformImage(2, 0xFF80FF80u);
  ASSERT_NE(UnlitTexturedQuad(1, 1), nullptr);
  ApiSetObjectLightMapping(1, 2);
  ApiSync();
  auto product = [](int a, int b) { return int(std::lround(a * b / 255.0)); };
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {product(0xFF, 0x80), product(0x80, 0xFF),
                                           product(0x40, 0x80)}, 3));
}

TEST_F(TexturedDrawing, AReleasedTextureIsNoLongerDrawn) {
  const uint32_t colour = 0xFF20E040u;
  MakeUniformImage(1, colour);
  ASSERT_NE(UnlitTexturedQuad(1, 1), nullptr);
  ApiSync();
  ASSERT_TRUE(ColourNear(Pixel(320, 240), ToRgb(colour)));
  // What the image module's release hook does before it lets a texture go.
  gfx::Texture* texture = g_Images[1];
  g_ObjectManager.ClearObjectsOfTextureRef(texture);
  g_Images.erase(1);
  texture->Release();
  ApiSync();
  EXPECT_EQ(g_EngineError, 0);
  EXPECT_FALSE(ColourNear(Pixel(320, 240), ToRgb(colour), 8));
}

TEST_F(TexturedDrawing, ACubeMapIsOwnedOnceByEachMeshAndSurvivesGrowingStages) {
  const uint32_t faces[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                             0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
  for (int i = 0; i < 6; ++i) MakeUniformImage(10 + i, faces[i]);
  ApiCreateCubeObject(1, 20.0f);
  ApiSetObjectCubeMap(1, 10, 11, 12, 13, 14, 15);
  MeshRecord* mesh = ObjectAt(1)->Meshes[0];
  ASSERT_GE(mesh->TextureStageCount, 2u);
  const TextureRecord& stage = mesh->TextureStages[1];
  ASSERT_NE(stage.OwnedTexture, nullptr);
  EXPECT_EQ(stage.OwnedTexture->GetType(), gfx::kRtypeCubeTexture);
  EXPECT_EQ(stage.TexCoordMode, 2);
  EXPECT_EQ(stage.ImageNumber, 0);

  // The faces hold the images, +X first.
  auto* cube = static_cast<gfx::CubeTexture*>(stage.OwnedTexture);
  gfx::LockedRect locked = {};
  ASSERT_TRUE(gfx::Succeeded(cube->LockRect(gfx::kCubeFaceNegativeY, 0, &locked, nullptr,
                                            gfx::kLockReadOnly)));
  EXPECT_EQ(*static_cast<uint32_t*>(locked.bits), faces[3]);
  cube->UnlockRect(gfx::kCubeFaceNegativeY, 0);

  ASSERT_TRUE(ResizeMeshTextureStages(mesh, 5));  // the records move, the reference with them
  EXPECT_EQ(mesh->TextureStages[1].OwnedTexture, cube);
  EXPECT_EQ(cube->AddRef(), 2u);  // the mesh's and this one
  ApiSync();
  EXPECT_EQ(g_EngineError, 0);
  DeleteAllObjects();
  EXPECT_EQ(cube->Release(), 0u);  // the mesh let its own go, once
}

}  // namespace

namespace {

// The mean colour of level 0 of a 32-bit texture or cube face, per channel.
std::array<double, 3> MeanColour(const gfx::LockedRect& locked, uint32_t width, uint32_t height) {
  std::array<double, 3> sum = {0, 0, 0};
  for (uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch);
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += double(row[x] >> (16 - 8 * c) & 0xFF);
  }
  for (double& s : sum) s /= double(width) * height;
  return sum;
}

}  // namespace

// Two model skins of different sizes (220 x 193 and 308 x 193) as faces of one cube map: every
// face is stretched to the first one's width and keeps its picture's mean colour.
TEST_F(TexturedDrawing, ACubeMapTakesFacesOfEverySize) {
  const char* skins[2] = {"/usr/share/assimp/models/MD2/faerie2.bmp", "/usr/share/assimp/models/MD2/sydney.bmp"};
  std::array<double, 3> means[2];
  for (int i = 0; i < 2; ++i) {
    gfx::Texture* loaded = nullptr;
    ASSERT_TRUE(gfx::Succeeded(gu::CreateTextureFromFileEx(
        g_ObjectDevice, skins[i], gu::kDefaultNonPow2, gu::kDefaultNonPow2, 1, 0, gfx::kFmtA8R8G8B8,
        gfx::kPoolManaged, gu::kFilterNone, gu::kFilterNone, 0, nullptr, &loaded)));
    gfx::SurfaceDesc desc = {};
    loaded->GetLevelDesc(0, &desc);
    ASSERT_EQ(desc.width, i == 0 ? 220u : 308u);
    gfx::LockedRect locked = {};
    ASSERT_TRUE(gfx::Succeeded(loaded->LockRect(0, &locked, nullptr, gfx::kLockReadOnly)));
    means[i] = MeanColour(locked, desc.width, desc.height);
    loaded->UnlockRect(0);
    g_Images[10 + i] = loaded;
  }
  ApiCreateCubeObject(1, 20.0f);
  ApiSetObjectCubeMap(1, 10, 11, 10, 11, 10, 11);
  const TextureRecord& stage = ObjectAt(1)->Meshes[0]->TextureStages[1];
  ASSERT_NE(stage.OwnedTexture, nullptr);
  auto* cube = static_cast<gfx::CubeTexture*>(stage.OwnedTexture);
  for (int face = 0; face < 2; ++face) {
    gfx::SurfaceDesc desc = {};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.width, 220u);
    gfx::LockedRect locked = {};
    ASSERT_TRUE(gfx::Succeeded(cube->LockRect(gfx::CubeFace(face), 0, &locked, nullptr, gfx::kLockReadOnly)));
    const std::array<double, 3> mean = MeanColour(locked, desc.width, desc.height);
    cube->UnlockRect(gfx::CubeFace(face), 0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], means[face][c], 3.0) << "face " << face << " channel " << c;
  }
  ApiSync();
  EXPECT_EQ(g_EngineError, 0);
}

// The scene on the screen: the camera loop's backdrops and view rectangles, and a sphere and a
// wall drawn by the device's fixed-function pipeline with the transforms, lights and render
// states the scene modules set, read back and compared with the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light_api.h"
#include "engine/scene/maths3d_store.h"
#include "platform/gfx/device.h"
#include "platform/win/window.h"
#include "tests/support/device_window.h"

namespace scene_picture_test {
namespace {

using namespace platform::gfx;

constexpr int kSize = 128;

platform::gfx::Device* g_PictureDevice = nullptr;

struct LitVertex {
  float x, y, z, nx, ny, nz;
};
constexpr uint32_t kLitFvf = kFvfXyz | kFvfNormal;

// A sphere of radius 1 about the origin as a triangle list.
std::vector<LitVertex> Sphere(int rows, int segments) {
  std::vector<LitVertex> ring;
  auto at = [&](int row, int segment) {
    double theta = M_PI * row / rows, phi = 2 * M_PI * segment / segments;
    float x = float(std::sin(theta) * std::cos(phi)), y = float(std::cos(theta)),
          z = float(std::sin(theta) * std::sin(phi));
    return LitVertex{x, y, z, x, y, z};
  };
  for (int r = 0; r < rows; ++r) {
    for (int s = 0; s < segments; ++s) {
      LitVertex a = at(r, s), b = at(r, s + 1), c = at(r + 1, s), d = at(r + 1, s + 1);
      // Clockwise as seen from outside (Direct3D's front faces).
      ring.insert(ring.end(), {a, b, c, b, d, c});
    }
  }
  return ring;
}

// A square wall of the given half size in the plane z = depth, facing the camera (-z), in a
// fine grid: the pipeline lights vertices, so a light's shape shows only between many of them.
std::vector<LitVertex> Wall(float half, float depth, int cells = 64) {
  std::vector<LitVertex> grid;
  float step = 2 * half / float(cells);
  for (int row = 0; row < cells; ++row) {
    for (int column = 0; column < cells; ++column) {
      float x0 = -half + column * step, x1 = x0 + step;
      float y0 = half - row * step, y1 = y0 - step;
      LitVertex a{x0, y0, depth, 0, 0, -1}, b{x1, y0, depth, 0, 0, -1},
          c{x0, y1, depth, 0, 0, -1}, d{x1, y1, depth, 0, 0, -1};
      grid.insert(grid.end(), {a, b, c, c, b, d});
    }
  }
  return grid;
}

class ScenePictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::win::EnsureVideo());
    ASSERT_TRUE(korvex_test::OpenDeviceWindow({"korvex-scene-picture-test", kSize, kSize, true, true}, &window,
                                              &d3d, &device));
    g_PictureDevice = device;
    g_ModuleFunctionTable.g_GetDirect3DDevice = [] { return g_PictureDevice; };
    device->GetBackBuffer(0, 0, kBackBufferMono, &backBuffer);
    device->GetDepthStencilSurface(&depth);

    error = 0;
    g_ErrorVariable = &error;
    core = CoreData{};
    core.DisplayWidth = core.DisplayHeight = kSize;
    core.CurrentTarget = core.BackBufferSurface = backBuffer;
    core.DepthStencilSurface = depth;
    engine::scene::g_Maths3D = engine::scene::Maths3DState();
    Maths3DConstructor(nullptr);
    Maths3DPassCoreData(&core);
    CameraDestructor();
    engine::scene::g_Camera = engine::scene::CameraState();
    CameraConstructor(nullptr, nullptr);
    CameraPassCoreData(&core);
    LightDestructor();
    LightConstructor(nullptr);
    LightPassCoreData(&core);

    // A white, fully ambient-reflecting material, lit per vertex.
    Material material{};
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    device->SetMaterial(&material);
    device->SetRenderState(kRsLighting, 1);
    device->SetRenderState(kRsZEnable, 1);
    Matrix identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    device->SetTransform(kTsWorld, &identity);
    device->SetFVF(kLitFvf);
    ApiPositionCamera(0, 0, 0, -4);  // looking along +z at the origin
  }

  void TearDown() override {
    CameraDestructor();
    engine::scene::g_Camera = engine::scene::CameraState();
    LightDestructor();
    g_ModuleFunctionTable.g_GetDirect3DDevice = nullptr;
    g_ErrorVariable = nullptr;
    if (backBuffer) backBuffer->Release();
    if (depth) depth->Release();
    korvex_test::CloseDeviceWindow(&window, &d3d, &device);
  }

  // One frame of the camera loop with the given geometry drawn for camera 0.
  void Draw(const std::vector<LitVertex>& vertices) {
    device->BeginScene();
    ApiStartCameraFrame(0);
    device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    device->DrawPrimitiveUP(kPtTriangleList, uint32_t(vertices.size() / 3), vertices.data(),
                            sizeof(LitVertex));
    while (!ApiRenderNextCamera(1)) {
    }
    device->EndScene();
    ReadBack();
  }

  void ReadBack() {
    pixels.assign(size_t(kSize) * kSize, 0);
    LockedRect locked{};
    ASSERT_TRUE(Succeeded(backBuffer->LockRect(&locked, nullptr, kLockReadOnly)));
    for (int y = 0; y < kSize; ++y) {
      std::memcpy(&pixels[size_t(y) * kSize], static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                  kSize * 4);
    }
    backBuffer->UnlockRect();
  }

  uint32_t Pixel(int x, int y) const { return pixels[size_t(y) * kSize + x]; }
  int Red(int x, int y) const { return int((Pixel(x, y) >> 16) & 0xFF); }
  int Green(int x, int y) const { return int((Pixel(x, y) >> 8) & 0xFF); }

  platform::win::Window* window = nullptr;
  Direct3D* d3d = nullptr;
  Device* device = nullptr;
  Surface* backBuffer = nullptr;
  Surface* depth = nullptr;
  CoreData core{};
  int error = 0;
  std::vector<uint32_t> pixels;
};

// Where the ray through pixel column x of the middle row meets the sphere (radius 1 at the
// origin, camera at (0, 0, -4) looking along +z); false when it misses.
bool SpherePointAt(int x, double* px, double* pz) {
  const double yScale = 1.0 / std::tan(61.962135 * M_PI / 360.0);
  double dx = (x + 0.5 - kSize / 2) / (kSize / 2) / yScale, length = std::sqrt(dx * dx + 1);
  dx /= length;
  double dz = 1 / length, b = -8 * dz, discriminant = b * b - 60;
  if (discriminant < 0) return false;
  double t = (-b - std::sqrt(discriminant)) / 2;
  *px = t * dx;
  *pz = -4 + t * dz;
  return true;
}

TEST_F(ScenePictureTest, EachCameraClearsItsViewAsItsBackdropSays) {
  device->BeginScene();
  device->Clear(0, nullptr, kClearTarget, 0xFFFFFFFF, 1.0f, 0);
  ApiMakeCamera(1);
  ApiSetCameraView(1, kSize / 2, 0, kSize, kSize / 2);  // the top right quarter
  ApiStartCameraFrame(0);  // camera 0: depth only, the white stays
  while (!ApiRenderNextCamera(1)) {
  }
  device->EndScene();
  ReadBack();
  EXPECT_EQ(Pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(Pixel(kSize - 10, 10) & 0xFFFFFF, 0x008000u);
  EXPECT_EQ(Pixel(kSize - 10, kSize - 10) & 0xFFFFFF, 0xFFFFFFu);

  ApiCameraBackdropOn(0);
  device->BeginScene();
  ApiStartCameraFrame(0);
  while (!ApiRenderNextCamera(1)) {
  }
  device->EndScene();
  ReadBack();
  EXPECT_EQ(Pixel(10, 10) & 0xFFFFFF, 0x000080u);
  EXPECT_EQ(Pixel(kSize - 10, 10) & 0xFFFFFF, 0x008000u);
}

TEST_F(ScenePictureTest, APointLightOnTheLeftLightsTheLeftSide) {
  ApiHideLight(0);
  ApiSetAmbientLight(0);
  ApiMakeLight(1);
  ApiSetPointLight(1, -3, 0, -1);
  Draw(Sphere(48, 48));
  const int c = kSize / 2;
  for (int x = c - 24; x <= c + 24; x += 4) {
    double px, pz;
    ASSERT_TRUE(SpherePointAt(x, &px, &pz));
    // N . L with the normal (px, 0, pz), and the attenuation 1 / (1 + d^2 / (1000 / 3)^2).
    double lx = -3 - px, lz = -1 - pz, d = std::sqrt(lx * lx + lz * lz);
    double lit = std::max(0.0, (px * lx + pz * lz) / d) / (1 + d * d / (333.33 * 333.33));
    EXPECT_NEAR(Red(x, c), lit * 255, 10) << "column " << x;
  }
  EXPECT_GT(Red(c - 18, c), Red(c + 18, c) + 100);
  EXPECT_EQ(Red(2, 2), 0);  // nothing drawn in the corner
}

TEST_F(ScenePictureTest, AmbientLightOnTheUnlitSide) {
  ApiHideLight(0);
  const int c = kSize / 2;
  struct Case {
    int percentage, expected;
  };
  for (Case k : {Case{0, 0}, Case{100, 255}, Case{50, 127}}) {
    ApiSetAmbientLight(k.percentage);
    Draw(Sphere(48, 48));
    // No light at all: the ambient term alone, the material's ambient being white.
    EXPECT_NEAR(Red(c, c), k.expected, 2) << k.percentage << "%";
  }
}

TEST_F(ScenePictureTest, ASpotConeShowsItsEdgeBetweenThetaAndPhi) {
  ApiHideLight(0);
  ApiSetAmbientLight(0);
  ApiMakeLight(1);
  ApiSetSpotLight(1, 20, 40);  // full cone angles: fully lit within 10 degrees, dark past 20
  ApiSetLightRange(1, 100);
  ApiPositionLight(1, 0, 0, -4);
  ApiRotateLight(1, 0, 0, 0);  // along +z towards the wall
  ApiSetLightAttenuation2(1, 0);
  ApiUpdateLight(1);
  Draw(Wall(4, 2));
  // The wall lies 6 from the light; the camera sees it 6 away through a 62-degree view, so a
  // wall point at x lands at pixel c + x * yScale / 6 * kSize / 2.
  const int c = kSize / 2;
  const double yScale = 1.0 / std::tan(61.962135 * M_PI / 360.0);
  auto pixelFor = [&](double degrees) {
    double x = 6.0 * std::tan(degrees * M_PI / 180.0);
    return c + int(std::lround(x * yScale / 6.0 * kSize / 2));
  };
  int inside = Red(pixelFor(5), c), edge = Red(pixelFor(15), c), outside = Red(pixelFor(25), c);
  // Direct3D's spot factor between the cones: (cos a - cos(phi/2)) / (cos(theta/2) - cos(phi/2))
  // to the power of the falloff (1), times N . L = cos a on the wall.
  auto cosd = [](double degrees) { return std::cos(degrees * M_PI / 180.0); };
  double edgeExpected = (cosd(15) - cosd(20)) / (cosd(10) - cosd(20)) * cosd(15) * 255;
  EXPECT_NEAR(inside, cosd(5) * 255, 6);
  EXPECT_NEAR(edge, edgeExpected, 12);
  EXPECT_LE(outside, 2);
}

TEST_F(ScenePictureTest, FogColoursDistantThings) {
  ApiSetAmbientLight(100);
  ApiHideLight(0);
  ApiFogColorRGB(0, 255, 0);
  ApiFogDistanceRange(0, 12);
  ApiFogOn();
  Draw(Wall(40, 8));  // 12 from the camera: fully fogged
  const int c = kSize / 2;
  EXPECT_NEAR(Green(c, c), 255, 2);
  EXPECT_NEAR(Red(c, c), 0, 2);
  Draw(Wall(40, 2));  // 6 from the camera: half fog, half the white wall
  EXPECT_NEAR(Red(c, c), 128, 4);
  EXPECT_NEAR(Green(c, c), 255, 2);
  ApiFogOff();
  Draw(Wall(40, 8));
  EXPECT_NEAR(Red(c, c), 255, 2);
}

}  // namespace
}  // namespace scene_picture_test

namespace scene_picture_test {
namespace {

// Two eyes rendered into their own images and combined after the last camera. Camera 1 is the
// partner, camera 2 the stereoscopic camera; each "draws" its backdrop colour.
// Cameras that render into images, with the image service stood in for by real render-target
// textures on the device.
std::map<int, Texture*> g_TargetImages;

class CameraImagePictureTest : public ScenePictureTest {
 protected:
  void SetUp() override {
    ScenePictureTest::SetUp();
    engine::scene::CameraServices& s = engine::scene::g_Camera.Services;
    s.MakeRenderTargetImage = [](int image, int width, int height, int format) -> Texture* {
      Texture* texture = nullptr;
      g_PictureDevice->CreateTexture(uint32_t(width), uint32_t(height), 1, kUsageRenderTarget,
                                     Format(format), kPoolDefault, &texture);
      if (g_TargetImages[image]) g_TargetImages[image]->Release();
      g_TargetImages[image] = texture;
      return texture;
    };
    // The image service makes such an image in its default format.
    s.MakeImageWithUsage = [](int image, int width, int height, int) -> Texture* {
      return engine::scene::g_Camera.Services.MakeRenderTargetImage(image, width, height,
                                                                    int(kFmtA8R8G8B8));
    };
  }
  void TearDown() override {
    CameraDestructor();
    for (auto& [number, texture] : g_TargetImages)
      if (texture) texture->Release();
    g_TargetImages.clear();
    engine::scene::g_Camera.Services = engine::scene::CameraServices();
    ScenePictureTest::TearDown();
  }

  // One frame; `drawCamera` runs while camera 1 is set up, before the loop goes on.
  void RunFrame(const std::function<void()>& drawCamera = {}) {
    device->BeginScene();
    ApiStartCameraFrame(0);
    bool last = ApiRenderNextCamera(1);
    if (!last && drawCamera) drawCamera();
    while (!last) last = ApiRenderNextCamera(1);
    device->EndScene();
  }

  uint32_t Read(Surface* surface, int x, int y) {
    SurfaceDesc desc{};
    surface->GetDesc(&desc);
    Surface* copy = nullptr;
    device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, kPoolSystemMem,
                                        &copy);
    uint32_t value = 0xDEADBEEF;
    LockedRect locked{};
    const Rect r{x, y, x + 1, y + 1};
    if (copy && Succeeded(device->GetRenderTargetData(surface, copy)) &&
        Succeeded(copy->LockRect(&locked, &r, kLockReadOnly))) {
      std::memcpy(&value, locked.bits, 4);
      copy->UnlockRect();
    }
    if (copy) copy->Release();
    return value;
  }
  uint32_t ReadImage(int image, int x, int y) {
    Surface* level = nullptr;
    g_TargetImages[image]->GetSurfaceLevel(0, &level);
    const uint32_t value = Read(level, x, y);
    level->Release();
    return value;
  }
};

// A camera with a texture of its own copies it into its image as it is set up, before it draws:
// the image shows the frame before, with opaque black made transparent black.
TEST_F(CameraImagePictureTest, AnOwnTextureGivesItsImageTheFrameBeforeWithBlackMadeClear) {
  ApiMakeCamera(1);
  ApiColorCameraBackdrop(1, 0xFF000000);
  ApiSetCameraToImageOfType(1, 5, 32, 32, 1);
  ASSERT_EQ(error, 0);
  ASSERT_NE(ApiGetCameraRecord(1)->CopySurface, nullptr);
  auto paintLeftHalf = [&](uint32_t colour) {
    return [this, colour] {
      const Rect left{0, 0, 16, 32};
      device->Clear(1, &left, kClearTarget, colour, 1.0f, 0);
    };
  };
  RunFrame(paintLeftHalf(0xFFFF0000));
  RunFrame(paintLeftHalf(0xFF00FF00));
  EXPECT_EQ(ReadImage(5, 4, 4), 0xFFFF0000u);  // the first frame's red, not this frame's green
  EXPECT_EQ(ReadImage(5, 24, 4), 0x00000000u);
  EXPECT_EQ(Read(ApiGetCameraRecord(1)->TargetSurface, 24, 4) & 0xFFFFFF, 0u);
  RunFrame(paintLeftHalf(0xFF0000FF));
  EXPECT_EQ(ReadImage(5, 4, 28), 0xFF00FF00u);
  EXPECT_EQ(ReadImage(5, 28, 28), 0x00000000u);
  EXPECT_EQ(error, 0);
}

// The depth surface the image cameras share covers each side of every target: a wide camera
// after a square one widens it and keeps its height, so the square camera still clears and
// draws its whole image. A depth surface lower than a target would cut the target's drawing off
// at the depth surface's height, as the last part shows.
TEST_F(CameraImagePictureTest, TheSharedDepthSurfaceCoversEveryTargetSoEachCameraDrawsAllOfIt) {
  ApiMakeCamera(1);
  ApiMakeCamera(2);
  ApiSetCameraToImage(1, 5, 64, 64);
  ApiSetCameraToImage(2, 6, 128, 32);
  EXPECT_EQ(engine::scene::g_Camera.DepthWidth, 128u);
  EXPECT_EQ(engine::scene::g_Camera.DepthHeight, 64u);
  ApiColorCameraBackdrop(1, 0xFF0000FF);
  ApiColorCameraBackdrop(2, 0xFF00FF00);
  RunFrame();
  EXPECT_EQ(ReadImage(5, 2, 2) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(ReadImage(5, 60, 62) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(ReadImage(6, 126, 30) & 0xFFFFFF, 0x00FF00u);

  // The square target with a depth surface of the wide one's own size.
  Surface* low = nullptr;
  ASSERT_TRUE(Succeeded(device->CreateDepthStencilSurface(128, 32, kFmtD24S8, kMultiSampleNone,
                                                          0, 1, &low)));
  device->BeginScene();
  device->SetRenderTarget(0, ApiGetCameraRecord(1)->TargetSurface);
  device->SetDepthStencilSurface(low);
  device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFFFF0000, 1.0f, 0);
  device->SetRenderTarget(0, backBuffer);
  device->SetDepthStencilSurface(depth);
  device->EndScene();
  low->Release();
  EXPECT_EQ(ReadImage(5, 2, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(ReadImage(5, 2, 62) & 0xFFFFFF, 0x0000FFu);  // below the depth surface: not drawn
}

class StereoPictureTest : public ScenePictureTest {
 protected:
  static constexpr uint32_t kEye = 16;

  Texture* RenderTexture() {
    Texture* texture = nullptr;
    device->CreateTexture(kEye, kEye, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &texture);
    textures.push_back(texture);
    return texture;
  }
  Surface* Level(Texture* texture) {
    Surface* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    return surface;  // the camera record releases it
  }
  void SetUpEyes(int mode, uint32_t partnerColor, uint32_t ownColor) {
    Surface* depthSurface = nullptr;
    device->CreateDepthStencilSurface(kEye, kEye, kFmtD24S8, kMultiSampleNone, 0, 1, &depthSurface);
    engine::scene::g_Camera.DepthSurface = depthSurface;
    for (int camera : {1, 2}) {
      ApiMakeCamera(camera);
      CameraRecord* record = ApiGetCameraRecord(camera);
      record->TargetImage = 10 + camera;
      record->TargetTexture = RenderTexture();
      record->TargetSurface = Level(record->TargetTexture);
      record->Viewport = {0, 0, kEye, kEye, 0.0f, 1.0f};
      record->BackdropColor = camera == 1 ? partnerColor : ownColor;
    }
    CameraRecord* stereo = ApiGetCameraRecord(2);
    stereo->StereoMode = mode;
    stereo->StereoPartner = ApiGetCameraRecord(1);
    outputA = RenderTexture();
    outputB = RenderTexture();
    stereo->StereoSurfaceA = Level(outputA);
    stereo->StereoSurfaceB = Level(outputB);
  }
  void RunFrame() {
    device->BeginScene();
    ApiStartCameraFrame(0);
    while (!ApiRenderNextCamera(1)) {
    }
    device->EndScene();
  }
  uint32_t Read(Texture* texture, int x, int y) {
    Surface* level = Level(texture);
    Surface* copy = nullptr;
    device->CreateOffscreenPlainSurface(kEye, kEye, kFmtA8R8G8B8, kPoolSystemMem, &copy);
    device->GetRenderTargetData(level, copy);
    LockedRect locked{};
    uint32_t value = 0xDEADBEEF;
    const Rect r{x, y, x + 1, y + 1};
    if (Succeeded(copy->LockRect(&locked, &r, kLockReadOnly))) {
      std::memcpy(&value, locked.bits, 4);
      copy->UnlockRect();
    }
    copy->Release();
    level->Release();
    return value;
  }
  void TearDown() override {
    CameraDestructor();
    for (Texture* texture : textures) texture->Release();
    ScenePictureTest::TearDown();
  }

  std::vector<Texture*> textures;
  Texture* outputA = nullptr;
  Texture* outputB = nullptr;
};

TEST_F(StereoPictureTest, AnaglyphTakesRedAndAlphaFromThePartner) {
  SetUpEyes(1, 0xFFFF0000, 0xFFFFFFFF);
  RunFrame();
  EXPECT_EQ(Read(outputA, 3, 3), 0xFFFFFFFFu);
  CameraRecord* partner = ApiGetCameraRecord(1);
  partner->BackdropColor = 0x80FFFFFF;
  ApiGetCameraRecord(2)->BackdropColor = 0xFF000000;
  RunFrame();
  EXPECT_EQ(Read(outputA, 3, 3), 0x80FF0000u);
  // The combine gave the core's target back.
  Surface* target = nullptr;
  device->GetRenderTarget(0, &target);
  EXPECT_EQ(target, backBuffer);
  if (target) target->Release();
}

TEST_F(StereoPictureTest, AverageAndRatio) {
  SetUpEyes(2, 0xFF000000, 0xFF000000);
  RunFrame();
  EXPECT_EQ(Read(outputA, 3, 3) & 0xFFFFFF, 0u);
  // 0.5 where the two images sum to black, written through the sRGB curve.
  uint32_t ratio = Read(outputB, 3, 3);
  EXPECT_NEAR(int((ratio >> 16) & 0xFF), 188, 2);
  EXPECT_NEAR(int(ratio >> 24), 128, 1);  // alpha is not converted
}

TEST_F(StereoPictureTest, AlphaSideBySide) {
  SetUpEyes(3, 0x00FF0000, 0xFF00FF00);
  RunFrame();
  // A: the partner's alpha (0) as grey; B: the partner on the left, A on the right.
  EXPECT_EQ(Read(outputA, 3, 3) & 0xFFFFFF, 0u);
  EXPECT_EQ(Read(outputB, 2, 3) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Read(outputB, kEye - 2, 3) & 0xFFFFFF, 0u);
}

}  // namespace
}  // namespace scene_picture_test

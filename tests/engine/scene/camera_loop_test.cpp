// The camera loop as the core's sync drives it, image targets and clip planes, on the recording
// device.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/scene/camera_api.h"
#include "scene_fixture.h"

namespace scene_test {

// A cube texture whose faces are FakeSurfaces; each GetCubeMapSurface adds a reference.
class FakeCubeTexture : public korvex_test::NullBaseTexture<CubeTexture> {
 public:
  explicit FakeCubeTexture(uint32_t edge) : face_(new FakeSurface(edge, edge)) {}
  ~FakeCubeTexture() override { face_->Release(); }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  ResourceType GetType() override { return kRtypeCubeTexture; }
  Result GetLevelDesc(uint32_t, SurfaceDesc* desc) override { return face_->GetDesc(desc); }
  Result GetCubeMapSurface(CubeFace, uint32_t, Surface** surface) override {
    face_->AddRef();
    *surface = face_;
    return kOk;
  }
  Result LockRect(CubeFace, uint32_t, LockedRect*, const Rect*, uint32_t) override { return kFail; }
  Result UnlockRect(CubeFace, uint32_t) override { return kFail; }
  FakeSurface* Face() { return face_; }

 private:
  FakeSurface* face_;
};

namespace {

using engine::scene::g_Camera;

// The image service as far as the camera uses it: render-target images it makes and deletes.
struct FakeImages {
  std::map<int, FakeTexture*> images;
  std::vector<int> deleted;
  bool fail = false;
  FakeCubeTexture* cube = nullptr;
  int cubeFace = -1;
} g_Images;

class CameraLoopTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    g_Images = FakeImages();
    auto& s = g_Camera.Services;
    s.MakeRenderTargetImage = [](int image, int width, int height, int format) -> Texture* {
      if (g_Images.fail) return nullptr;
      auto* texture = new FakeTexture(uint32_t(width), uint32_t(height), Format(format));
      g_Images.images[image] = texture;
      return texture;
    };
    s.MakeImageWithUsage = s.MakeRenderTargetImage;
    s.CheckImageExists = [](int image) { return g_Images.images.count(image) ? 1 : 0; };
    s.DeleteImage = [](int image) {
      g_Images.images[image]->Release();
      g_Images.images.erase(image);
      g_Images.deleted.push_back(image);
    };
  }
  void TearDown() override {
    SceneTest::TearDown();  // releases the cameras' references first
    for (auto& [number, texture] : g_Images.images) texture->Release();
  }

  // Runs the loop as the sync does with every mask bit set; returns the cameras visited.
  std::vector<int> RunLoop() {
    std::vector<int> visited;
    ApiStartCameraFrame(0);
    for (int guard = 0; guard < 100; ++guard) {
      visited.push_back(ApiGetRenderCameraNumber());
      if (ApiRenderNextCamera(1)) break;
    }
    return visited;
  }
};

}  // namespace

namespace {

TEST_F(CameraLoopTest, OnlyCameraZero) {
  ApiStartCameraFrame(0);
  ASSERT_EQ(device.clears.size(), 1u);
  EXPECT_EQ(device.clears[0].flags, kClearZBuffer);  // camera 0's backdrop is off
  EXPECT_EQ(ApiGetRenderCameraNumber(), 0);
  EXPECT_EQ(core.RenderCameraNumber, 0);
  EXPECT_EQ(ApiRenderNextCamera(1), 1);
  EXPECT_EQ(ApiGetRenderCameraNumber(), -1);
  EXPECT_EQ(core.RenderCameraNumber, -1);

  device.clears.clear();
  ApiStartCameraFrame(1);  // the frame is not drawn: no clear
  EXPECT_TRUE(device.clears.empty());
}

TEST_F(CameraLoopTest, CamerasInNumberOrderEachClearedAsItsBackdropSays) {
  ApiMakeCamera(7);
  ApiMakeCamera(3);
  ApiCameraBackdropOff(7);
  device.clears.clear();
  EXPECT_EQ(RunLoop(), (std::vector<int>{0, 3, 7}));
  ASSERT_EQ(device.clears.size(), 3u);
  EXPECT_EQ(device.clears[0].flags, kClearZBuffer);
  EXPECT_EQ(device.clears[1].flags, kClearTarget | kClearZBuffer);
  EXPECT_EQ(device.clears[1].color, 0xFF008000u);
  EXPECT_EQ(device.clears[2].flags, kClearZBuffer);

  ApiCameraBackdropOn(0);
  device.clears.clear();
  RunLoop();
  EXPECT_EQ(device.clears[0].flags, kClearTarget | kClearZBuffer);
  EXPECT_EQ(device.clears[0].color, 0xFF000080u);
  // Cameras without an image target draw to the core's target.
  for (const ClearCall& clear : device.clears) EXPECT_EQ(clear.target, core.CurrentTarget);
}

TEST_F(CameraLoopTest, MovingOnWithoutSettingUp) {
  ApiMakeCamera(1);
  ApiSetCameraClip(1, 1, 0, 0, 0, 0, 1, 0);
  ApiStartCameraFrame(0);
  device.log.clear();
  EXPECT_EQ(ApiRenderNextCamera(0), 0);
  EXPECT_EQ(ApiGetRenderCameraNumber(), 1);
  EXPECT_TRUE(device.log.empty());
  EXPECT_EQ(ApiRenderNextCamera(0), 1);
}

TEST_F(CameraLoopTest, ViewportsStayOnTheTarget) {
  ApiMakeCamera(1);
  ApiSetCameraView(1, 600, 400, 700, 500);  // sticks out past 640 x 480
  ApiSetCameraView(0, 0, 0, 1000, 480);     // widens camera 0's full view to 1000
  ApiStartCameraFrame(0);
  ApiRenderNextCamera(1);
  EXPECT_EQ(device.viewport.x, 600u);
  EXPECT_EQ(device.viewport.width, 40u);
  EXPECT_EQ(device.viewport.y, 400u);
  EXPECT_EQ(device.viewport.height, 80u);
  ApiRenderNextCamera(1);
  // After the loop: camera 0's full view, clamped to the target.
  EXPECT_EQ(device.viewport.x, 0u);
  EXPECT_EQ(device.viewport.width, 640u);
  EXPECT_EQ(device.viewport.height, 480u);
}

TEST_F(CameraLoopTest, CamerasWithTheSameClipModeShareTheFirstOnesPlane) {
  for (int c : {1, 2, 3}) ApiMakeCamera(c);
  ApiSetCameraClip(1, 1, 0, 0, 0, 0, 1, 0);
  ApiSetCameraClip(2, 1, 0, 5, 0, 0, -1, 0);
  EXPECT_EQ(Camera(1).ClipPlane.b, 1.0f);
  EXPECT_EQ(Camera(1).ClipPlane.d, 0.0f);
  EXPECT_EQ(Camera(2).ClipPlane.d, 5.0f);
  ApiStartCameraFrame(0);
  ApiRenderNextCamera(1);
  EXPECT_EQ(device.renderStates[kRsClipPlaneEnable], 1u);
  EXPECT_EQ(device.clipPlane[1], 1.0f);
  ApiRenderNextCamera(1);  // the same mode: camera 1's plane stays
  EXPECT_EQ(device.clipPlane[1], 1.0f);
  EXPECT_EQ(device.clipPlane[3], 0.0f);
  ApiRenderNextCamera(1);  // mode 0 switches clipping off
  EXPECT_EQ(device.renderStates[kRsClipPlaneEnable], 0u);
  EXPECT_EQ(ApiRenderNextCamera(1), 1);

  // Another mode between them makes the next camera give its own plane again.
  ApiSetCameraClip(3, 1, 0, 7, 0, 0, 1, 0);
  ApiSetCameraClip(2, 2, 0, 5, 0, 0, -1, 0);
  ApiStartCameraFrame(0);
  ApiRenderNextCamera(1);
  ApiRenderNextCamera(1);
  EXPECT_EQ(device.clipPlane[3], 5.0f);  // camera 2, mode 2
  ApiRenderNextCamera(1);
  EXPECT_EQ(device.clipPlane[3], -7.0f);  // camera 3, mode 1 again
  EXPECT_EQ(ApiRenderNextCamera(1), 1);
  // The next frame starts without a plane: camera 1 gives its own.
  ApiStartCameraFrame(0);
  ApiRenderNextCamera(1);
  EXPECT_EQ(device.clipPlane[3], 0.0f);
  ApiSetCameraClip(2, 0, 0, 0, 0, 0, 0, 0);
  ApiSetCameraClip(3, 0, 0, 0, 0, 0, 0, 0);
  while (!ApiRenderNextCamera(1)) {
  }

  ApiSetCameraClip(3, 3, 0, 0, 0, 0, 1, 0);  // clip space: through the view and projection
  ApiStartCameraFrame(0);
  for (int i = 0; i < 3; ++i) ApiRenderNextCamera(1);
  EXPECT_EQ(device.renderStates[kRsClipPlaneEnable], 1u);
  // Camera 3 at the origin: the plane y = 0 in clip space is (0, 1 / yScale, 0, 0).
  EXPECT_NEAR(device.clipPlane[1], std::tan(61.962135 * M_PI / 360.0), 1e-4);
  EXPECT_EQ(ApiRenderNextCamera(1), 1);
  EXPECT_EQ(device.renderStates[kRsClipPlaneEnable], 0u);

  device.caps.maxUserClipPlanes = 0;
  ApiSetCameraClip(1, 1, 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(Camera(1).ClipMode, 0);
}

TEST_F(CameraLoopTest, RenderingIntoImages) {
  ApiMakeCamera(1);
  ApiSetCameraToImage(1, 5, 256, 256);
  ASSERT_EQ(error, 0);
  CameraRecord& c = Camera(1);
  ASSERT_NE(c.TargetSurface, nullptr);
  EXPECT_EQ(c.TargetImage, 5);
  EXPECT_EQ(c.Viewport.width, 256u);
  EXPECT_EQ(c.Viewport.height, 256u);
  EXPECT_EQ(g_Camera.DepthWidth, 256u);

  // An existing image is deleted and made again; a second call changes nothing.
  ApiMakeCamera(2);
  ApiSetCameraToImage(2, 5, 512, 512);
  EXPECT_EQ(g_Images.deleted, std::vector<int>{5});
  Surface* secondTarget = Camera(2).TargetSurface;
  ApiSetCameraToImage(2, 6, 64, 64);
  EXPECT_EQ(Camera(2).TargetSurface, secondTarget);
  EXPECT_EQ(g_Camera.DepthWidth, 512u);
  ApiMakeCamera(3);
  ApiSetCameraToImage(3, 7, 128, 128);
  EXPECT_EQ(g_Camera.DepthWidth, 512u);
  // A wide one grows the shared surface without making it lower than the 512 x 512 target.
  ApiMakeCamera(4);
  ApiSetCameraToImage(4, 8, 1024, 256);
  EXPECT_EQ(g_Camera.DepthWidth, 1024u);
  EXPECT_EQ(g_Camera.DepthHeight, 512u);

  RunLoop();
  // Camera 1 drew into its image with the shared depth surface; the loop then went back.
  EXPECT_EQ(device.clears[1].target, Camera(1).TargetSurface);
  EXPECT_EQ(device.renderTarget, core.CurrentTarget);
  EXPECT_EQ(device.depthStencil, core.DepthStencilSurface);

  error = 0;
  ApiSetCameraToImage(3, 0, 16, 16);
  EXPECT_EQ(error, 501);
}

TEST_F(CameraLoopTest, AFailedImageTargetLeavesTheCameraOnTheScreen) {
  ApiMakeCamera(1);
  g_Images.fail = true;
  ApiSetCameraToImage(1, 5, 256, 256);
  EXPECT_EQ(Camera(1).TargetImage, 0);
  EXPECT_EQ(Camera(1).TargetSurface, nullptr);
  RunLoop();
  EXPECT_EQ(device.clears[1].target, core.CurrentTarget);
  // Nothing blocks a later attempt.
  g_Images.fail = false;
  ApiSetCameraToImage(1, 5, 256, 256);
  EXPECT_NE(Camera(1).TargetSurface, nullptr);
}

TEST_F(CameraLoopTest, CubeFaceTargetsLeakNoReference) {
  FakeCubeTexture cube(64);
  g_Images.cube = &cube;
  g_Camera.Services.GetImageCubeFace = [](int, CubeTexture** out, int* face) {
    *out = g_Images.cube;
    *face = 2;
  };
  ApiMakeCamera(1);
  ApiSetCameraToImage(1, 5, 64, 64);
  uint32_t before = cube.Face()->References();
  for (int frame = 0; frame < 3; ++frame) RunLoop();
  EXPECT_EQ(cube.Face()->References(), before);
  EXPECT_EQ(device.clears[1].target, cube.Face());
  g_Camera.Services.GetImageCubeFace = nullptr;
}

TEST_F(CameraLoopTest, DeviceResetRenewsCameraZero) {
  ApiPositionCamera(0, 5, 5, 5);
  ApiMakeCamera(1);
  ApiPositionCamera(1, 1, 2, 3);
  ApiSetCameraToImage(1, 5, 64, 64);
  ApiSetCurrentCamera(1);
  CameraRefreshD3D(0);
  CameraRefreshD3D(1);
  EXPECT_EQ(Camera(0).Position.x, 0.0f);
  EXPECT_EQ(Camera(1).Position.z, 3.0f);
  EXPECT_EQ(Camera(1).TargetSurface, nullptr);
  EXPECT_EQ(g_Camera.DepthSurface, nullptr);
  EXPECT_EQ(core.CurrentCameraNumber, 0);
  ApiPositionCurrentCamera(9, 9, 9);
  EXPECT_EQ(Camera(0).Position.x, 9.0f);
}

}  // namespace
}  // namespace scene_test

#include "display_fixture.h"
#include "engine/display/display_commands.h"
#include "engine/display/display_state.h"

namespace gfx = platform::gfx;
namespace win = platform::win;

namespace {
std::vector<std::string> Sources(const std::vector<PresentCall>& calls) {
  std::vector<std::string> out;
  for (const PresentCall& c : calls)
    out.push_back(std::to_string(c.source.Left) + "," + std::to_string(c.source.Top) + "," +
                  std::to_string(c.source.Right) + "," + std::to_string(c.source.Bottom));
  return out;
}
std::vector<std::string> Dests(const std::vector<PresentCall>& calls) {
  std::vector<std::string> out;
  for (const PresentCall& c : calls)
    out.push_back(std::to_string(c.dest.Left) + "," + std::to_string(c.dest.Top) + "," +
                  std::to_string(c.dest.Right) + "," + std::to_string(c.dest.Bottom));
  return out;
}
}  // namespace

TEST_F(DisplayTest, PresentsAroundAVideoRectangle) {
  ASSERT_EQ(StartGameRoad(), 0);
  const std::vector<PresentCall> whole = PlanPresentFrame();
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_FALSE(whole[0].hasSource);
  EXPECT_FALSE(whole[0].hasDest);

  g_CoreData.VideoScreenRect = {100, 100, 300, 200};
  EXPECT_EQ(Sources(PlanPresentFrame()),
            (std::vector<std::string>{"0,0,640,100", "0,100,100,200", "300,100,640,200",
                                      "0,200,640,480"}));
  // A client area twice the display's size: the strips stay in back-buffer pixels and their
  // destinations are scaled.
  win::SetWindowPos(g_CoreData.WindowHandle, win::kHwndTop, 0, 0, 1280, 960, win::kSwpNoMove);
  const std::vector<PresentCall> scaled = PlanPresentFrame();
  EXPECT_EQ(Sources(scaled), (std::vector<std::string>{"0,0,640,100", "0,100,100,200",
                                                       "300,100,640,200", "0,200,640,480"}));
  EXPECT_EQ(Dests(scaled), (std::vector<std::string>{"0,0,1280,200", "0,200,200,400",
                                                     "600,200,1280,400", "0,400,1280,960"}));
  ApiPresentFrame();  // every strip is accepted by the device
  g_CoreData.VideoScreenRect = {};
}

TEST_F(DisplayTest, PresentsThePiecesExcludedRectanglesLeave) {
  std::vector<std::string> pieces;
  for (const ScreenRect& r : UncoveredPieces(640, 480, {{100, 100, 300, 200}, {150, 120, 200, 150}}))
    pieces.push_back(std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                     std::to_string(r.Right) + "," + std::to_string(r.Bottom));
  // The second rectangle lies inside the first and is dropped.
  EXPECT_EQ(pieces, (std::vector<std::string>{"0,0,640,100", "0,100,100,200", "300,100,640,200",
                                              "0,200,640,480"}));
  // Overlapping rectangles leave pieces that cover the rest exactly once.
  int area = 0;
  for (const ScreenRect& r : UncoveredPieces(640, 480, {{0, 0, 400, 300}, {200, 100, 640, 480}}))
    area += (r.Right - r.Left) * (r.Bottom - r.Top);
  EXPECT_EQ(area, 640 * 480 - (400 * 300 + 440 * 380 - 200 * 200));
  EXPECT_TRUE(UncoveredPieces(640, 480, {{0, 0, 640, 480}, {0, 0, 640, 480}}).empty());
}

TEST_F(DisplayTest, TheRefreshBroadcastReachesEveryModuleInOrder) {
  ASSERT_EQ(StartGameRoad(), 0);
  RefreshModules(0);
  RefreshModules(1);
  // The eighteen modules in their order, then the map worlds, which hold device resources too.
  const char* order[] = {"Text", "Basic2D", "Sprite", "Image", "Input", "System", "MemoryBlock",
                         "Bitmap", "Animation", "Net", "Object", "Camera", "Matrix", "Light",
                         "Particles", "Maths3D", "Sound", "Music", "BSPWorld"};
  std::vector<std::string> expected;
  for (const char* m : order) expected.push_back(std::string(m) + " 0");  // surfaces released
  for (const char* m : order) expected.push_back(std::string(m) + " 1 surface");
  EXPECT_EQ(Refreshes(), expected);
}

TEST_F(DisplayTest, ALostDeviceIsResetAtTheSameSizeAroundTheBroadcast) {
  ASSERT_EQ(StartGameRoad(), 0);
  Device()->SimulateDeviceLost(gfx::kDeviceNotReset);
  ApiPresentFrame();
  ASSERT_EQ(Refreshes().size(), 38u);
  EXPECT_EQ(Refreshes().front(), "Text 0");
  EXPECT_EQ(Refreshes()[18], "BSPWorld 0");
  EXPECT_EQ(Refreshes()[19], "Text 1 surface");
  EXPECT_EQ(GetDisplayModeRecord().width, 640);
  EXPECT_EQ(g_CoreData.DisplayWidth, 640);
  EXPECT_EQ(g_CoreData.CurrentTarget, g_CoreData.BackBufferSurface);
  EXPECT_EQ(Device()->TestCooperativeLevel(), gfx::kOk);

  // Lost but not yet resettable: nothing but a later try.
  Refreshes().clear();
  Device()->SimulateDeviceLost(gfx::kDeviceLost);
  ApiPresentFrame();
  EXPECT_TRUE(Refreshes().empty());
}

TEST_F(DisplayTest, AFailedResizeGoesBackToTheWorkingMode) {
  ASSERT_EQ(StartGameRoad(), 0);
  ApiSetDisplaySize(800, 600, 8);  // depth 8: refused
  EXPECT_EQ(errorCode_, 1502);
  ASSERT_EQ(Refreshes().size(), 38u);
  EXPECT_EQ(Refreshes().back(), "BSPWorld 1 surface");  // every module has its resources again
  EXPECT_NE(Device(), nullptr);
  EXPECT_EQ(g_CoreData.DisplayWidth, 640);
  EXPECT_EQ(GetDisplayModeRecord().width, 640);

  Refreshes().clear();
  errorCode_ = 0;
  ApiSetDisplaySize(800, 600, 32);
  EXPECT_EQ(errorCode_, 0);
  EXPECT_EQ(g_CoreData.DisplayWidth, 800);
  EXPECT_EQ(g_CoreData.WindowWidth, 800);
  gfx::SurfaceDesc desc{};
  g_CoreData.BackBufferSurface->GetDesc(&desc);
  EXPECT_EQ(desc.width, 800u);
  EXPECT_EQ(Refreshes().size(), 38u);
}

// Another client has destroyed the window, and the program changes the display: the change
// fails on the gone window, and so does the mode that worked, which is then set again without a
// window. Every module is given a device again (none is left released, nor holding the one that
// went), and frames are drawn and presented, shown nowhere, until a change succeeds.
TEST_F(DisplayTest, AChangeAfterTheWindowIsGoneLeavesEveryModuleADevice) {
  ASSERT_EQ(StartGameRoad(), 0);
  ASSERT_TRUE(win::DestroyWindow(g_CoreData.WindowHandle));
  for (int change = 0; change < 2; ++change) {
    Refreshes().clear();
    errorCode_ = 0;
    ApiSetDisplaySize(800, 600, 32);
    EXPECT_EQ(errorCode_, 1511);
    ASSERT_EQ(Refreshes().size(), 38u);
    for (size_t i = 19; i < Refreshes().size(); ++i)
      EXPECT_EQ(Refreshes()[i].substr(Refreshes()[i].size() - 10), " 1 surface") << Refreshes()[i];
    ASSERT_NE(Device(), nullptr);
    EXPECT_EQ(GetDisplayModeRecord().width, 640);
    EXPECT_EQ(g_CoreData.DisplayWidth, 640);
    EXPECT_EQ(g_CoreData.CurrentTarget, g_CoreData.BackBufferSurface);
    ApiBeginDisplayScene();
    ApiClearDisplay(0, 0, 255);
    ApiEndDisplayScene();
    ApiPresentFrame();
  }
  gfx::LockedRect locked{};
  ASSERT_EQ(g_CoreData.BackBufferSurface->LockRect(&locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
  EXPECT_EQ(*static_cast<uint32_t*>(locked.bits) & 0xFFFFFF, 0x0000FFu);  // drawn all the same
  g_CoreData.BackBufferSurface->UnlockRect();
}

// The mode a failed change goes back to is the one that worked, settings and all: a back buffer
// of double width stays double, not doubled again.
TEST_F(DisplayTest, AFailedChangeRestoresADoubleWidthModeExactly) {
  ASSERT_EQ(StartGameRoad(), 0);
  ASSERT_TRUE(ApiSetDisplaySizeExtended(640, 480, 32, 1, 0, 1));
  auto backBufferWidth = [] {
    gfx::SurfaceDesc desc{};
    if (g_CoreData.BackBufferSurface) g_CoreData.BackBufferSurface->GetDesc(&desc);
    return desc.width;
  };
  ASSERT_EQ(backBufferWidth(), 1280u);
  struct Case {
    void (*change)();
    int code;
  };
  const Case cases[] = {
      {[] { ApiSetDisplaySize(800, 600, 8); }, 1502},
      {[] { ApiSetDisplaySizeExtended(800, 600, 24, 1, 0, 0); }, 1514},
      // Past every mode: refused before the width would be doubled (past what an int holds).
      {[] { ApiSetDisplaySizeExtended(1200000000, 480, 32, 1, 0, 1); }, 1507},
  };
  for (const Case& c : cases) {
    errorCode_ = 0;
    c.change();
    EXPECT_EQ(errorCode_, c.code);
    EXPECT_EQ(backBufferWidth(), 1280u);
    EXPECT_EQ(GetDisplayModeRecord().width, 1280);
    EXPECT_EQ(g_CoreData.DisplayWidth, 640);
    EXPECT_EQ(g_CoreData.DisplayHeight, 480);
  }
}

// A diagonal edge drawn into a multisampled back buffer is presented with colours between its
// two sides; without samples every pixel is one side or the other. The multisampled back buffer
// cannot be locked.
TEST_F(DisplayTest, AMultisampledEdgeIsPresentedWithIntermediateColours) {
  ASSERT_EQ(StartGameRoad(), 0);
  constexpr auto kSamples = gfx::MultiSampleType(4);
  if (gfx::Failed(ApiGetDirect3D()->CheckDeviceMultiSampleType(0, gfx::kDevTypeHal, gfx::kFmtX8R8G8B8, 1,
                                                               kSamples, nullptr)))
    GTEST_SKIP() << "no 4-sample multisampling on this GL";
  auto presentedShades = [this](int samples) {
    EXPECT_TRUE(ApiSetDisplaySizeExtended(640, 480, 32, 1, samples, 0));
    gfx::Device* device = Device();
    if (!device) return -1;
    struct Vertex {
      float x, y, z, rhw;
      uint32_t colour;
    };
    const Vertex triangle[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu},
                                {64, 0, 0.5f, 1, 0xFFFFFFFFu},
                                {0, 64, 0.5f, 1, 0xFFFFFFFFu}};
    device->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000u, 1.0f, 0);
    device->SetFVF(gfx::kFvfXyzRhw | gfx::kFvfDiffuse);
    device->SetRenderState(gfx::kRsLighting, 0);
    device->SetRenderState(gfx::kRsZEnable, gfx::kZbFalse);
    device->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
    device->SetTexture(0, nullptr);
    EXPECT_EQ(device->DrawPrimitiveUP(gfx::kPtTriangleList, 1, triangle, sizeof(Vertex)), gfx::kOk);
    ApiPresentFrame();
    gfx::Surface* front = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(640, 480, gfx::kFmtA8R8G8B8, gfx::kPoolSystemMem, &front),
              gfx::kOk);
    if (!front) return -1;
    EXPECT_EQ(device->GetFrontBufferData(0, front), gfx::kOk);
    gfx::LockedRect locked{};
    int shades = 0;
    if (gfx::Succeeded(front->LockRect(&locked, nullptr, gfx::kLockReadOnly))) {
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const uint32_t green = (static_cast<const uint32_t*>(locked.bits)[y * locked.pitch / 4 + x] >> 8) & 0xFF;
          shades += green > 8 && green < 247;
        }
      front->UnlockRect();
    }
    front->Release();
    return shades;
  };
  EXPECT_EQ(presentedShades(0), 0);
  EXPECT_GE(presentedShades(4), 32);  // about one a row along the edge
  EXPECT_EQ(g_Display.presentParameters.multiSampleType, kSamples);
  ApiLockBackbufferDirect();
  EXPECT_EQ(ApiGetBackbufferPointer(), -1);
  EXPECT_EQ(errorCode_, 0);
}

TEST_F(DisplayTest, ScenesAndClears) {
  ASSERT_EQ(StartGameRoad(), 0);
  // Between frames a scene is open; ending twice is harmless, beginning again works.
  ApiEndDisplayScene();
  ApiEndDisplayScene();
  ApiBeginDisplayScene();
  ApiClearDisplay(255, 0, 0);
  ApiEndDisplayScene();
  ApiPresentFrame();
  gfx::LockedRect locked{};
  ASSERT_EQ(g_CoreData.BackBufferSurface->LockRect(&locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
  EXPECT_EQ(*static_cast<uint32_t*>(locked.bits) & 0xFFFFFF, 0xFF0000u);
  g_CoreData.BackBufferSurface->UnlockRect();
  ApiBeginDisplayScene();
}

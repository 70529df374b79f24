/*
 * Checks how a requested display mode becomes a device, a mode record and a presented rectangle,
 * and which error code a refused mode stores. Each fixture test first starts the engine in a 640
 * by 480 window, then calls the display functions and compares the mode record, the core record
 * and the device's own state. A refused mode returns false and leaves its code in errorCode_,
 * which keeps its value until a test resets it or another code is stored. The table of format
 * depths needs no device and runs outside the fixture.
 */
#include "display_fixture.h"
#include "engine/display/display_state.h"

namespace gfx = platform::gfx;
namespace win = platform::win;

TEST_F(DisplayTest, TheGameRoadCreatesAWindowedDevice) {
  ASSERT_EQ(StartGameRoad(), 0);
  EXPECT_EQ(errorCode_, 0);
  // An assertion rather than an expectation, because the device is dereferenced further down.
  ASSERT_NE(Device(), nullptr);
  const DisplayModeRecord mode = GetDisplayModeRecord();
  EXPECT_EQ(mode.width, 640);
  EXPECT_EQ(mode.height, 480);
  EXPECT_EQ(mode.depth, 32);  // depth 0 asked: the desktop's depth
  EXPECT_EQ(g_CoreData.DisplayDepth, 32);
  EXPECT_EQ(mode.windowed, 1);
  EXPECT_EQ(mode.behaviourFlags, gfx::kCreateHardwareVertexProcessing | gfx::kCreateMultithreaded);
  EXPECT_EQ(mode.lockableBackBuffer, 1);
  EXPECT_EQ(mode.modeOffsetX, 0);
  EXPECT_TRUE(ApiIsDisplayWindowed());

  // The surfaces are in the core record and the back buffer is the current target.
  ASSERT_NE(g_CoreData.BackBufferSurface, nullptr);
  EXPECT_NE(g_CoreData.DepthStencilSurface, nullptr);
  EXPECT_EQ(g_CoreData.CurrentTarget, g_CoreData.BackBufferSurface);
  gfx::SurfaceDesc desc{};
  g_CoreData.BackBufferSurface->GetDesc(&desc);
  EXPECT_EQ(desc.width, 640u);
  EXPECT_EQ(desc.height, 480u);

  // The default states of device creation.
  uint32_t value = 0;
  Device()->GetRenderState(gfx::kRsAmbient, &value);
  // Opaque grey: 0x32 is 50 in each colour channel.
  EXPECT_EQ(value, 0xFF323232u);
  Device()->GetRenderState(gfx::kRsCullMode, &value);
  EXPECT_EQ(value, uint32_t{gfx::kCullNone});
  Device()->GetSamplerState(0, gfx::kSampMinFilter, &value);
  EXPECT_EQ(value, uint32_t{gfx::kTexfLinear});

  // The client area, without frame and title bar, has to match the back buffer so that a frame is
  // shown unscaled.
  int clientWidth = 0, clientHeight = 0;
  win::GetClientSize(g_CoreData.WindowHandle, &clientWidth, &clientHeight);
  EXPECT_EQ(clientWidth, 640);
  EXPECT_EQ(clientHeight, 480);
  EXPECT_TRUE(g_DisplayReady);
}

TEST_F(DisplayTest, BadModesStoreTheirCodeAndChangeNothing) {
  ASSERT_EQ(StartGameRoad(), 0);
  gfx::Device* device = Device();
  struct Case { int width, height, depth, windowed, vertexProcessing, lockable, code; };
  // Each row spoils one argument of an otherwise accepted request, so the code stored points to a
  // single check.
  const Case cases[] = {
      {0, 480, 32, 1, 0, 1, 1501},   {640, -1, 32, 1, 0, 1, 1501},
      {640, 480, 24, 1, 0, 1, 1514}, {640, 480, 8, 1, 0, 1, 1502},
      {640, 480, 32, 2, 0, 1, 1503}, {640, 480, 32, 1, 3, 1, 1508},
      {640, 480, 32, 1, 0, 2, 1509},
  };
  for (const Case& c : cases) {
    // Without this reset the second row could pass on the 1501 left by the first.
    errorCode_ = 0;
    EXPECT_FALSE(ApiSetDisplayMode(c.width, c.height, c.depth, c.windowed, c.vertexProcessing,
                                   c.lockable));
    EXPECT_EQ(errorCode_, c.code) << c.width << "x" << c.height << "x" << c.depth;
    EXPECT_EQ(Device(), device);  // the checks come before anything is released
  }
}

TEST_F(DisplayTest, VertexProcessingChoices) {
  ASSERT_EQ(StartGameRoad(), 0);
  // The fifth argument picks the vertex processing: 2 gives software, 64 gives hardware, and 3 is
  // refused with 1508 in the test above.
  EXPECT_TRUE(ApiSetDisplayMode(640, 480, 32, 1, 2, 1));
  EXPECT_EQ(GetDisplayModeRecord().behaviourFlags,
            gfx::kCreateSoftwareVertexProcessing | gfx::kCreateMultithreaded);
  // Software processing that was asked for does not count as a fallback.
  EXPECT_EQ(g_CoreData.SoftwareVertexFallback, 0);
  EXPECT_TRUE(ApiSetDisplayMode(640, 480, 32, 1, 64, 0));
  EXPECT_EQ(GetDisplayModeRecord().behaviourFlags,
            gfx::kCreateHardwareVertexProcessing | gfx::kCreateMultithreaded);
  EXPECT_EQ(GetDisplayModeRecord().lockableBackBuffer, 0);
}

// Windowed requests search the adapter's modes as full-screen ones do: a size no mode has takes
// the first 32-bit mode larger on both axes, keeping the difference as offsets, and only the
// display's part of its back buffer is presented; a size above every mode has none.
TEST_F(DisplayTest, AWindowTakesTheNextLargerModeOrFails) {
  ASSERT_EQ(StartGameRoad(), 0);
  gfx::Direct3D* d3d = ApiGetDirect3D();
  gfx::DisplayMode larger{};
  // A width of 0 means nothing found yet, so the loop ends at the first mode that fits and keeps
  // the adapter's own order.
  for (uint32_t m = 0; m < d3d->GetAdapterModeCount(0, gfx::kFmtX8R8G8B8) && larger.width == 0; ++m) {
    gfx::DisplayMode mode{};
    ASSERT_EQ(d3d->EnumAdapterModes(0, gfx::kFmtX8R8G8B8, m, &mode), gfx::kOk);
    // Both comparisons are strict: a mode exactly 650 wide would not count as larger.
    if (mode.width > 650 && mode.height > 490) larger = mode;
  }
  ASSERT_GT(larger.width, 0u) << "no mode larger than 650 x 490";

  EXPECT_TRUE(ApiSetDisplayMode(650, 490, 32, 1, 0, 1));
  const DisplayModeRecord mode = GetDisplayModeRecord();
  EXPECT_EQ(mode.width, int(larger.width));
  EXPECT_EQ(mode.height, int(larger.height));
  EXPECT_EQ(mode.modeOffsetX, int(larger.width) - 650);
  EXPECT_EQ(mode.modeOffsetY, int(larger.height) - 490);
  EXPECT_TRUE(ApiIsDisplayWindowed());
  EXPECT_EQ(g_Display.presentParameters.backBufferWidth, larger.width);  // the mode's size
  EXPECT_EQ(g_Display.presentParameters.backBufferHeight, larger.height);
  // The test sets the display size itself, so the plan has a display smaller than the back buffer
  // and must present only its 650 by 490 part.
  g_CoreData.DisplayWidth = 650;
  g_CoreData.DisplayHeight = 490;
  const std::vector<PresentCall> calls = PlanPresentFrame();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].hasSource);
  EXPECT_EQ(calls[0].source.Right, 650);
  EXPECT_EQ(calls[0].source.Bottom, 490);
  EXPECT_EQ(errorCode_, 0);

  EXPECT_FALSE(ApiSetDisplayMode(20000, 20000, 32, 1, 0, 1));
  EXPECT_EQ(errorCode_, 1507);
  // The same impossible size gives 1507 at 32 bits and 1505 at 16. As the codes differ, the one
  // left from the first call cannot satisfy the second check.
  EXPECT_FALSE(ApiSetDisplayMode(20000, 20000, 16, 1, 0, 1));
  EXPECT_EQ(errorCode_, 1505);
}

TEST_F(DisplayTest, AdapterAndModeCountsComeFromDirect3D) {
  ASSERT_EQ(StartGameRoad(), 0);
  EXPECT_GT(ApiGetDisplayAdapterCount(), 0);
  gfx::Direct3D* d3d = ApiGetDirect3D();
  ASSERT_NE(d3d, nullptr);
  // Every mode of adapter 0 a program can enumerate (by index, as the descriptions take it),
  // whatever its format.
  ASSERT_GT(d3d->GetAdapterModeCount(0, gfx::kFmtX8R8G8B8), 0u);
  // Stops the test before the first adapter is indexed in an empty list.
  ASSERT_FALSE(g_Display.adapters.empty());
  EXPECT_EQ(ApiGetDisplayModeCount(), static_cast<int>(g_Display.adapters[0].modes.size()));
  EXPECT_GT(ApiGetDisplayModeCount(), 0);
}

TEST_F(DisplayTest, GammaAndRenderStateSetters) {
  ASSERT_EQ(StartGameRoad(), 0);
  ApiSetGamma(255, 255, 255);
  gfx::GammaRamp ramp{};
  Device()->GetGammaRamp(0, &ramp);
  // A ramp entry is its index times the channel's setting: 255 * 255 = 65025 at the top, and 1 *
  // 255 = 255 at entry 1.
  EXPECT_EQ(ramp.red[255], 65025);
  EXPECT_EQ(ramp.blue[1], 255);
  ApiSetGamma(0, 10, 20);
  // Starting at -1 shows that the red value of 0 was really written.
  int r = -1, g = -1, b = -1;
  ApiGetGamma(&r, &g, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 10);
  EXPECT_EQ(b, 20);
  ApiGetGamma(nullptr, &g, &b);  // reported, nothing written, no crash

  // Differs from the kCullNone set at device creation, so reading it back proves that the setter
  // reached the device.
  ApiSetCullModeState(gfx::kCullCw);
  ApiSetRenderStateValue(gfx::kRsFogEnable, 1);
  ApiSetRenderStateValue(9999, 1);  // outside the state table: refused
  uint32_t value = 0;
  Device()->GetRenderState(gfx::kRsCullMode, &value);
  EXPECT_EQ(value, uint32_t{gfx::kCullCw});
  Device()->GetRenderState(gfx::kRsFogEnable, &value);
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(ApiSetDisplayDebug());
}

TEST(DisplayFormats, BitsPerPixel) {
  struct Case { uint32_t format; int bits; };
  // The last two rows expect 0 bits. The format is printed on failure because all rows share one
  // expectation.
  for (const Case& c : {Case{20, 24}, Case{21, 32}, Case{22, 32}, Case{31, 32}, Case{34, 32},
                        Case{23, 16}, Case{25, 16}, Case{51, 16}, Case{27, 8}, Case{52, 8},
                        Case{35, 0}, Case{75, 0}})
    EXPECT_EQ(FormatBits(c.format), c.bits) << c.format;
}

TEST_F(DisplayTest, FullScreenTakesTheNextLargerModeOrFails) {
  ASSERT_EQ(StartGameRoad(), 0);
  // The stand-in lists the standard sizes up to the desktop's, smallest first.
  EXPECT_TRUE(ApiSetDisplayMode(650, 490, 32, 0, 0, 1));
  DisplayModeRecord mode = GetDisplayModeRecord();
  EXPECT_EQ(mode.width, 720);
  EXPECT_EQ(mode.height, 576);
  EXPECT_EQ(mode.modeOffsetX, 70);
  EXPECT_EQ(mode.modeOffsetY, 86);
  EXPECT_FALSE(ApiIsDisplayWindowed());
  g_CoreData.DisplayWidth = 650;
  g_CoreData.DisplayHeight = 490;
  const std::vector<PresentCall> calls = PlanPresentFrame();
  ASSERT_EQ(calls.size(), 1u);  // only the display's part of the larger back buffer
  EXPECT_TRUE(calls[0].hasSource);
  EXPECT_EQ(calls[0].source.Right, 650);
  EXPECT_EQ(calls[0].source.Bottom, 490);

  EXPECT_FALSE(ApiSetDisplayMode(40000, 30000, 32, 0, 0, 1));
  EXPECT_EQ(errorCode_, 1507);
  EXPECT_FALSE(ApiSetDisplayMode(40000, 30000, 16, 0, 0, 1));
  EXPECT_EQ(errorCode_, 1505);
  errorCode_ = 0;
  EXPECT_TRUE(ApiSetDisplayMode(640, 480, 32, 1, 0, 1));  // back to a window
  // The record is a copy, so it must be fetched again after the change. 640 by 480 matches a mode
  // exactly, and the offset of 70 from the full-screen mode must be gone.
  mode = GetDisplayModeRecord();
  EXPECT_EQ(mode.modeOffsetX, 0);
  EXPECT_EQ(mode.width, 640);
}

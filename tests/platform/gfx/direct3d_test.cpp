// The Direct3D object: adapter, display modes, format questions, capabilities, device creation.
#include <string>

#include "gfx_fixture.h"

namespace gfxtest {
namespace {

// Checks what the Direct3D object answers before any drawing: adapters, modes, formats and
// capabilities, and at the end what a device built from it does. Each test gets an object of its
// own from SetUp, and TearDown releases it. The capability override is set through a free
// function, not through that object, so the test that uses it has to put the real table back
// itself.
class Direct3DTest : public ::testing::Test {
 protected:
  void SetUp() override { d3d_ = CreateDirect3D(kSdkVersion); ASSERT_NE(d3d_, nullptr); }
  // A fatal failure in SetUp skips the test body but still runs TearDown, so the pointer can be
  // null here.
  void TearDown() override { if (d3d_) d3d_->Release(); }
  Direct3D* d3d_ = nullptr;
};

TEST_F(Direct3DTest, OnlyTheMatchingSdkVersionStarts) { EXPECT_EQ(CreateDirect3D(31), nullptr); }

TEST_F(Direct3DTest, OneAdapterNamedByTheRenderer) {
  EXPECT_EQ(d3d_->GetAdapterCount(), 1u);
  AdapterIdentifier id{};
  ASSERT_EQ(d3d_->GetAdapterIdentifier(0, 0, &id), kOk);
  EXPECT_GT(std::string(id.description).size(), 0u);
  // With one adapter, index 1 is the first out of range.
  EXPECT_EQ(d3d_->GetAdapterIdentifier(1, 0, &id), kInvalidCall);
}

TEST_F(Direct3DTest, DisplayModesAscendFromVgaToTheDesktop) {
  DisplayMode desktop{};
  ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &desktop), kOk);
  EXPECT_EQ(desktop.format, kFmtX8R8G8B8);
  for (Format format : {kFmtX8R8G8B8, kFmtA8R8G8B8, kFmtR5G6B5, kFmtX1R5G5B5, kFmtA1R5G5B5}) {
    const uint32_t count = d3d_->GetAdapterModeCount(0, format);
    ASSERT_GE(count, 1u) << format;
    DisplayMode first{}, previous{}, mode{};
    ASSERT_EQ(d3d_->EnumAdapterModes(0, format, 0, &first), kOk);
    // The list starts 640 wide when the desktop is at least 640x480. On a smaller one, say
    // 600x400, the first mode has the desktop's width, 600.
    EXPECT_EQ(first.width, desktop.width >= 640 && desktop.height >= 480 ? 640u : desktop.width);
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(d3d_->EnumAdapterModes(0, format, i, &mode), kOk);
      EXPECT_EQ(mode.format, format);
      if (i > 0) {
        // Strictly ascending by width, then height: 1280x1024 may follow 1280x720, but a repeated
        // mode fails.
        EXPECT_TRUE(mode.width > previous.width || (mode.width == previous.width && mode.height > previous.height))
            << mode.width << "x" << mode.height << " after " << previous.width << "x" << previous.height;
      }
      EXPECT_LE(mode.width, desktop.width);
      // The order alone does not bound the height: on a 1920x1080 desktop, 1600x1200 would ascend
      // correctly and still be too tall.
      EXPECT_LE(mode.height, desktop.height);
      previous = mode;
    }
    // The loop leaves the last mode here, which has to be the desktop's own size.
    EXPECT_EQ(mode.width, desktop.width);
    EXPECT_EQ(mode.height, desktop.height);
    EXPECT_EQ(d3d_->EnumAdapterModes(0, format, count, &mode), kInvalidCall);
  }
  EXPECT_EQ(d3d_->GetAdapterModeCount(0, kFmtA2R10G10B10), 0u);
}

TEST_F(Direct3DTest, FormatQuestionsAcceptWhatTheEngineNeeds) {
  for (Format f : {kFmtA4R4G4B4, kFmtA8R8G8B8, kFmtX8R8G8B8, kFmtA1R5G5B5, kFmtR5G6B5, kFmtL8, kFmtA8, kFmtDXT1, kFmtDXT5})
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, kDevTypeHal, kFmtX8R8G8B8, 0, kRtypeTexture, f), kOk) << f;
  EXPECT_EQ(d3d_->CheckDeviceFormat(0, kDevTypeHal, kFmtX8R8G8B8, kUsageRenderTarget, kRtypeTexture, kFmtA8R8G8B8), kOk);
  // DXT1 passed above as a plain texture; asking for render target usage is what makes it fail.
  EXPECT_EQ(d3d_->CheckDeviceFormat(0, kDevTypeHal, kFmtX8R8G8B8, kUsageRenderTarget, kRtypeTexture, kFmtDXT1),
            kNotAvailable);
  EXPECT_EQ(d3d_->CheckDeviceFormat(0, kDevTypeHal, kFmtX8R8G8B8, 0, kRtypeTexture, kFmtP8), kNotAvailable);
  // The depth search the engine runs: colour codes are refused and D24S8, tried first, wins.
  const Format search[] = {kFmtD24S8, kFmtR8G8B8, kFmtA8R8G8B8, kFmtX8R8G8B8, kFmtR5G6B5, kFmtX1R5G5B5, kFmtA1R5G5B5,
                           kFmtA4R4G4B4, kFmtR3G3B2, kFmtA8, kFmtA8R3G3B2, kFmtX4R4G4B4, kFmtA8P8, kFmtP8, kFmtL8,
                           kFmtA8L8, kFmtA4L4, kFmtV8U8, kFmtL6V5U5, kFmtX8L8V8U8, kFmtQ8W8V8U8, kFmtV16U16,
                           kFmtD16Lockable, kFmtD32, kFmtD15S1, kFmtD16, kFmtD24X8, kFmtD24X4S4};
  Format chosen = kFmtUnknown;
  for (Format f : search) {
    // Relies on the numeric order of the format codes: the colour codes in this list lie below
    // kFmtD16Lockable, the depth codes from it upwards.
    const bool colour = f < kFmtD16Lockable;
    const Result r = d3d_->CheckDeviceFormat(0, kDevTypeHal, kFmtX8R8G8B8, kUsageDepthStencil, kRtypeSurface, f);
    if (colour) {
      EXPECT_EQ(r, kNotAvailable) << f;
    }
    // The first format to pass both questions is kept, since chosen is no longer kFmtUnknown
    // afterwards. Depth formats other than D24S8 may be refused without failing the test.
    if (r == kOk && d3d_->CheckDepthStencilMatch(0, kDevTypeHal, kFmtX8R8G8B8, kFmtX8R8G8B8, f) == kOk &&
        chosen == kFmtUnknown)
      chosen = f;
  }
  EXPECT_EQ(chosen, kFmtD24S8);
  EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, kDevTypeHal, kFmtX8R8G8B8, kFmtX8R8G8B8, kFmtA8R8G8B8), kNotAvailable);
  uint32_t quality = 0;
  EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, kDevTypeHal, kFmtX8R8G8B8, 1, kMultiSampleNone, &quality), kOk);
  // Counts from 2 up to what GL allows, one quality level each; never the non-maskable type, more
  // than 16 samples, or a format that cannot be drawn into.
  for (uint32_t samples = 2; samples <= 16; ++samples) {
    // Cleared each time so that a 1 left by the previous count cannot pass for this one's answer.
    quality = 0;
    if (Succeeded(d3d_->CheckDeviceMultiSampleType(0, kDevTypeHal, kFmtX8R8G8B8, 1, MultiSampleType(samples), &quality)))
      EXPECT_EQ(quality, 1u) << samples;
  }
  EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, kDevTypeHal, kFmtX8R8G8B8, 1, kMultiSampleNonMaskable, &quality), kNotAvailable);
  EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, kDevTypeHal, kFmtX8R8G8B8, 1, MultiSampleType(17), &quality), kNotAvailable);
  EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, kDevTypeHal, kFmtDXT1, 1, MultiSampleType(2), &quality), kNotAvailable);
  EXPECT_EQ(d3d_->CheckDeviceType(0, kDevTypeHal, kFmtX8R8G8B8, kFmtX8R8G8B8, 1), kOk);
  // Full screen this time, with a back buffer format that differs from the display's.
  EXPECT_EQ(d3d_->CheckDeviceType(0, kDevTypeHal, kFmtX8R8G8B8, kFmtR5G6B5, 0), kOk);
}

TEST_F(Direct3DTest, CapabilitiesAreTheDeliberateTable) {
  Caps caps{};
  ASSERT_EQ(d3d_->GetDeviceCaps(0, kDevTypeHal, &caps), kOk);
  EXPECT_EQ(caps.deviceType, kDevTypeHal);
  // The low word holds the version, 0x0200 for 2.0, so a later one such as 0x0300 passes too.
  EXPECT_GE(caps.vertexShaderVersion, 0xFFFE0200u);
  EXPECT_GE(caps.pixelShaderVersion, 0xFFFF0200u);
  EXPECT_GE(caps.maxUserClipPlanes, 1u);
  // Bits 0, 1, 2, 6 and 7 must all be set; the others are ignored.
  EXPECT_EQ(caps.stencilCaps & 0xC7u, 0xC7u);
  EXPECT_EQ(caps.maxActiveLights, 8u);
  EXPECT_GE(caps.numSimultaneousRTs, 2u);
  EXPECT_EQ(caps.maxVertexIndex, 0xFFFFu);
  EXPECT_GE(caps.maxStreams, 1u);
  EXPECT_GE(caps.maxTextureWidth, 2048u);
  EXPECT_EQ(caps.textureCaps & 0x2u, 0u);  // no power-of-two limit
  // Tests can replace the table; the real one comes back with null.
  Caps custom = caps;
  // The real table has at least 1, as checked above, so reading 0 back proves the override is in
  // use.
  custom.maxUserClipPlanes = 0;
  custom.textureCaps |= 0x2;
  SetDeviceCapsOverride(&custom);
  Caps seen{};
  d3d_->GetDeviceCaps(0, kDevTypeHal, &seen);
  // EXPECT rather than ASSERT, so a mismatch still reaches the reset below.
  EXPECT_EQ(seen.maxUserClipPlanes, 0u);
  SetDeviceCapsOverride(nullptr);
  d3d_->GetDeviceCaps(0, kDevTypeHal, &seen);
  EXPECT_EQ(seen.maxUserClipPlanes, caps.maxUserClipPlanes);
}

TEST_F(Direct3DTest, DevicesWithoutAWindowDrawOffscreenAndBadRequestsFail) {
  PresentParameters params{};
  params.windowed = 1;
  params.backBufferFormat = kFmtX8R8G8B8;
  Device* device = nullptr;
  EXPECT_EQ(d3d_->CreateDevice(0, kDevTypeHal, nullptr, 0, &params, &device), kInvalidCall);  // no size, no window
  params.backBufferWidth = 32;
  params.backBufferHeight = 16;
  params.enableAutoDepthStencil = 1;
  params.autoDepthStencilFormat = kFmtA8R8G8B8;
  EXPECT_EQ(d3d_->CreateDevice(0, kDevTypeHal, nullptr, 0, &params, &device), kInvalidCall);  // colour as depth
  params.autoDepthStencilFormat = kFmtD24S8;
  // The parameters are now valid, as the same ones succeed on the next call, so the device type
  // alone causes this refusal.
  EXPECT_EQ(d3d_->CreateDevice(0, kDevTypeRef, nullptr, 0, &params, &device), kNotAvailable);
  ASSERT_EQ(d3d_->CreateDevice(0, kDevTypeHal, nullptr, 0, &params, &device), kOk);
  // The count went in as zero; CreateDevice writes the value it used back into the caller's
  // structure.
  EXPECT_EQ(params.backBufferCount, 1u);  // filled in
  Surface* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, kBackBufferMono, &back), kOk);
  SurfaceDesc desc{};
  back->GetDesc(&desc);
  EXPECT_EQ(desc.width, 32u);
  EXPECT_EQ(desc.height, 16u);
  EXPECT_EQ(desc.usage, uint32_t(kUsageRenderTarget));
  LockedRect locked{};
  EXPECT_EQ(back->LockRect(&locked, nullptr, 0), kInvalidCall);  // not asked to be lockable
  back->Release();
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  Direct3D* owner = nullptr;
  ASSERT_EQ(device->GetDirect3D(&owner), kOk);
  EXPECT_EQ(owner, d3d_);
  // GetDirect3D added a reference, which must be given back besides the one TearDown releases.
  owner->Release();
  // Release returns the references left; zero shows that the back buffer and the calls above kept
  // none.
  EXPECT_EQ(device->Release(), 0u);
}

}  // namespace
}  // namespace gfxtest

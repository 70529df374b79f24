// The video module's slots (opening a video file always fails with 2002 here) and the texture
// renderer's upright frame copy into a texture on a real device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/media_hooks.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/display/display_module.h"
#include "engine/media/animation_api.h"
#include "engine/media/texture_renderer.h"
#include "platform/gfx/device.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/window.h"

namespace audio = platform::audio;
namespace gfx = platform::gfx;
namespace win = platform::win;
using engine::media::CTextureRenderer;

namespace {
// The one error cell of these tests: g_ErrorVariable and the handlers of the display and animation
// modules all point here.
int g_Error = 0;

intptr_t Proc(win::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) { return win::DefWindowProc(w, m, wp, lp); }

// Opens the window and display mode on the first call and remembers the outcome, so later calls
// return the same answer, a failure included. Core data needs its window handle and size before
// DisplayConstructor, and is passed a second time once the mode is set. Success means that a
// Direct3D device exists.
bool StartDisplay() {
  static bool tried = false, started = false;
  if (tried) return started;
  tried = true;
  ResetCoreData();
  g_ErrorVariable = &g_Error;
  if (!win::EnsureVideo()) return false;
  win::RegisterWindowClass({"VideoTests", 0, Proc, nullptr, nullptr});
  win::Window* window = win::CreateWindow("VideoTests", "", win::kWsPopup, 0, 0, 640, 480);
  if (!window) return false;
  g_CoreData.WindowHandle = window;
  g_CoreData.WindowWidth = 640;
  g_CoreData.WindowHeight = 480;
  if (!DisplayConstructor()) return false;
  DisplayPassCoreData(&g_CoreData, 0);
  DisplaySetErrorHandler(&g_Error);
  OverrideHWND(window);
  if (!SetDisplayMode(640, 480, 32, 1, 0, 1)) return false;
  DisplayPassCoreData(&g_CoreData, 1);
  g_CoreData.DisplayWidth = 640;
  g_CoreData.DisplayHeight = 480;
  started = ApiGetDirect3DDevice() != nullptr;
  return started;
}

// Builds and destroys the animation module around each test. The display is left out, so tests
// that need no device run without one; a test that does calls StartDisplay itself.
class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Error = 0;
    g_ErrorVariable = &g_Error;
    AnimationConstructor(nullptr);
    AnimationSetErrorHandler(&g_Error);
    AnimationPassCoreData(&g_CoreData);
  }
  // Texture copying and the power-of-two rule are settings outside the fixture. They are reset
  // here because the frame copy test leaves both changed, and a failed ASSERT would skip any reset
  // at its end.
  void TearDown() override {
    AnimationDestructor();
    SuspendAnimationTextureCopy(0);
    platform::gfxutil::SetPowerOfTwoRule(platform::gfxutil::PowerOfTwoRule::kFromCaps);
  }
  // Clears the error as it reads it, so the next check sees just what was raised since.
  int TakeError() {
    const int e = g_Error;
    g_Error = 0;
    return e;
  }
};

// Slots 1 to 32 are valid: 0 and 33 raise 2001. On a valid slot with nothing open, commands and
// queries raise 2004, but ApiAnimationExist answers 0 without an error.
TEST_F(VideoTest, OpeningAVideoFileFailsAndClosedSlotsRaise2004) {
  ApiLoadAnimation("intro.avi", 1);
  EXPECT_EQ(TakeError(), 2002);
  EXPECT_EQ(ApiAnimationExist(1), 0);
  EXPECT_EQ(TakeError(), 0);
  for (int slot : {0, 33}) {
    ApiLoadAnimation("intro.avi", slot);
    EXPECT_EQ(TakeError(), 2001) << slot;
    ApiAnimationExist(slot);
    EXPECT_EQ(TakeError(), 2001) << slot;
  }
  void (*commands[])(int) = {ApiDeleteAnimation, ApiPlayAnimation, ApiLoopAnimation, ApiStopAnimation,
                             ApiPauseAnimation, ApiResumeAnimation};
  for (auto command : commands) {
    command(1);
    EXPECT_EQ(TakeError(), 2004);
  }
  int (*queries[])(int) = {ApiAnimationPlaying, ApiAnimationPaused, ApiAnimationLooping, ApiAnimationPositionX,
                           ApiAnimationPositionY, ApiAnimationWidth, ApiAnimationHeight, ApiGetAnimationVolume,
                           ApiGetAnimationSpeed};
  // Each query must both return 0 and raise 2004 on the closed slot.
  for (auto query : queries) {
    EXPECT_EQ(query(1), 0);
    EXPECT_EQ(TakeError(), 2004);
  }
  ApiPlayAnimationAt(1, 10, 20);
  EXPECT_EQ(TakeError(), 2004);
  ApiPlayAnimationToImage(1, 5, 0, 0, 64, 64);
  EXPECT_EQ(TakeError(), 2004);
  ApiSetAnimationVolume(1, 40);
  EXPECT_EQ(TakeError(), 2004);
  ApiPlaceAnimation(1, 0, 0, 10, 10);
  EXPECT_EQ(TakeError(), 2004);
  // The DVD calls raise no error: the chapter count is -1, and loading leaves the slot closed.
  EXPECT_EQ(ApiGetDvdChapterCount(1, 1), -1);
  EXPECT_EQ(TakeError(), 0);
  ApiLoadDvdAnimation(1);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(ApiAnimationExist(1), 0);
  AnimationUpdate();  // nothing open: nothing drawn
  AnimationRefreshD3D(0);
  AnimationRefreshD3D(1);
  EXPECT_EQ(TakeError(), 0);
}

// A bottom-up RGB24 frame whose pixel (x, row from the top) holds blue x, green row, red 7.
struct Frame : audio::MediaSample {
  // These must stay declared before bytes: members are initialised in declaration order, and the
  // size of bytes is computed from pitch.
  int width, height, pitch;
  std::vector<uint8_t> bytes;
  // The pitch rounds a row up to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16.
  // Row 0 from the top is stored last. Values wrap at 256, so x 319 is stored as blue 63.
  Frame(int w, int h) : width(w), height(h), pitch((w * 3 + 3) & ~3), bytes(size_t(pitch) * h) {
    for (int top = 0; top < h; ++top) {
      uint8_t* row = bytes.data() + size_t(h - 1 - top) * pitch;
      for (int x = 0; x < w; ++x) {
        row[x * 3] = uint8_t(x);
        row[x * 3 + 1] = uint8_t(top);
        row[x * 3 + 2] = 7;
      }
    }
  }
  // Lends the frame's own storage without a copy, so the pointer is good only as long as the frame
  // lives.
  audio::Result GetPointer(uint8_t** data) override {
    *data = bytes.data();
    return audio::kOk;
  }
  int32_t GetActualDataLength() override { return int32_t(bytes.size()); }
};

// The returned type points into *info, which the caller must keep alive and unmoved while the type
// is in use. The header is cleared first, so fields not set here are zero.
audio::MediaType VideoType(audio::VideoInfoHeader* info, int w, int h, const audio::Guid& subtype) {
  *info = {};
  info->header.size = sizeof(info->header);
  info->header.width = w;
  info->header.height = h;
  info->header.bitCount = 24;
  return {audio::kMediaTypeVideo, subtype, 1, 0, 0, audio::kFormatVideoInfo, nullptr, sizeof(*info),
          reinterpret_cast<uint8_t*>(info)};
}

// Each check spoils one field of a type that was accepted before, to tell a wrong kind of video
// (kFail) from a malformed description (kInvalidArg).
TEST_F(VideoTest, RendererAcceptsOnlyTwentyFourBitRgbVideoInfo) {
  audio::Result result = -1;
  CTextureRenderer renderer(nullptr, &result);
  EXPECT_EQ(result, audio::kOk);
  audio::VideoInfoHeader info;
  audio::MediaType type = VideoType(&info, 320, 240, audio::kMediaSubtypeRgb24);
  EXPECT_EQ(renderer.CheckMediaType(&type), audio::kOk);
  type.subType = audio::kMediaSubtypeRgb32;
  EXPECT_EQ(renderer.CheckMediaType(&type), audio::kFail);
  type.subType = audio::kMediaSubtypeRgb24;
  type.majorType = audio::kNullGuid;
  EXPECT_EQ(renderer.CheckMediaType(&type), audio::kFail);
  // The major type is still null from the check before, which alone gives kFail; kInvalidArg here
  // shows that the format type is judged first.
  type.formatType = audio::kNullGuid;
  EXPECT_EQ(renderer.CheckMediaType(&type), audio::kInvalidArg);
  type = VideoType(&info, 320, 240, audio::kMediaSubtypeRgb24);
  type.formatBytes = 8;  // too short to be a video header
  EXPECT_EQ(renderer.SetMediaType(&type), audio::kInvalidArg);
  EXPECT_EQ(renderer.UpdateTextureFromSample(), audio::kOk);  // nothing yet
  EXPECT_EQ(engine::media::BitsPerPixelOfFormat(gfx::kFmtR5G6B5), 16);
  EXPECT_EQ(engine::media::BitsPerPixelOfFormat(gfx::kFmtX8R8G8B8), 32);
  EXPECT_EQ(engine::media::BitsPerPixelOfFormat(gfx::kFmtR8G8B8), 24);
  EXPECT_EQ(engine::media::BitsPerPixelOfFormat(gfx::kFmtL8), 8);
  // A block-compressed format has no whole number of bytes per pixel to copy and is reported as 0.
  EXPECT_EQ(engine::media::BitsPerPixelOfFormat(gfx::kFmtDXT1), 0);
}

// Follows a frame through the renderer: SetMediaType fixes the texture size, DoRenderSample takes
// the sample, UpdateTextureFromSample brings it into the texture.
TEST_F(VideoTest, FrameIsCopiedUprightIntoThePowerOfTwoTexture) {
  ASSERT_TRUE(StartDisplay());
  AnimationPassCoreData(&g_CoreData);  // now with the device
  // Has to come before SetMediaType, so that 320 x 240 is rounded up to 512 x 256.
  platform::gfxutil::SetPowerOfTwoRule(platform::gfxutil::PowerOfTwoRule::kAlways);
  audio::Result result;
  CTextureRenderer renderer(nullptr, &result);
  audio::VideoInfoHeader info;
  audio::MediaType type = VideoType(&info, 320, 240, audio::kMediaSubtypeRgb24);
  ASSERT_EQ(renderer.SetMediaType(&type), audio::kOk);
  EXPECT_FLOAT_EQ(renderer.UScale(), 0.625f);   // 320 of 512
  EXPECT_FLOAT_EQ(renderer.VScale(), 0.9375f);  // 240 of 256
  Frame frame(320, 240);
  ASSERT_EQ(renderer.DoRenderSample(&frame), audio::kOk);
  ASSERT_EQ(renderer.UpdateTextureFromSample(), audio::kOk);
  gfx::LockedRect locked{};
  ASSERT_EQ(renderer.Texture()->LockRect(0, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
  // Steps by the locked pitch, which may be wider than the row. The value reads as alpha, red,
  // green, blue: x 5 in row 9 gives FF, 07, 09, 05.
  auto pixel = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + x * 4, 4);
    return v;
  };
  EXPECT_EQ(pixel(0, 0), 0xFF070000u);  // the top texture row is the frame's top (its last row)
  EXPECT_EQ(pixel(5, 9), 0xFF070905u);
  // Row 239 is 0xEF, and x 319 wrapped to 63 is 0x3F.
  EXPECT_EQ(pixel(319, 239), 0xFF07EF3Fu);
  EXPECT_EQ(pixel(320, 0), 0u);  // beyond the video: untouched
  renderer.Texture()->UnlockRect(0);

  // Suspended, the texture keeps what it has.
  for (uint8_t& b : frame.bytes) b = 0;
  // The frame is all zero now, so a copy that went through would turn the pixel at (5, 9) into
  // black.
  renderer.DoRenderSample(&frame);
  SuspendAnimationTextureCopy(1);
  renderer.UpdateTextureFromSample();
  ASSERT_EQ(renderer.Texture()->LockRect(0, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
  EXPECT_EQ(pixel(5, 9), 0xFF070905u);
  renderer.Texture()->UnlockRect(0);
}

// Calls the copy routine directly on plain memory and needs no device. Source positions are
// truncated: row 2 is 2 x 1.875 = 3.75 and reads row 3, column 3 is 7.5 and reads column 7.
TEST(VideoFrameCopy, SmallerTexturesSampleTheFrameAndSixteenBitIsPacked) {
  Frame frame(640, 480);
  std::vector<uint32_t> texture(256 * 256, 0);
  engine::media::CopyFrameToPixels(frame.bytes.data(), frame.pitch, 640, 480, reinterpret_cast<uint8_t*>(texture.data()),
                                   256 * 4, 256, 256, gfx::kFmtA8R8G8B8);
  // Steps of 2.5 across and 1.875 down: row 1 reads row 1, row 2 reads row 3; column 3 reads 7.
  EXPECT_EQ((texture[1 * 256] >> 8) & 0xFF, 1u);
  EXPECT_EQ((texture[2 * 256] >> 8) & 0xFF, 3u);
  EXPECT_EQ(texture[3] & 0xFF, 7u);
  // The last pixel maps to column 637 and row 478, still inside the frame, and is written with
  // full alpha.
  EXPECT_EQ(texture[255 * 256 + 255] >> 24, 0xFFu);

  std::vector<uint16_t> packed(4 * 4, 0);
  Frame small(4, 4);
  // Storage row 3 of 4 is the top row, because the frame is bottom-up.
  small.bytes[(3) * small.pitch + 3 * 3 + 0] = 0xFF;  // top row, x 3: blue full
  engine::media::CopyFrameToPixels(small.bytes.data(), small.pitch, 4, 4, reinterpret_cast<uint8_t*>(packed.data()), 4 * 2,
                                   4, 4, gfx::kFmtA1R5G5B5);
  // Five bits per colour drop the low three: red 7 becomes 0 and blue 255 becomes 31, which gives
  // 0x801F with the alpha bit.
  EXPECT_EQ(packed[3], uint16_t(0x8000 | (7 >> 3) << 10 | 0 << 5 | 31));
  // Green 1 is lost in the same way, leaving just the alpha bit, 0x8000.
  EXPECT_EQ(packed[1 * 4 + 0], uint16_t(0x8000 | 0 << 10 | (1 >> 3) << 5 | 0));
}

}  // namespace

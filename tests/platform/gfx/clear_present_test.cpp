// Clears, locks of render targets, and copy-swap presents with rectangles.
#include "gfx_fixture.h"

namespace gfxtest {
namespace {

class ClearPresentTest : public GfxTest {
 protected:
  // What the last presents left in the front image, through GetFrontBufferData.
  std::vector<uint32_t> FrontImage() {
    // The copy is a system memory surface of the window's size, released once its pixels are in
    // the vector. Rows follow one another without padding, so pixel (x, y) is at y * kSize + x.
    Surface* copy = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(kSize, kSize, kFmtA8R8G8B8, kPoolSystemMem, &copy), kOk);
    EXPECT_EQ(device_->GetFrontBufferData(0, copy), kOk);
    const std::vector<uint32_t> pixels = Pixels(copy);
    copy->Release();
    return pixels;
  }
};

TEST_F(ClearPresentTest, ClearFillsTheWholeTarget) {
  ASSERT_EQ(device_->Clear(0, nullptr, kClearTarget, 0xFF336699, 1.0f, 0), kOk);
  EXPECT_EQ(BackPixel(0, 0), 0xFF336699u);
  EXPECT_EQ(BackPixel(63, 63), 0xFF336699u);
}

TEST_F(ClearPresentTest, ClearWithRectanglesTouchesOnlyThem) {
  device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  // Right and bottom are exclusive: the first rectangle ends at pixel (19, 19) and the second is
  // the single pixel (40, 0).
  const Rect rects[2] = {{10, 10, 20, 20}, {40, 0, 41, 1}};
  ASSERT_EQ(device_->Clear(2, rects, kClearTarget, 0xFFFF0000, 1.0f, 0), kOk);
  EXPECT_EQ(BackPixel(10, 10), 0xFFFF0000u);
  EXPECT_EQ(BackPixel(19, 19), 0xFFFF0000u);
  EXPECT_EQ(BackPixel(40, 0), 0xFFFF0000u);
  // These points lie just outside an edge of one of the rectangles, so an edge that is off by one
  // pixel fails.
  for (auto [x, y] : {std::pair{9, 10}, {20, 19}, {10, 9}, {19, 20}, {41, 0}, {40, 1}})
    EXPECT_EQ(BackPixel(x, y), 0xFF000000u) << x << "," << y;
}

TEST_F(ClearPresentTest, TheRectangleArrayDecidesNotTheCount) {
  // A count without rectangles clears the viewport; rectangles with a count of 0 clear nothing.
  device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  const Rect rects[1] = {{10, 10, 20, 20}};
  ASSERT_EQ(device_->Clear(0, rects, kClearTarget, 0xFFFF0000, 1.0f, 0), kOk);
  EXPECT_EQ(BackPixel(15, 15), 0xFF000000u);
  ASSERT_EQ(device_->Clear(1, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0), kOk);
  EXPECT_EQ(BackPixel(0, 0), 0xFF00FF00u);
  EXPECT_EQ(BackPixel(63, 63), 0xFF00FF00u);
}

TEST_F(ClearPresentTest, SrgbWritesEncodeTheClearColour) {
  // 0x7F is 0.498 linear, stored as 1.055 * 0.498^(1/2.4) - 0.055 = 0.735, that is 0xBB; the
  // ends of the range are left as they are.
  device_->SetRenderState(kRsSrgbWriteEnable, 1);
  ASSERT_EQ(device_->Clear(0, nullptr, kClearTarget, 0xFF7F00FF, 1.0f, 0), kOk);
  const uint32_t got = BackPixel(5, 5);
  // One step of rounding is allowed for the encoded red. Green and blue sit at the ends of the
  // range, where the curve changes nothing, so they must match exactly.
  EXPECT_NEAR(int((got >> 16) & 0xFF), 0xBB, 1);
  EXPECT_EQ((got >> 8) & 0xFF, 0x00u);
  EXPECT_EQ(got & 0xFF, 0xFFu);
  // With encoding off the same 0x7F is stored unchanged.
  device_->SetRenderState(kRsSrgbWriteEnable, 0);
  ASSERT_EQ(device_->Clear(0, nullptr, kClearTarget, 0xFF7F7F7F, 1.0f, 0), kOk);
  EXPECT_EQ(BackPixel(5, 5), 0xFF7F7F7Fu);
}

TEST_F(ClearPresentTest, DepthSurfacesAreMadeInTheFormatsTheChecksOffer) {
  for (Format f : {kFmtD16Lockable, kFmtD32, kFmtD15S1, kFmtD24S8, kFmtD24X8, kFmtD24X4S4, kFmtD16,
                   kFmtD32FLockable, kFmtD24FS8}) {
    const bool offered = d3d_->CheckDeviceFormat(0, kDevTypeHal, kFmtX8R8G8B8, kUsageDepthStencil,
                                                 kRtypeSurface, f) == kOk;
    Surface* depth = nullptr;
    // Creation must succeed exactly for the formats that the check reports, so the test needs no
    // list of what the machine supports. The pointer starts as null and is released only if a
    // surface was made.
    EXPECT_EQ(device_->CreateDepthStencilSurface(kSize, kSize, f, kMultiSampleNone, 0, 0, &depth) == kOk,
              offered) << f;
    if (depth) depth->Release();
  }
}

TEST_F(ClearPresentTest, ClearStaysInsideTheViewportAndIgnoresWriteMasks) {
  device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  // The viewport covers columns 8 to 27 and rows 16 to 25. The checks below take its first and
  // last pixel and a neighbour beyond each side.
  const Viewport viewport{8, 16, 20, 10, 0.0f, 1.0f};
  ASSERT_EQ(device_->SetViewport(&viewport), kOk);
  // A colour write mask of 0 keeps draws from changing the target, but a clear has to go through
  // all the same.
  device_->SetRenderState(kRsColorWriteEnable, 0);
  const Rect partly[1] = {{0, 0, 12, 18}};
  ASSERT_EQ(device_->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0), kOk);
  EXPECT_EQ(BackPixel(8, 16), 0xFF00FF00u);
  EXPECT_EQ(BackPixel(27, 25), 0xFF00FF00u);
  for (auto [x, y] : {std::pair{7, 16}, {28, 16}, {8, 15}, {8, 26}}) EXPECT_EQ(BackPixel(x, y), 0xFF000000u) << x << "," << y;
  // A rectangle is clipped to the viewport too.
  ASSERT_EQ(device_->Clear(1, partly, kClearTarget, 0xFF0000FF, 1.0f, 0), kOk);
  // The rectangle and the viewport share columns 8 to 11 and rows 16 and 17. Pixel (12, 17) is in
  // the viewport only and stays green, and (5, 5) is in the rectangle only and stays black.
  EXPECT_EQ(BackPixel(8, 16), 0xFF0000FFu);
  EXPECT_EQ(BackPixel(11, 17), 0xFF0000FFu);
  EXPECT_EQ(BackPixel(12, 17), 0xFF00FF00u);
  EXPECT_EQ(BackPixel(5, 5), 0xFF000000u);
}

TEST_F(ClearPresentTest, AScissorSetBeforeAClearCutsTheDrawsAfterIt) {
  // The same scissor rectangle before and after clears made while scissoring was off.
  const Rect scissor{40, 4, 44, 9};
  device_->SetScissorRect(&scissor);
  device_->SetRenderState(kRsScissorTestEnable, 1);
  DrawRect(0, 0, 64, 64, 0xFFFF0000);
  device_->SetRenderState(kRsScissorTestEnable, 0);
  DrawRect(0, 0, 1, 1, 0xFFFF0000);  // the test is off in GL too
  device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  const Viewport viewport{8, 16, 20, 10, 0.0f, 1.0f}, whole{0, 0, kSize, kSize, 0.0f, 1.0f};
  // This clear works on a region that does not overlap the scissor rectangle, so a region left
  // behind by it would show in the draw below.
  ASSERT_EQ(device_->SetViewport(&viewport), kOk);
  device_->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0);
  // The viewport goes back to the full target, so that only the scissor can limit the last draw.
  ASSERT_EQ(device_->SetViewport(&whole), kOk);
  // The test is switched on again without setting the rectangle a second time. The draw has to be
  // cut to columns 40 to 43 and rows 4 to 8, whatever area the clears worked on.
  device_->SetRenderState(kRsScissorTestEnable, 1);
  DrawRect(0, 0, 64, 64, 0xFF0000FF);
  EXPECT_EQ(BackPixel(40, 4), 0xFF0000FFu);
  EXPECT_EQ(BackPixel(43, 8), 0xFF0000FFu);
  EXPECT_EQ(BackPixel(10, 20), 0xFF00FF00u);
  EXPECT_EQ(BackPixel(0, 0), 0xFF000000u);
}

TEST_F(ClearPresentTest, ClearOfMissingDepthFailsAndChangesNothing) {
  device_->Clear(0, nullptr, kClearTarget, 0xFF112233, 1.0f, 0);
  ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), kOk);
  // The target alone could have been cleared, but the call is refused as a whole. The check for a
  // depth surface therefore has to come before the first write.
  EXPECT_EQ(device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFFFFFFFF, 1.0f, 0), kInvalidCall);
  EXPECT_EQ(BackPixel(3, 3), 0xFF112233u);
}

TEST_F(ClearPresentTest, LockableDepthReadsBackWhatClearWrote) {
  Surface* depth = nullptr;
  ASSERT_EQ(device_->CreateDepthStencilSurface(kSize, kSize, kFmtD16Lockable, kMultiSampleNone, 0, 0, &depth), kOk);
  ASSERT_EQ(device_->SetDepthStencilSurface(depth), kOk);
  const Rect half{0, 0, 32, 64};
  device_->Clear(0, nullptr, kClearZBuffer, 0, 1.0f, 0);
  device_->Clear(1, &half, kClearZBuffer, 0, 0.5f, 0);
  EXPECT_EQ(device_->Clear(0, nullptr, kClearStencil, 0, 1.0f, 0), kInvalidCall);  // no stencil in D16
  LockedRect locked{};
  ASSERT_EQ(depth->LockRect(&locked, nullptr, kLockReadOnly), kOk);
  // The pitch counts bytes, so row 10 is found on a byte pointer first and only then read as
  // 16-bit values.
  const auto* row = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(locked.bits) + 10 * locked.pitch);
  // Half of 65535 is 32767.5, which may be stored as 0x7FFF or 0x8000. Column 5 lies in the half
  // cleared to 0.5 and column 40 in the one that kept 1.0.
  EXPECT_NEAR(int(row[5]), 0x8000, 1);
  EXPECT_EQ(row[40], 0xFFFF);
  depth->UnlockRect();
  // The getter hands back the surface that was set.
  Surface* automatic = nullptr;
  ASSERT_EQ(device_->GetDepthStencilSurface(&automatic), kOk);
  EXPECT_EQ(automatic, depth);
  // The getter adds a reference for its caller, and this releases it; the one from creating the
  // surface is released at the end.
  automatic->Release();
  device_->SetDepthStencilSurface(nullptr);
  depth->Release();
}

TEST_F(ClearPresentTest, LockedRectanglesStartAtTheirCornerAndStepByPitch) {
  device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  LockedRect whole{}, part{};
  ASSERT_EQ(backBuffer_->LockRect(&whole, nullptr, 0), kOk);
  // The address is used after the unlock only to compare with, never to read from. The comparison
  // holds because both locks give the same memory.
  auto* base = static_cast<uint8_t*>(whole.bits);
  ASSERT_EQ(backBuffer_->UnlockRect(), kOk);
  const Rect r{5, 7, 10, 9};
  ASSERT_EQ(backBuffer_->LockRect(&part, &r, 0), kOk);
  EXPECT_EQ(part.pitch, whole.pitch);
  EXPECT_EQ(static_cast<uint8_t*>(part.bits), base + 7 * whole.pitch + 5 * 4);
  // The refused lock must also leave part as it was, since the write below still goes through its
  // pointer and pitch.
  EXPECT_EQ(backBuffer_->LockRect(&part, &r, 0), kInvalidCall);  // already locked
  const uint32_t white = 0xFFFFFFFF;
  // The locked corner is (5, 7), so one pitch down and four pixels of 4 bytes to the right is (9,
  // 8), the last pixel of the rectangle.
  std::memcpy(static_cast<uint8_t*>(part.bits) + part.pitch + 4 * 4, &white, 4);  // pixel (9, 8)
  ASSERT_EQ(backBuffer_->UnlockRect(), kOk);
  EXPECT_EQ(BackPixel(9, 8), 0xFFFFFFFFu);
  EXPECT_EQ(BackPixel(8, 8), 0xFF000000u);
  // The right edge, 65, is one past the 64 pixel wide target; the lock is refused rather than cut
  // to fit.
  const Rect outside{60, 60, 65, 62};
  EXPECT_EQ(backBuffer_->LockRect(&part, &outside, 0), kInvalidCall);
}

TEST_F(ClearPresentTest, LockAfterDrawingReturnsTheDrawnPixelsAndUnlockFeedsTheNextDraw) {
  UseVertexColours();
  device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  DrawRect(4, 4, 8, 8, 0xFF00FF00);
  EXPECT_EQ(BackPixel(4, 4), 0xFF00FF00u);
  EXPECT_EQ(BackPixel(8, 8), 0xFF000000u);
  // A dot written through a lock survives the next draw elsewhere, and the draw shows in the next lock.
  LockedRect locked{};
  const Rect dot{30, 30, 31, 31};
  ASSERT_EQ(backBuffer_->LockRect(&locked, &dot, 0), kOk);
  *static_cast<uint32_t*>(locked.bits) = 0xFFFF00FF;
  backBuffer_->UnlockRect();
  // The dot has to reach the render target before this draw, and the locks below must then bring
  // back the dot, this square and the first one together.
  DrawRect(40, 40, 42, 42, 0xFF0000FF);
  EXPECT_EQ(BackPixel(30, 30), 0xFFFF00FFu);
  EXPECT_EQ(BackPixel(41, 41), 0xFF0000FFu);
  EXPECT_EQ(BackPixel(4, 4), 0xFF00FF00u);
}

TEST_F(ClearPresentTest, PresentShowsLockedPixelsUprightAndKeepsTheBackBuffer) {
  device_->Clear(0, nullptr, kClearTarget, 0xFF000080, 1.0f, 0);
  LockedRect locked{};
  ASSERT_EQ(backBuffer_->LockRect(&locked, nullptr, 0), kOk);
  // The lambda reads the pointer and pitch of the open lock, so it may only be used before
  // UnlockRect.
  auto row = [&](int y) { return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch); };
  row(0)[0] = 0xFFFF0000;   // top-left red
  row(63)[63] = 0xFF00FF00; // bottom-right green
  backBuffer_->UnlockRect();
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  const std::vector<uint32_t> front = FrontImage();
  // The two marks sit in opposite corners. A picture shown upside down would have the blue of the
  // clear at both places.
  EXPECT_EQ(front[0], 0xFFFF0000u);
  EXPECT_EQ(front[63 * kSize + 63], 0xFF00FF00u);
  EXPECT_EQ(front[1], 0xFF000080u);
  // Copy swaps leave the back buffer as it was.
  EXPECT_EQ(BackPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(BackPixel(5, 5), 0xFF000080u);
  EXPECT_EQ(device_->GetStatistics().presents, 1u);
}

TEST_F(ClearPresentTest, FrontBufferReadsShowWhatWasPresentedNotTheBackBuffer) {
  // A whole present goes straight to the window; the read after it must still see that frame
  // once the back buffer has moved on, and whole presents after the first read keep it current.
  device_->Clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  device_->Clear(0, nullptr, kClearTarget, 0xFF0000FF, 1.0f, 0);
  EXPECT_EQ(FrontImage()[20 * kSize + 20], 0xFFFF0000u);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  device_->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0);
  // Three colours tell the errors apart: red would be a frame left over from the first read, green
  // the back buffer that was not presented.
  EXPECT_EQ(FrontImage()[20 * kSize + 20], 0xFF0000FFu);
  EXPECT_EQ(BackPixel(20, 20), 0xFF00FF00u);
}

TEST_F(ClearPresentTest, FrontBufferReadsFindThePresentedFrameUnderAnotherWindow) {
  // The next frame is drawn over the presented one; then another window covers ours.
  device_->Clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  // Red is the older frame, green the one on show, and blue below exists only in the back buffer.
  // Only green is a right answer.
  device_->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  device_->Clear(0, nullptr, kClearTarget, 0xFF0000FF, 1.0f, 0);
  namespace pw = platform::win;
  pw::RegisterWindowClass({"korvex-gfx-cover", 0, pw::DefWindowProc, nullptr, nullptr});
  // The cover is a visible popup at the screen's origin with the size of the target. Reading the
  // window's place on the screen would now give the cover's pixels.
  pw::Window* cover = pw::CreateWindow("korvex-gfx-cover", "", pw::kWsPopup | pw::kWsVisible, 0, 0, kSize, kSize);
  ASSERT_NE(cover, nullptr);
  const std::vector<uint32_t> front = FrontImage();
  EXPECT_EQ(front[2 * kSize + 2], 0xFF00FF00u);
  EXPECT_EQ(front[40 * kSize + 50], 0xFF00FF00u);
  // The cover is removed here so that it does not stay above the windows of later tests.
  pw::DestroyWindow(cover);
  EXPECT_EQ(BackPixel(20, 20), 0xFF0000FFu);
}

TEST_F(ClearPresentTest, FrontBufferReadsFindThePresentedFrameWhereTheWindowIsOffTheScreen) {
  namespace pw = platform::win;
  // The two zeros for the size are ignored because of kSwpNoSize. The window moves 30 pixels past
  // the left edge and 20 past the top, which hides its corner but leaves (40, 40) on the screen.
  pw::SetWindowPos(window_, 0, -30, -20, 0, 0, pw::kSwpNoSize);
  device_->Clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  device_->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  device_->Clear(0, nullptr, kClearTarget, 0xFF0000FF, 1.0f, 0);
  const std::vector<uint32_t> front = FrontImage();
  EXPECT_EQ(front[0], 0xFF00FF00u);  // off the screen
  EXPECT_EQ(front[40 * kSize + 40], 0xFF00FF00u);
}

TEST_F(ClearPresentTest, FrontBufferReadsFindThePresentedFrameOfAWindowHiddenSince) {
  device_->Clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  device_->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  // The window is hidden only after the second present, so the green frame can no longer be read
  // from the screen and has to come from elsewhere.
  platform::win::ShowWindow(window_, platform::win::kSwHide);
  device_->Clear(0, nullptr, kClearTarget, 0xFF0000FF, 1.0f, 0);
  EXPECT_EQ(FrontImage()[20 * kSize + 20], 0xFF00FF00u);
  EXPECT_EQ(BackPixel(20, 20), 0xFF0000FFu);
}

TEST_F(ClearPresentTest, PresentWithRectanglesCopiesOnlyThose) {
  device_->Clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  device_->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0);
  const Rect left{0, 0, 32, 64};
  // Source and destination are the same rectangle, so nothing is scaled. Column 31 is the last one
  // copied and column 32 still shows the red of the first present.
  ASSERT_EQ(device_->Present(&left, &left, nullptr, nullptr), kOk);
  std::vector<uint32_t> front = FrontImage();
  EXPECT_EQ(front[10 * kSize + 31], 0xFF00FF00u);
  EXPECT_EQ(front[10 * kSize + 32], 0xFFFF0000u);
  // A destination of another size stretches: the top-left quarter of the window gets the whole image.
  device_->Clear(0, nullptr, kClearTarget, 0xFF0000FF, 1.0f, 0);
  const Rect quarter{0, 0, 32, 32};
  // A null source means the whole back buffer, shrunk here from 64 by 64 to 32 by 32. The front
  // image now holds parts of three presents: blue in the top-left quarter, green below it and red
  // in the right half.
  ASSERT_EQ(device_->Present(nullptr, &quarter, nullptr, nullptr), kOk);
  front = FrontImage();
  EXPECT_EQ(front[31 * kSize + 31], 0xFF0000FFu);
  EXPECT_EQ(front[33 * kSize + 10], 0xFF00FF00u);
  EXPECT_EQ(front[10 * kSize + 40], 0xFFFF0000u);
}

TEST_F(ClearPresentTest, SimulatedLossIsReportedByPresentUntilReset) {
  device_->SimulateDeviceLost(kDeviceLost);
  EXPECT_EQ(device_->TestCooperativeLevel(), kOk);  // nothing reported before the next present
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kDeviceLost);
  // The first query after the failed present says that the device is lost, and the next that it is
  // ready to be reset. The order of these two lines matters, because asking changes the answer.
  EXPECT_EQ(device_->TestCooperativeLevel(), kDeviceLost);
  EXPECT_EQ(device_->TestCooperativeLevel(), kDeviceNotReset);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kDeviceLost);
  // References to the back buffer must be gone before Reset, which otherwise fails. The pointer is
  // set to null so that no stale address remains if the test stops before the buffer is fetched
  // again.
  backBuffer_->Release();
  backBuffer_ = nullptr;
  // Reset takes a pointer that it may write through, so it gets a copy and params_ keeps its
  // values.
  PresentParameters again = params_;
  ASSERT_EQ(device_->Reset(&again), kOk);
  EXPECT_EQ(device_->TestCooperativeLevel(), kOk);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
  // The swap chain was rebuilt, so the fixture's back buffer pointer is filled again from the new
  // one.
  ASSERT_EQ(device_->GetBackBuffer(0, 0, kBackBufferMono, &backBuffer_), kOk);
}

}  // namespace
}  // namespace gfxtest

// A real graphics device on a small window of its own, for tests that draw and read pixels back:
// windowed, one back buffer, copy swap (the back buffer survives Present), no vsync, and on
// request a lockable back buffer and an automatic D24S8 depth surface. Each test fixture keeps
// the handles in its own members and opens and closes them through the two calls below.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gfx/device.h"
#include "platform/win/window.h"

namespace korvex_test {

struct DeviceWindowSpec {
  const char* windowClass;  // registered once per process
  uint32_t width, height;
  bool depthStencil = false;        // an automatic D24S8 depth surface
  bool lockableBackBuffer = false;  // the back buffer can be locked and read
  bool visible = true;
};

// Opens the window, the Direct3D object and the device. Whatever was opened before a failure is
// left in the out parameters for CloseDeviceWindow.
inline ::testing::AssertionResult OpenDeviceWindow(const DeviceWindowSpec& spec, platform::win::Window** window,
                                                   platform::gfx::Direct3D** d3d, platform::gfx::Device** device,
                                                   platform::gfx::PresentParameters* params = nullptr) {
  namespace gfx = platform::gfx;
  namespace pw = platform::win;
  pw::RegisterWindowClass({spec.windowClass, 0, pw::DefWindowProc, nullptr, nullptr});  // false once registered
  const uint32_t style = pw::kWsPopup | (spec.visible ? pw::kWsVisible : 0u);
  *window = pw::CreateWindow(spec.windowClass, spec.windowClass, style, 0, 0, int(spec.width), int(spec.height));
  if (!*window) return ::testing::AssertionFailure() << "no window of class " << spec.windowClass;
  *d3d = gfx::CreateDirect3D(gfx::kSdkVersion);
  if (!*d3d) return ::testing::AssertionFailure() << "no Direct3D object";
  gfx::PresentParameters p{};
  p.backBufferWidth = spec.width;
  p.backBufferHeight = spec.height;
  p.backBufferFormat = gfx::kFmtX8R8G8B8;
  p.backBufferCount = 1;
  p.swapEffect = gfx::kSwapCopy;
  p.deviceWindow = *window;
  p.windowed = 1;
  if (spec.depthStencil) {
    p.enableAutoDepthStencil = 1;
    p.autoDepthStencilFormat = gfx::kFmtD24S8;
  }
  if (spec.lockableBackBuffer) p.flags = gfx::kPresentFlagLockableBackBuffer;
  p.presentationInterval = gfx::kPresentIntervalImmediate;
  if (params) *params = p;
  const gfx::Result made = (*d3d)->CreateDevice(0, gfx::kDevTypeHal, *window, gfx::kCreateHardwareVertexProcessing,
                                                params ? params : &p, device);
  if (made != gfx::kOk) return ::testing::AssertionFailure() << "CreateDevice failed with " << made;
  return ::testing::AssertionSuccess();
}

// Releases the device, the Direct3D object and the window, and clears the handles. Returns the
// references the device still had after the fixture's own was released (0 when nothing leaked).
inline uint32_t CloseDeviceWindow(platform::win::Window** window, platform::gfx::Direct3D** d3d,
                                  platform::gfx::Device** device) {
  uint32_t left = 0;
  if (*device) left = (*device)->Release();
  if (*d3d) (*d3d)->Release();
  if (*window) platform::win::DestroyWindow(*window);
  *device = nullptr;
  *d3d = nullptr;
  *window = nullptr;
  return left;
}

// One pixel of the device's back buffer (alpha cleared), read through a system-memory copy of
// the whole buffer; `width` and `height` are the back buffer's.
inline uint32_t BackBufferPixel(platform::gfx::Device* device, uint32_t width, uint32_t height, int x, int y) {
  namespace gfx = platform::gfx;
  gfx::Surface* back = nullptr;
  gfx::Surface* system = nullptr;
  EXPECT_EQ(device->GetBackBuffer(0, 0, gfx::kBackBufferMono, &back), gfx::kOk);
  EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, gfx::kFmtX8R8G8B8, gfx::kPoolSystemMem, &system),
            gfx::kOk);
  EXPECT_EQ(device->GetRenderTargetData(back, system), gfx::kOk);
  gfx::LockedRect locked{};
  system->LockRect(&locked, nullptr, 0);
  const uint32_t pixel = static_cast<const uint32_t*>(locked.bits)[y * (locked.pitch / 4) + x] & 0xFFFFFFu;
  system->UnlockRect();
  system->Release();
  back->Release();
  return pixel;
}

}  // namespace korvex_test

// The basic 2D module's lifecycle, the lock on the render target, single pixels and colours.
#include <algorithm>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/image2d/basic2d_api.h"
#include "engine/image2d/basic2d_module.h"
#include "engine/image2d/image2d_shared.h"

namespace engine::image2d {

namespace gfx = platform::gfx;

// The constructor leaves Core and BytesPerPixel as they are, and the destructor does too, which
// lets a refresh pass the same core record again.
Basic2DState g_Basic2D;

namespace {
// Four floats and a 32-bit colour make 20 bytes, the size of the vertex DrawLine writes, so the
// two layouts must change together.
constexpr uint32_t kLineFvf = gfx::kFvfXyzRhw | gfx::kFvfDiffuse;

// Alpha and the low bits of each channel are dropped. For 0xFFFF8040 the channels 255, 128 and 64
// become 31, 32 and 8, packed as 0xFC08.
uint16_t PackR5G6B5(uint32_t color) {
  const uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  return static_cast<uint16_t>(((r >> 3) & 31) << 11 | ((g >> 2) & 63) << 5 | ((b >> 3) & 31));
}

// The stored value at (x, y), 0 outside the surface or for other pixel sizes.
uint32_t GetLockedPixel(int x, int y) {
  const Basic2DState& s = g_Basic2D;
  if (!s.Locked || !s.LockedBits || x < 0 || y < 0 || x >= s.LockedWidth || y >= s.LockedHeight)
    return 0;
  // With CurrentBitmap at 0 the display size limits the point as well as the locked surface's own
  // size; PutPixel applies the same limit.
  if (s.Core && s.Core->CurrentBitmap == 0 &&
      (x >= s.Core->DisplayWidth || y >= s.Core->DisplayHeight))
    return 0;
  // The pitch is in bytes and may be larger than width times pixel size, so the row is found in
  // bytes before the cast to pixels.
  const uint8_t* row = s.LockedBits + static_cast<size_t>(y) * s.LockedPitch;
  if (s.LockedPixelBytes == 4) return reinterpret_cast<const uint32_t*>(row)[x];
  if (s.LockedPixelBytes == 2) return reinterpret_cast<const uint16_t*>(row)[x];
  return 0;
}

// Without a core record, a target or a description the previous value stays, which is 4 at the
// start.
void ComputeBytesPerPixel() {
  CoreData* core = g_Basic2D.Core;
  gfx::SurfaceDesc desc{};
  if (core && core->CurrentTarget && gfx::Succeeded(core->CurrentTarget->GetDesc(&desc)))
    g_Basic2D.BytesPerPixel = FormatBits(desc.format) / 8;
}
}  // namespace

// False means either that the lock was already held or that it could not be taken. Callers that
// need to know which must look at Locked; PutPixel does so itself. Releasing only on true keeps a
// lock the program took for itself.
bool TakeLockForCommand() {
  if (g_Basic2D.Locked) return false;
  LockBackbuffer();
  return g_Basic2D.Locked;
}

// The caller must hold the lock; without it the point is dropped. Surfaces with neither 4 nor 2
// bytes per pixel are left unchanged.
void PutPixel(uint32_t color, int x, int y) {
  Basic2DState& s = g_Basic2D;
  if (!s.Locked || !s.LockedBits || x < 0 || y < 0) return;
  if (s.Core && s.Core->CurrentBitmap == 0 &&
      (x >= s.Core->DisplayWidth || y >= s.Core->DisplayHeight))
    return;
  if (x >= s.LockedWidth || y >= s.LockedHeight) return;
  uint8_t* row = s.LockedBits + static_cast<size_t>(y) * s.LockedPitch;
  if (s.LockedPixelBytes == 4) reinterpret_cast<uint32_t*>(row)[x] = color;
  else if (s.LockedPixelBytes == 2) reinterpret_cast<uint16_t*>(row)[x] = PackR5G6B5(color);
}

void PlotClipped(uint32_t color, int64_t x, int64_t y) {
  // The test comes before the narrowing: an x of 2^32 + 5 would otherwise become 5 and appear on
  // the surface. Without a lock the width and height are 0, so every point is dropped.
  if (x < 0 || y < 0 || x >= g_Basic2D.LockedWidth || y >= g_Basic2D.LockedHeight) return;
  PutPixel(color, static_cast<int>(x), static_cast<int>(y));
}

}  // namespace engine::image2d

using namespace engine::image2d;
namespace gfx = platform::gfx;

// ---- Lifecycle ------------------------------------------------------------------------------------
void Basic2DConstructor(LibraryHandle) {
  // The lock fields are only reset here, not unlocked, so a held lock has to be released first, as
  // the destructor does in a refresh.
  Basic2DState& s = g_Basic2D;
  s.Device = ApiGetDirect3DDevice();
  s.Locked = false;
  s.LockedSurface = nullptr;
  s.LockedBits = nullptr;
  s.LockedPitch = s.LockedWidth = s.LockedHeight = s.LockedPixelBytes = 0;
  // Releasing an earlier buffer lets the constructor run again without leaking it.
  if (s.LineBuffer) s.LineBuffer->Release();
  s.LineBuffer = nullptr;
  // The 80 bytes have room for four line vertices; DrawLine uses the first two. The buffer is
  // dynamic because DrawLine locks it with discard, and DrawLine draws nothing while it is null.
  if (s.Device)
    s.Device->CreateVertexBuffer(80, gfx::kUsageWriteOnly | gfx::kUsageDynamic, kLineFvf,
                                 gfx::kPoolDefault, &s.LineBuffer);
}
void ApiBasic2DConstructor(LibraryHandle display) { Basic2DConstructor(display); }

void Basic2DDestructor() {
  // The lock holds a reference to its surface, so it has to go before the device is reset or
  // destroyed.
  UnlockBackbuffer();
  if (g_Basic2D.LineBuffer) g_Basic2D.LineBuffer->Release();
  g_Basic2D.LineBuffer = nullptr;
  g_Basic2D.Device = nullptr;
}
void ApiBasic2DDestructor() { Basic2DDestructor(); }

void Basic2DSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }
void ApiBasic2DSetErrorHandler(int* errorCode) { Basic2DSetErrorHandler(errorCode); }

void Basic2DPassCoreData(CoreData* core) {
  g_Basic2D.Core = core;
  ComputeBytesPerPixel();
}
void ApiBasic2DPassCoreData(CoreData* core) { Basic2DPassCoreData(core); }

// Mode 0 releases what must not survive a device reset, since default-pool buffers block it; mode
// 1 makes it again on the current device. Other modes do nothing.
void Basic2DRefreshD3D(int mode) {
  if (mode == 0) {
    Basic2DDestructor();
  } else if (mode == 1) {
    Basic2DConstructor(nullptr);
    // The target may have a new format after the reset, so the pixel size is worked out again.
    Basic2DPassCoreData(g_Basic2D.Core);
  }
}
void ApiBasic2DRefreshD3D(int mode) { Basic2DRefreshD3D(mode); }

void ApiRefreshBasic2DPixelSize() { ComputeBytesPerPixel(); }

void FillBasic2DSlots(ModuleFunctionTable& table) {
  table.g_Basic2DConstructor = ApiBasic2DConstructor;
  table.g_Basic2DDestructor = ApiBasic2DDestructor;
  table.g_Basic2DSetErrorHandler = ApiBasic2DSetErrorHandler;
  table.g_Basic2DPassCoreData = ApiBasic2DPassCoreData;
  table.g_DrawDot = ApiDrawDot;
  table.g_DrawLine = ApiDrawLine;
  table.g_DrawBox = ApiDrawBox;
  table.g_DrawCircle = ApiDrawCircle;
  table.g_CopyArea = ApiCopyArea;
  table.g_LockBackbuffer = ApiLockBackbuffer;
  table.g_UnlockBackbuffer = ApiUnlockBackbuffer;
  table.g_Basic2DRefreshD3D = ApiBasic2DRefreshD3D;
}

// ---- The lock --------------------------------------------------------------------------------------
void LockBackbuffer() {
  // The lock does not nest: a second call does nothing, and one unlock ends it. Locked is set
  // last, so a failed attempt leaves the state as it was.
  Basic2DState& s = g_Basic2D;
  gfx::Surface* target = s.Core ? s.Core->CurrentTarget : nullptr;
  if (s.Locked || !target) return;
  gfx::LockedRect locked{};
  if (gfx::Failed(target->LockRect(&locked, nullptr, 0)) || !locked.bits) return;
  gfx::SurfaceDesc desc{};
  target->GetDesc(&desc);
  target->AddRef();
  s.LockedSurface = target;
  s.LockedBits = static_cast<uint8_t*>(locked.bits);
  s.LockedPitch = locked.pitch;
  s.LockedWidth = static_cast<int>(desc.width);
  s.LockedHeight = static_cast<int>(desc.height);
  s.LockedPixelBytes = FormatBits(desc.format) / 8;
  s.Locked = true;
}
void ApiLockBackbuffer() { LockBackbuffer(); }

void UnlockBackbuffer() {
  Basic2DState& s = g_Basic2D;
  if (!s.Locked) return;
  // The surface kept at lock time is unlocked, not the current target, and before its reference is
  // dropped, as that could be the last one.
  if (s.LockedSurface) {
    s.LockedSurface->UnlockRect();
    s.LockedSurface->Release();
  }
  s.LockedSurface = nullptr;
  s.LockedBits = nullptr;
  s.LockedPitch = s.LockedWidth = s.LockedHeight = s.LockedPixelBytes = 0;
  s.Locked = false;
}
void ApiUnlockBackbuffer() { UnlockBackbuffer(); }

// Null while no lock is held, and valid only until the unlock.
uint8_t* ApiGetLockedBits() { return g_Basic2D.LockedBits; }
int ApiGetLockedPitch() { return g_Basic2D.LockedPitch; }

// ---- Colours ---------------------------------------------------------------------------------------
uint32_t ApiMakeRgb(int red, int green, int blue) { return MakeRgb(red, green, blue); }
uint32_t ApiMakeRgb2(int red, int green, int blue) { return MakeRgb(red, green, blue); }
// Alpha is ignored: 0xFF204060 gives red 32, green 64 and blue 96.
int ApiRgbRed(uint32_t color) { return static_cast<int>((color >> 16) & 0xFF); }
int ApiRgbRed2(uint32_t color) { return ApiRgbRed(color); }
int ApiRgbGreen(uint32_t color) { return static_cast<int>((color >> 8) & 0xFF); }
int ApiRgbGreen2(uint32_t color) { return ApiRgbGreen(color); }
int ApiRgbBlue(uint32_t color) { return static_cast<int>(color & 0xFF); }
int ApiRgbBlue2(uint32_t color) { return ApiRgbBlue(color); }

// ---- Pixels ----------------------------------------------------------------------------------------
void ApiSetInkColours(uint32_t ink, uint32_t paper) {
  if (!g_Basic2D.Core) return;
  g_Basic2D.Core->InkColor = ink;
  g_Basic2D.Core->PaperColor = paper;
}

void DrawDot(int x, int y) {
  CoreData* core = g_Basic2D.Core;
  // Points that can't be drawn are turned away here, before the cost of a lock.
  if (!core || x < 0 || y < 0) return;
  if (core->CurrentBitmap == 0 && (x >= core->DisplayWidth || y >= core->DisplayHeight)) return;
  const bool took = TakeLockForCommand();
  PutPixel(core->InkColor, x, y);
  if (took) UnlockBackbuffer();
}
void ApiDrawDot(int x, int y) { DrawDot(x, y); }

// Bounds are left to PutPixel, so a point outside still takes and releases the lock.
void ApiDrawDotColour(int x, int y, uint32_t color) {
  const bool took = TakeLockForCommand();
  PutPixel(color, x, y);
  if (took) UnlockBackbuffer();
}

uint32_t ApiReadPoint(int x, int y) {
  const bool took = TakeLockForCommand();
  // The pixel size of the surface read, or of the target when nothing could be locked.
  const int pixelBytes = g_Basic2D.Locked ? g_Basic2D.LockedPixelBytes : g_Basic2D.BytesPerPixel;
  const uint32_t stored = GetLockedPixel(x, y);
  if (took) UnlockBackbuffer();
  // Four-byte values come back as stored, alpha included. On a two-byte surface a point outside
  // reads as 0, which the widening turns into 0xFF000000.
  if (pixelBytes != 2) return stored;
  // Widened by 8.3 and 4.1 (not 255/31 and 255/63), each capped at 255.
  const uint32_t red = std::min(255u, static_cast<uint32_t>(((stored >> 11) & 31) * 8.3));
  // Colours don't survive a round trip exactly: 0xFFFF8040 written to a 16-bit surface has green
  // 32 and blue 8, which read back as 131 and 66, giving 0xFFFF8342. The cap matters at the top,
  // where 63 * 4.1 is 258.
  const uint32_t green = std::min(255u, static_cast<uint32_t>(((stored >> 5) & 63) * 4.1));
  const uint32_t blue = std::min(255u, static_cast<uint32_t>((stored & 31) * 8.3));
  return 0xFF000000u | red << 16 | green << 8 | blue;
}

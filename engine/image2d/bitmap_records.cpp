// The bitmap module's lifecycle, making, loading and deleting bitmaps, the current bitmap (the
// render target of 2D drawing) and the bitmap queries.
#include <algorithm>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/bitmap_module.h"
#include "engine/image2d/image2d_shared.h"
#include "platform/gfxutil/texture_io.h"

namespace engine::image2d {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

IdList& g_BitmapList = NewModuleList();
BitmapState g_Bitmap;

namespace {
constexpr gfx::Format kDepthFormats[] = {
    gfx::Format(75), gfx::Format(20), gfx::Format(21), gfx::Format(22), gfx::Format(23),
    gfx::Format(24), gfx::Format(25), gfx::Format(26), gfx::Format(27), gfx::Format(28),
    gfx::Format(29), gfx::Format(30), gfx::Format(40), gfx::Format(41), gfx::Format(50),
    gfx::Format(51), gfx::Format(52), gfx::Format(60), gfx::Format(61), gfx::Format(62),
    gfx::Format(63), gfx::Format(64), gfx::Format(70), gfx::Format(71), gfx::Format(73),
    gfx::Format(80), gfx::Format(77), gfx::Format(79),
};

bool FindBitmapDepthFormat(gfx::Format renderFormat, gfx::Format* found) {
  gfx::Direct3D* d3d = g_Bitmap.Direct3D;
  if (!d3d) return false;
  for (gfx::Format format : kDepthFormats) {
    if (gfx::Succeeded(d3d->CheckDeviceFormat(0, gfx::kDevTypeHal, renderFormat,
                                              gfx::kUsageDepthStencil, gfx::kRtypeSurface,
                                              format)) &&
        gfx::Succeeded(
            d3d->CheckDepthStencilMatch(0, gfx::kDevTypeHal, renderFormat, renderFormat, format))) {
      *found = format;
      return true;
    }
  }
  return false;
}

void ReleaseRecord(BitmapRecord* record) {
  if (record->Surface) record->Surface->Release();
  if (record->DepthSurface) record->DepthSurface->Release();
  if (g_Bitmap.Current == record) g_Bitmap.Current = nullptr;
  delete record;
}

// A bitmap about to lose its surfaces must not stay the render target.
void LeaveBitmapIfCurrent(int bitmap) {
  if (bitmap != 0 && g_Bitmap.Core && g_Bitmap.Core->CurrentBitmap == bitmap)
    ApiSetCurrentBitmap(0);
}

void ReplaceBitmap(int bitmap, int width, int height) {
  if (g_BitmapList.Find(bitmap)) {
    LeaveBitmapIfCurrent(bitmap);
    RemoveBitmap(bitmap);
  }
  MakeBitmap(width, bitmap, height);
}

void LoadBitmapFile(int bitmap, const char* path) {
  if (static_cast<uint32_t>(bitmap) > static_cast<uint32_t>(kMaxResourceNumber)) {
    RunTimeError(kErrorBitmapNumber);
    return;
  }
  gfx::Format format = g_Bitmap.Format;
  BitmapRecord* existing = FindBitmap(bitmap) ? g_Bitmap.Current : nullptr;
  if (existing) {
    gfx::SurfaceDesc desc{};
    if (gfx::Surface* surface = BitmapSurface(bitmap, existing);
        surface && gfx::Succeeded(surface->GetDesc(&desc)))
      format = desc.format;
  }
  gu::ImageInfo info{};
  gfx::Surface* loaded = nullptr;
  if (!path || gfx::Failed(gu::GetImageInfoFromFile(path, &info)) ||
      !(loaded = CreateLockableRenderTarget(info.width, info.height, format))) {
    RunTimeError(kErrorBitmapLoad);
    return;
  }
  const gfx::Rect whole{0, 0, static_cast<int32_t>(info.width), static_cast<int32_t>(info.height)};
  if (gfx::Failed(
          gu::LoadSurfaceFromFile(loaded, &whole, path, nullptr, gu::kFilterNone, 0, nullptr))) {
    loaded->Release();
    RunTimeError(kErrorBitmapLoad);
    return;
  }
  gfx::Device* device = g_Bitmap.Device;
  if (existing) {
    // Into the bitmap as it is, over the area both share.
    const gfx::Rect area{0, 0, std::min(whole.right, existing->Width),
                         std::min(whole.bottom, existing->Height)};
    if (gfx::Surface* target = BitmapSurface(bitmap, existing))
      device->StretchRect(loaded, &area, target, &area, gfx::kTexfNone);
  } else {
    ReplaceBitmap(bitmap, whole.right, whole.bottom);
    if (!FindBitmap(bitmap)) {
      loaded->Release();
      return;
    }
    BitmapRecord* record = g_Bitmap.Current;
    device->StretchRect(loaded, nullptr, record->Surface, nullptr, gfx::kTexfNone);
    gfx::SurfaceDesc desc{};
    record->Surface->GetDesc(&desc);
    record->Depth = FormatBits(desc.format);
    record->Mirrored = record->Flipped = 0;
  }
  loaded->Release();
  ApiSetCurrentBitmap(bitmap);
}

void TakeBackBufferFormat() {
  gfx::SurfaceDesc desc{};
  CoreData* core = g_Bitmap.Core;
  if (!core || !core->BackBufferSurface || gfx::Failed(core->BackBufferSurface->GetDesc(&desc)))
    return;
  g_Bitmap.Format = desc.format;
  g_Bitmap.Depth = FormatBits(desc.format);
  g_Bitmap.BytesPerPixel = g_Bitmap.Depth / 8;
}

int FieldOf(int bitmap, int BitmapRecord::*field) {
  const BitmapRecord* record = LookUpBitmap(bitmap);
  return record ? record->*field : 0;
}
int CurrentNumber() { return g_Bitmap.Core ? g_Bitmap.Core->CurrentBitmap : 0; }
}  // namespace

bool FindBitmap(int bitmap) {
  g_Bitmap.Current = static_cast<BitmapRecord*>(g_BitmapList.Find(bitmap));
  return g_Bitmap.Current != nullptr;
}

BitmapRecord* LookUpBitmap(int bitmap) {
  if (static_cast<uint32_t>(bitmap) > static_cast<uint32_t>(kMaxResourceNumber)) {
    RunTimeError(kErrorBitmapNumber);
    return nullptr;
  }
  if (!FindBitmap(bitmap)) {
    RunTimeError(kErrorBitmapMissing);
    return nullptr;
  }
  return g_Bitmap.Current;
}

gfx::Surface* BitmapSurface(int bitmap, const BitmapRecord* record) {
  if (bitmap == 0) return g_Bitmap.Core ? g_Bitmap.Core->BackBufferSurface : nullptr;
  return record ? record->Surface : nullptr;
}

gfx::Surface* CreateLockableRenderTarget(int width, int height, gfx::Format format) {
  gfx::Surface* surface = nullptr;
  if (!g_Bitmap.Device || width <= 0 || height <= 0 ||
      gfx::Failed(g_Bitmap.Device->CreateRenderTarget(width, height, format, gfx::kMultiSampleNone,
                                                      0, 1, &surface)))
    return nullptr;
  return surface;
}

gfx::Surface* MakeBitmap(int width, int bitmap, int height) {
  gfx::Surface* surface = CreateLockableRenderTarget(width, height, g_Bitmap.Format);
  if (!surface) {
    ReportModuleError("Failed to create new bitmap");
    return nullptr;
  }
  auto* record = new BitmapRecord{};
  record->Surface = surface;
  gfx::SurfaceDesc backDesc{};
  gfx::Format depthFormat{};
  if (g_Bitmap.Core && g_Bitmap.Core->BackBufferSurface &&
      gfx::Succeeded(g_Bitmap.Core->BackBufferSurface->GetDesc(&backDesc)) &&
      FindBitmapDepthFormat(backDesc.format, &depthFormat))
    g_Bitmap.Device->CreateDepthStencilSurface(width, height, depthFormat, gfx::kMultiSampleNone,
                                               0, 1, &record->DepthSurface);
  record->Width = width;
  record->Height = height;
  // The surface's own depth: a bitmap format set apart from the screen's is counted right.
  gfx::SurfaceDesc desc{};
  surface->GetDesc(&desc);
  record->Depth = FormatBits(desc.format);
  g_BitmapList.Add(bitmap, record, 1);
  return surface;
}

void RemoveBitmap(int bitmap) {
  auto* record = static_cast<BitmapRecord*>(g_BitmapList.Find(bitmap));
  if (!record) return;
  g_BitmapList.Delete(bitmap);
  ReleaseRecord(record);
}

}  // namespace engine::image2d

using namespace engine::image2d;
namespace gfx = platform::gfx;

// ---- Lifecycle ------------------------------------------------------------------------------------
void BitmapConstructor(InstanceHandle) {}
void ApiBitmapConstructor(InstanceHandle instance) { BitmapConstructor(instance); }

void BitmapDestructor() {
  CoreData* core = g_Bitmap.Core;
  // Drawing goes back to the screen before the bitmaps' surfaces go.
  if (core) {
    bool targetIsBitmap = false;
    for (IdListNode* node = g_BitmapList.first; node; node = node->next) {
      auto* record = static_cast<BitmapRecord*>(node->record);
      if (record->Surface && record->Surface == core->CurrentTarget) targetIsBitmap = true;
    }
    if (targetIsBitmap || core->CurrentBitmap != 0) {
      if (g_Bitmap.Device && core->BackBufferSurface) {
        g_Bitmap.Device->SetRenderTarget(0, core->BackBufferSurface);
        g_Bitmap.Device->SetDepthStencilSurface(core->DepthStencilSurface);
      }
      core->CurrentTarget = core->BackBufferSurface;
      core->CurrentBitmap = 0;
    }
  }
  for (IdListNode* node = g_BitmapList.first; node; node = node->next)
    ReleaseRecord(static_cast<BitmapRecord*>(node->record));
  g_BitmapList.DeleteAll();
  g_Bitmap.Current = nullptr;
  if (g_Bitmap.Direct3D) g_Bitmap.Direct3D->Release();
  g_Bitmap.Direct3D = nullptr;
  g_Bitmap.Device = nullptr;
}
void ApiBitmapDestructor() { BitmapDestructor(); }

void BitmapSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }
void ApiBitmapSetErrorHandler(int* errorCode) { BitmapSetErrorHandler(errorCode); }

void BitmapPassCoreData(CoreData* core) {
  g_Bitmap.Core = core;
  g_Bitmap.Device = ApiGetDirect3DDevice();
  if (g_Bitmap.Direct3D) g_Bitmap.Direct3D->Release();
  g_Bitmap.Direct3D = nullptr;
  if (g_Bitmap.Device) g_Bitmap.Device->GetDirect3D(&g_Bitmap.Direct3D);
  ApiMakeScreenBitmap();
  ApiSetCurrentBitmap(0);
}
void ApiBitmapPassCoreData(CoreData* core) { BitmapPassCoreData(core); }

void BitmapRefreshD3D(int mode) {
  if (mode == 0) BitmapDestructor();
  else if (mode == 1) BitmapPassCoreData(g_Bitmap.Core);
}
void ApiBitmapRefreshD3D(int mode) { BitmapRefreshD3D(mode); }

void FillBitmapSlots(ModuleFunctionTable& table) {
  table.g_BitmapConstructor = ApiBitmapConstructor;
  table.g_BitmapDestructor = ApiBitmapDestructor;
  table.g_BitmapSetErrorHandler = ApiBitmapSetErrorHandler;
  table.g_BitmapPassCoreData = ApiBitmapPassCoreData;
  table.g_BitmapRefreshD3D = ApiBitmapRefreshD3D;
}

// ---- Making, loading, deleting ---------------------------------------------------------------------
void ApiMakeScreenBitmap() {
  CoreData* core = g_Bitmap.Core;
  RemoveBitmap(0);
  TakeBackBufferFormat();
  if (!core) return;
  // Bitmap 0 stands for the back buffer: a record with the display's size and no surfaces.
  auto* record = new BitmapRecord{};
  record->Width = core->DisplayWidth;
  record->Height = core->DisplayHeight;
  gfx::SurfaceDesc desc{};
  record->Depth = core->CurrentTarget && gfx::Succeeded(core->CurrentTarget->GetDesc(&desc))
                      ? FormatBits(desc.format)
                      : g_Bitmap.Depth;
  g_BitmapList.Add(0, record, 1);
}

void ApiMakeBitmap(int bitmap, int width, int height) {
  if (!IsInRange(bitmap)) {
    RunTimeError(kErrorBitmapNumber);
    return;
  }
  ReplaceBitmap(bitmap, width, height);
  if (!FindBitmap(bitmap)) return;  // nothing made, nothing to select or clear
  ApiSetCurrentBitmap(bitmap);
  if (g_Bitmap.Device) g_Bitmap.Device->Clear(0, nullptr, gfx::kClearTarget, 0x00000000u, 1.0f, 0);
}

void ApiLoadBitmap(const char* fileName, int bitmap) {
  MediaFileName media(g_Bitmap.Core, fileName);
  if (!media.ok()) {
    RunTimeError(kErrorBitmapLoad);
    return;
  }
  LoadBitmapFile(bitmap, media.path());
}

void ApiLoadBitmapToScreen(const char* fileName) { ApiLoadBitmap(fileName, 0); }

void ApiDeleteBitmap(int bitmap) {
  if (!IsInRange(bitmap)) {
    RunTimeError(kErrorBitmapNumber);
    return;
  }
  if (!FindBitmap(bitmap)) {
    RunTimeError(kErrorBitmapMissing);
    return;
  }
  LeaveBitmapIfCurrent(bitmap);
  RemoveBitmap(bitmap);
  ApiSetCurrentBitmap(0);
}

void ApiSetCurrentBitmap(int bitmap) {
  CoreData* core = g_Bitmap.Core;
  gfx::Device* device = g_Bitmap.Device;
  if (bitmap > kMaxResourceNumber) {
    RunTimeError(kErrorBitmapNumber);
    return;
  }
  // Negative numbers would name a camera's surface; no camera offers one, so they mean the screen.
  if (bitmap < 0) bitmap = 0;
  if (!FindBitmap(bitmap)) {
    RunTimeError(kErrorBitmapMissing);
    return;
  }
  if (!core) return;
  if (bitmap == 0) {
    if (device && core->BackBufferSurface) {
      device->SetRenderTarget(0, core->BackBufferSurface);
      device->SetDepthStencilSurface(core->DepthStencilSurface);
    }
    core->CurrentTarget = core->BackBufferSurface;
  } else {
    BitmapRecord* record = g_Bitmap.Current;
    if (device) {
      device->SetRenderTarget(0, record->Surface);
      device->SetDepthStencilSurface(record->DepthSurface);
    }
    core->CurrentTarget = record->Surface;
  }
  core->CurrentBitmap = bitmap;
}

int ApiGetCurrentBitmap() { return CurrentNumber(); }

void ApiSetBitmapFormat(int format) {
  if (format == -1) {
    TakeBackBufferFormat();
    return;
  }
  g_Bitmap.Format = static_cast<gfx::Format>(format);
}

// ---- Queries ---------------------------------------------------------------------------------------
int ApiBitmapExist(int bitmap) {
  if (static_cast<uint32_t>(bitmap) > static_cast<uint32_t>(kMaxResourceNumber)) {
    RunTimeError(kErrorBitmapNumber);
    return 0;
  }
  return FindBitmap(bitmap) ? 1 : 0;
}
int ApiGetBitmapWidth(int bitmap) { return FieldOf(bitmap, &BitmapRecord::Width); }
int ApiGetBitmapHeight(int bitmap) { return FieldOf(bitmap, &BitmapRecord::Height); }
int ApiGetBitmapDepth(int bitmap) { return FieldOf(bitmap, &BitmapRecord::Depth); }
int ApiGetBitmapMirrored(int bitmap) { return FieldOf(bitmap, &BitmapRecord::Mirrored); }
int ApiGetBitmapFlipped(int bitmap) { return FieldOf(bitmap, &BitmapRecord::Flipped); }
int ApiCurrentBitmapExist() { return ApiBitmapExist(CurrentNumber()); }
int ApiGetCurrentBitmapWidth() { return ApiGetBitmapWidth(CurrentNumber()); }
int ApiGetCurrentBitmapHeight() { return ApiGetBitmapHeight(CurrentNumber()); }
int ApiGetCurrentBitmapDepth() { return ApiGetBitmapDepth(CurrentNumber()); }
int ApiGetCurrentBitmapMirrored() { return ApiGetBitmapMirrored(CurrentNumber()); }
int ApiGetCurrentBitmapFlipped() { return ApiGetBitmapFlipped(CurrentNumber()); }

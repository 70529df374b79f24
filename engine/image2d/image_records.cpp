// The image module's lifecycle, its records, the service getters, making and deleting images,
// sampler settings and pastes.
#include <algorithm>
#include <cstring>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/image2d/image2d_shared.h"
#include "engine/image2d/image_module.h"
#include "engine/image2d/sprite_api.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/window.h"

namespace engine::image2d {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

// Keeps the images as records in a numbered list and answers the other modules' questions about
// them. FindImage puts the record it finds into g_Image.Current, and the getters read it from
// there at once. New images pass through MakeImageTexture and StoreImageRecord, and records are
// taken apart in FreeImageRecord, which normally warns the release hooks first. Start-up has a
// fixed order: the constructor fetches the device, ImagePassCoreData then chooses the default
// format, and LinkSpriteCallbacks comes after the constructor because the constructor clears the
// callbacks. ImageRefreshD3D repeats that order after a teardown.
IdList& g_ImageList = NewModuleList();
ImageModuleState g_Image;

namespace {
constexpr int kErrorImageNumber = 501;
constexpr int kErrorImageMissing = 502;

// The formats tried, in order, when the preferred one is refused.
constexpr gfx::Format kFallbackFormats[] = {
    gfx::kFmtA8R8G8B8, gfx::kFmtX8R8G8B8, gfx::kFmtA1R5G5B5, gfx::kFmtA2B10G10R10,
    gfx::kFmtA4R4G4B4, gfx::kFmtA8R3G3B2, gfx::kFmtR8G8B8,   gfx::kFmtR5G6B5,
    gfx::kFmtX1R5G5B5, gfx::kFmtR3G3B2,   gfx::kFmtX4R4G4B4, gfx::kFmtG16R16,
};

// Matches new images to the current target: 16 bits gives A1R5G5B5 and 32 bits A8R8G8B8, while
// another depth keeps the previous default. The choice is then checked against the adapter, with
// the fallback list behind it.
void ChooseDefaultFormat() {
  gfx::Format chosen = g_Image.DefaultFormat;
  gfx::Format adapterFormat = gfx::kFmtX8R8G8B8;  // the desktop's format when there is no target
  CoreData* core = g_Image.Core;
  gfx::SurfaceDesc desc{};
  if (core && core->CurrentTarget && gfx::Succeeded(core->CurrentTarget->GetDesc(&desc))) {
    adapterFormat = desc.format;
    const int depth = FormatBits(desc.format);
    if (depth == 16) chosen = gfx::kFmtA1R5G5B5;
    else if (depth == 32) chosen = gfx::kFmtA8R8G8B8;
  } else {
    chosen = gfx::kFmtA8R8G8B8;
  }
  gfx::Direct3D* d3d = g_Image.Direct3D;
  // Asks whether a plain texture of the format can be used together with the adapter format. It
  // dereferences d3d, so it may only be called once d3d is known not to be null.
  auto accepted = [&](gfx::Format format) {
    return gfx::Succeeded(d3d->CheckDeviceFormat(0, gfx::kDevTypeHal, adapterFormat, 0,
                                                 gfx::kRtypeTexture, format));
  };
  // Without a Direct3D interface nothing can be checked, and the choice is taken as it is. This
  // also keeps the loop below from running with a null pointer.
  if (!d3d || accepted(chosen)) {
    g_Image.DefaultFormat = chosen;
    return;
  }
  // When none is accepted the last one tried stays.
  for (gfx::Format format : kFallbackFormats) {
    // The format is stored before it is tested, which is how the last one stays when all are
    // refused.
    g_Image.DefaultFormat = format;
    if (accepted(format)) return;
  }
}

// The look-up of the commands: 501 out of range, 502 missing.
ImageRecord* LookUpImage(int image) {
  if (!IsInRange(image)) {
    RunTimeError(kErrorImageNumber);
    return nullptr;
  }
  if (!FindImage(image)) {
    RunTimeError(kErrorImageMissing);
    return nullptr;
  }
  return g_Image.Current;
}

// Sets magnification, minification and mip filter of sampler 0 to the same value. Does nothing
// while there is no device.
void SetSampler0Filters(uint32_t filter) {
  gfx::Device* device = g_Image.Device;
  if (!device) return;
  device->SetSamplerState(0, gfx::kSampMagFilter, filter);
  device->SetSamplerState(0, gfx::kSampMinFilter, filter);
  device->SetSamplerState(0, gfx::kSampMipFilter, filter);
}
}  // namespace

// A miss sets Current to null, and every later call overwrites it. Code that needs the record
// beyond the next look-up must copy the pointer.
bool FindImage(int image) {
  g_Image.Current = static_cast<ImageRecord*>(g_ImageList.Find(image));
  return g_Image.Current != nullptr;
}

// The type is asked before the cast, because cube and volume textures are other classes behind the
// same base pointer.
gfx::Texture* As2D(gfx::BaseTexture* texture) {
  return texture && texture->GetType() == gfx::kRtypeTexture ? static_cast<gfx::Texture*>(texture)
                                                             : nullptr;
}

void ReleaseImageTexture(gfx::BaseTexture* texture) {
  if (!texture) return;
  // Whoever still points at the texture lets go of it before it disappears.
  for (ImageTextureReleaseHook hook : g_Image.ReleaseHooks)
    if (hook) hook(texture);
  texture->Release();
}

// The lock is given back first, while the texture is still there. The list is not touched, so the
// caller must take the record out of its node or drop the node.
void FreeImageRecord(ImageRecord* record, bool tellHooks) {
  if (!record) return;
  if (record->Locked && record->LockBits)
    if (gfx::Texture* texture = As2D(record->Texture)) texture->UnlockRect(0);
  if (tellHooks) ReleaseImageTexture(record->Texture);
  else if (record->Texture) record->Texture->Release();
  if (record->CubeTexture) record->CubeTexture->Release();
  delete[] record->SpareBuffer;
  // Current must not go on pointing at a deleted record.
  if (g_Image.Current == record) g_Image.Current = nullptr;
  delete record;
}

// Takes ownership of the record. Storing a record again under the number it already has would free
// it.
void StoreImageRecord(int image, ImageRecord* record) {
  for (IdListNode* node = g_ImageList.first; node; node = node->next) {
    if (node->id != image) continue;
    auto* old = static_cast<ImageRecord*>(node->record);
    // The node gets the new record before the old one is freed, so a hook that looks the number up
    // during the release finds the new image.
    node->record = record;
    FreeImageRecord(old);
    return;
  }
  g_ImageList.Add(image, record, 1);
}

void NotifyImagesChanged() {
  if (g_Image.ImagesChangedCallback) g_Image.ImagesChangedCallback();
}

// A 100 pixel picture on a 128 pixel texture gives 0.78125. A 300 pixel picture on a 256 pixel
// texture was shrunk to fit, so the result is capped at 1.0. A size of zero also gives 1.0 and
// avoids the division.
float ScaleOf(int pictureSize, uint32_t textureSize) {
  if (textureSize == 0) return 1.0f;
  return std::min(1.0f, static_cast<float>(pictureSize) / static_cast<float>(textureSize));
}

// Any of the three outputs may be null, and none is written unless the call succeeds.
bool TopLevelDesc(gfx::BaseTexture* texture, gfx::Format* format, uint32_t* width,
                  uint32_t* height) {
  if (!texture) return false;
  gfx::SurfaceDesc desc{};
  switch (texture->GetType()) {
    case gfx::kRtypeTexture:
      if (gfx::Failed(static_cast<gfx::Texture*>(texture)->GetLevelDesc(0, &desc))) return false;
      break;
    case gfx::kRtypeCubeTexture:
      if (gfx::Failed(static_cast<gfx::CubeTexture*>(texture)->GetLevelDesc(0, &desc)))
        return false;
      break;
    // Volume levels have a description type of their own, so the shared fields are copied over;
    // the volume's depth is not reported.
    case gfx::kRtypeVolumeTexture: {
      gfx::VolumeDesc volume{};
      if (gfx::Failed(static_cast<gfx::VolumeTexture*>(texture)->GetLevelDesc(0, &volume)))
        return false;
      desc.format = volume.format;
      desc.width = volume.width;
      desc.height = volume.height;
      break;
    }
    default:
      return false;
  }
  if (format) *format = desc.format;
  if (width) *width = desc.width;
  if (height) *height = desc.height;
  return true;
}

// Rounds up: 100 gives 128, 128 stays 128, and 0 gives 1. The search ends at 4096, so a larger
// number such as 5000 comes back unchanged.
uint32_t NextPowerOfTwo(uint32_t n) {
  if (n <= 1) return 1;
  for (uint32_t p = 2; p <= 4096; p <<= 1)
    if (p >= n) return p;
  return n;
}

// The returned pointer is borrowed: the record holds the reference, and the texture goes when the
// image is deleted or replaced. On failure an image already under the number is left alone.
gfx::Texture* MakeImageTexture(uint32_t usage, gfx::Format format, int image, int width,
                               int height) {
  gfx::Texture* texture = nullptr;
  // Direct3D does not accept render targets in the managed pool, so any usage other than 0 selects
  // the default pool. Textures there must be released before a device reset, which
  // ImageRefreshD3D(0) does.
  const gfx::Pool pool = usage == 0 ? gfx::kPoolManaged : gfx::kPoolDefault;
  if (!g_Image.Device || width < 0 || height < 0 ||
      gfx::Failed(gu::CreateTexture(g_Image.Device, static_cast<uint32_t>(width),
                                    static_cast<uint32_t>(height), 1, usage, format, pool,
                                    &texture))) {
    ReportModuleError("Failed to create new image");
    return nullptr;
  }
  auto* record = new ImageRecord{};
  record->Texture = texture;
  record->Width = width;
  record->Height = height;
  gfx::SurfaceDesc desc{};
  // The created texture may differ from the request in size and format, so depth and scales come
  // from what was really made. If 100 was asked for and the texture is 128 wide, Width is 100 and
  // UScale 0.78125.
  texture->GetLevelDesc(0, &desc);
  record->Depth = FormatBits(desc.format);
  record->UScale = ScaleOf(width, desc.width);
  record->VScale = ScaleOf(height, desc.height);
  // The old image of the number goes only now that its replacement exists.
  StoreImageRecord(image, record);
  // Freeing a replaced record may have cleared Current, and a hook may have moved it, so it is set
  // only after the store.
  g_Image.Current = record;
  NotifyImagesChanged();
  return texture;
}

// The node leaves the list before the record is freed, so a hook that looks the number up finds no
// image. The images-changed callback is not called here.
void RemoveImage(int image) {
  auto* record = static_cast<ImageRecord*>(g_ImageList.Find(image));
  if (!record) return;
  g_ImageList.Delete(image);
  FreeImageRecord(record);
}

}  // namespace engine::image2d

using namespace engine::image2d;
namespace gfx = platform::gfx;

// ---- Lifecycle ------------------------------------------------------------------------------------
void ImageConstructor(LibraryHandle) {
  g_Image.Device = ApiGetDirect3DDevice();
  // The constructor can run more than once, and GetDirect3D adds a reference each time, so the one
  // held from before is given back first.
  if (g_Image.Direct3D) g_Image.Direct3D->Release();
  g_Image.Direct3D = nullptr;
  if (g_Image.Device) g_Image.Device->GetDirect3D(&g_Image.Direct3D);
  g_Image.PasteCallback = nullptr;
  g_Image.ImagesChangedCallback = nullptr;
  g_Image.OptionValue = 9;
}
void ApiImageConstructor(LibraryHandle display) { ImageConstructor(display); }

void ImageDestructor() {
  // Every module lets its textures go at shutdown and device reset, so no hook is told.
  for (IdListNode* node = g_ImageList.first; node; node = node->next)
    FreeImageRecord(static_cast<ImageRecord*>(node->record), false);
  // The nodes go only after the loop, which still needs them to reach each record.
  g_ImageList.DeleteAll();
  g_Image.Current = nullptr;
  if (g_Image.Direct3D) g_Image.Direct3D->Release();
  g_Image.Direct3D = nullptr;
  // Core, the release hooks, the color key and the default format are left standing.
  // ImageRefreshD3D(1) depends on that when it passes g_Image.Core on again.
  g_Image.Device = nullptr;
}
void ApiImageDestructor() { ImageDestructor(); }

void ImageSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }
void ApiImageSetErrorHandler(int* errorCode) { ImageSetErrorHandler(errorCode); }

// The handle is not used, which is why ImageRefreshD3D can pass null.
void LinkSpriteCallbacks(LibraryHandle) {
  g_Image.PasteCallback = ApiPasteImageAsSprite;
  g_Image.ImagesChangedCallback = ApiRefreshSpriteImages;
}
void ApiLinkSpriteCallbacks(LibraryHandle sprite) { LinkSpriteCallbacks(sprite); }

void ImagePassCoreData(CoreData* core) {
  g_Image.Core = core;
  // The object module is part of this program: it registers its release hook itself rather
  // than being looked up in a library.
  ChooseDefaultFormat();
}
void ApiImagePassCoreData(CoreData* core) { ImagePassCoreData(core); }

// Mode 0 tears the module down before a reset and mode 1 sets it up again; other modes do nothing.
// The images are not brought back, so the list is empty afterwards.
void ImageRefreshD3D(int mode) {
  if (mode == 0) {
    ImageDestructor();
  } else if (mode == 1) {
    ImageConstructor(nullptr);
    ImagePassCoreData(g_Image.Core);
    LinkSpriteCallbacks(nullptr);
  }
}
void ApiImageRefreshD3D(int mode) { ImageRefreshD3D(mode); }

// Each part is cut to its low 8 bits and the alpha byte is always 0xFF: 255, 0, 255 gives
// 0xFFFF00FF. Grabs of the keyed types use this value.
void SetImageColorKey(int red, int green, int blue) {
  g_Image.ColorKey = 0xFF000000u | (static_cast<uint32_t>(red) & 0xFF) << 16 |
                     (static_cast<uint32_t>(green) & 0xFF) << 8 | (static_cast<uint32_t>(blue) & 0xFF);
}
void ApiSetImageColorKey(int red, int green, int blue) { SetImageColorKey(red, green, blue); }

void SetImageOptionValue(int value) { g_Image.OptionValue = value; }
void ApiSetImageOptionValue(int value) { SetImageOptionValue(value); }

void FillImageSlots(ModuleFunctionTable& table) {
  table.g_ImageConstructor = ApiImageConstructor;
  table.g_ImageDestructor = ApiImageDestructor;
  table.g_ImageSetErrorHandler = ApiImageSetErrorHandler;
  table.g_ImagePassCoreData = ApiImagePassCoreData;
  table.g_LinkSpriteCallbacks = ApiLinkSpriteCallbacks;
  table.g_SetImageColorKey = ApiSetImageColorKey;
  table.g_SetImageOptionValue = ApiSetImageOptionValue;
  table.g_ImageRefreshD3D = ApiImageRefreshD3D;
}

// ---- Service ---------------------------------------------------------------------------------------
gfx::BaseTexture* ApiGetImageTexture(int image) {
  // No reference is added for the caller, so the pointer is good only until the image is replaced
  // or deleted.
  return FindImage(image) ? g_Image.Current->Texture : nullptr;
}
// A missing image gives -1 and raises no runtime error, so the caller has to test for it.
int ApiGetImageWidth(int image) { return FindImage(image) ? g_Image.Current->Width : -1; }
int ApiGetImageHeight(int image) { return FindImage(image) ? g_Image.Current->Height : -1; }
float ApiGetImageUScale(int image) { return FindImage(image) ? g_Image.Current->UScale : 1.0f; }
float ApiGetImageVScale(int image) { return FindImage(image) ? g_Image.Current->VScale : 1.0f; }

int ApiImageExist(int image) {
  if (!IsInRange(image)) {
    RunTimeError(kErrorImageNumber);
    return 0;
  }
  return FindImage(image) ? 1 : 0;
}
// Unlike ApiImageExist, an out-of-range number raises no error here and simply counts as missing.
int ApiCheckImageExists(int image) { return FindImage(image) ? 1 : 0; }

gfx::Texture* ApiMakeImage(int image, int width, int height) {
  return MakeImageTexture(0, g_Image.DefaultFormat, image, width, height);
}
gfx::Texture* ApiMakeImageWithUsage(int image, int width, int height, int usage) {
  return MakeImageTexture(static_cast<uint32_t>(usage), g_Image.DefaultFormat, image, width,
                          height);
}
gfx::Texture* ApiMakeImageWithUsage2(int image, int width, int height, int usage) {
  return ApiMakeImageWithUsage(image, width, height, usage);
}
// The render target usage is not 0, so these textures land in the default pool and are lost in a
// device reset.
gfx::Texture* ApiMakeRenderTargetImage(int image, int width, int height, int format) {
  return MakeImageTexture(gfx::kUsageRenderTarget, static_cast<gfx::Format>(format), image, width,
                          height);
}

void ApiDeleteImage(int image) {
  if (LookUpImage(image)) RemoveImage(image);
}

const char* ApiGetImageFileName(int image) {
  if (!IsInRange(image)) {
    RunTimeError(kErrorImageNumber);
    return nullptr;
  }
  // The pointer leads into the record itself and ends with it. A missing image gives null, while a
  // made image gives an empty name.
  return FindImage(image) ? g_Image.Current->Name : nullptr;
}

void ApiSetImageCubeFace(int image, gfx::CubeTexture* cube, int face) {
  if (!FindImage(image)) return;
  ImageRecord* record = g_Image.Current;
  // A camera may render into the face long after the object that made the cube is gone.
  if (cube) cube->AddRef();
  // The new cube has gained its reference before the old one is released, so setting the same cube
  // again cannot destroy it in between. A null cube just clears the link.
  if (record->CubeTexture) record->CubeTexture->Release();
  record->CubeTexture = cube;
  record->CubeFace = face;
}

// The cube is handed out without a reference of its own. Either output may be null, and both stay
// untouched when the image is missing.
void ApiGetImageCubeFace(int image, gfx::CubeTexture** cube, int* face) {
  if (!FindImage(image)) return;
  if (cube) *cube = g_Image.Current->CubeTexture;
  if (face) *face = g_Image.Current->CubeFace;
}

void ApiAddImageTextureReleaseHook(ImageTextureReleaseHook hook) {
  if (!hook) return;
  // The whole array is searched before a slot is taken, because removals leave gaps: an empty slot
  // early on does not prove that the hook is absent further along.
  for (ImageTextureReleaseHook existing : g_Image.ReleaseHooks)
    if (existing == hook) return;
  for (ImageTextureReleaseHook& slot : g_Image.ReleaseHooks) {
    if (!slot) {
      slot = hook;
      return;
    }
  }
  ReportModuleError("No room for another image release hook");
}

void ApiRemoveImageTextureReleaseHook(ImageTextureReleaseHook hook) {
  // The slot is emptied and the others are not moved up, so whoever walks the array has to skip
  // null entries.
  for (ImageTextureReleaseHook& slot : g_Image.ReleaseHooks)
    if (slot == hook) slot = nullptr;
}

// ---- Settings --------------------------------------------------------------------------------------
void ApiSetTextureFiltering(int on) { SetSampler0Filters(on ? gfx::kTexfLinear : gfx::kTexfNone); }

void ApiSetTextureFilterType(int mode) {
  // The mode number is passed on unchanged as the filter value, so anything outside 0 to 2 is
  // ignored.
  if (mode >= 0 && mode <= 2) SetSampler0Filters(static_cast<uint32_t>(mode));
}

void ApiSetMipmapBias(float bias) {
  if (!g_Image.Device) return;
  uint32_t bits = 0;
  // Sampler states are 32-bit integers, so the float's bit pattern is passed, not its rounded
  // value: -0.5 goes in as 0xBF000000, where a cast would lose the fraction.
  std::memcpy(&bits, &bias, sizeof bits);
  g_Image.Device->SetSamplerState(0, gfx::kSampMipMapLodBias, bits);
}

void ApiSetImageOptionFlag(int flag) { g_Image.OptionFlag = static_cast<uint8_t>(flag); }

void ApiSetImageMemoryMode(int mode) {
  if (mode < 0 || mode > 2) ReportModuleError("Invalid memory mode specified");
  g_Image.MemoryMode = mode;
}

// ---- Pastes and icons ------------------------------------------------------------------------------
void ApiPasteImageTransparent(int image, int x, int y, int transparent) {
  ImageRecord* record = LookUpImage(image);
  // A missing image has raised its runtime error by now, but without a linked sprite callback the
  // paste does nothing and reports nothing.
  if (!record || !g_Image.PasteCallback) return;
  // The scales tell the callback how much of the texture is picture.
  g_Image.PasteCallback(image, x, y, record->UScale, record->VScale, transparent);
}
void ApiPasteImage(int image, int x, int y) { ApiPasteImageTransparent(image, x, y, 0); }

// Icons are loaded at 48 by 48 and kept in no list here, so the caller has to give the handle back
// through ApiCloseIconHandle.
platform::win::Icon* ApiLoadIconFile(const char* fileName) {
  return fileName ? platform::win::LoadIconFile(fileName, 48, 48) : nullptr;
}
void ApiCloseIconHandle(platform::win::Icon* icon) {
  if (icon) platform::win::DestroyIcon(icon);
}
